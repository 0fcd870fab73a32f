#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frame/frame.hpp"
#include "frame/work_sharing.hpp"
#include "grids/band_writer.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

// The text of band b of file f: long enough for a band to be put while
// another goes out.
std::string band_text(std::size_t f, std::size_t b) {
    return "file " + std::to_string(f) + " band " + std::to_string(b) + std::string(200 + 37 * (b % 5), '.') + "\n";
}

std::string bands_text(std::size_t f, std::size_t first, std::size_t end) {
    std::string text;
    for (std::size_t b = first; b < end; ++b) text += band_text(f, b);
    return text;
}

// A band put by the test: file f's band b into text, nullptr when it does
// not fit; `whole(f)` hears that file f is turned whole, `finish(f)` that
// file f is finished, and gives what finishing it left.
using PutTestBand = std::function<char*(std::size_t f, std::size_t b, char* text)>;

// Writes `bands[f]` bands of up to `room` bytes to each of `files` on
// `threads` threads of the test's team.
void write_test_bands(TestFrame& t, int threads, std::span<BandFile> files, const std::vector<std::size_t>& bands,
                      std::size_t room, const PutTestBand& put, const std::function<void(std::size_t)>& whole = {},
                      const std::function<int(std::size_t)>& finish = {}) {
    struct Bands : GridBands {
        std::size_t f = 0;
        const PutTestBand* put_band = nullptr;
        const std::function<void(std::size_t)>* whole = nullptr;
        const std::function<int(std::size_t)>* finished = nullptr;
        char* put(std::size_t b, char* text, std::string&) override { return (*put_band)(f, b, text); }
        void take_whole() override {
            if (*whole) (*whole)(f);
        }
        int finish(int) override { return *finished ? (*finished)(f) : 0; }
    };
    std::vector<BandFile*> written;
    for (std::size_t f = 0; f < files.size(); ++f) {
        auto g = std::make_unique<Bands>();
        g->f = f;
        g->bands = bands[f];
        g->room = room;
        g->cells = 1u << 20;  // worth every thread
        g->put_band = &put;
        g->whole = &whole;
        g->finished = &finish;
        files[f].grid = std::move(g);
        written.push_back(&files[f]);
    }
    WorkSharing sharing;
    sharing.max_threads = threads;
    BandPieces pieces;
    write_bands(t.frame().team(), sharing, pieces, written);
}

// Files of 1, 9 and 40 bands on any number of threads, with a band of one
// of them failing: the files before it whole, its own up to the band before,
// the files after it (which may have been begun) each a beginning of its
// text. A band whose cells do not fit fails nothing: its file is written
// again whole once turned to its raster, unless a file before it failed.
// The files are finished in order up to the first that failed, in its bands
// or its finish (an IDF file's header).
TEST(BandWriter, BandsGoOutInOrderUpToTheFirstFailureInOrder) {
    enum Failure { none, thrown, misfit, full_device, finish_fails };
    struct Case {
        const char* name;
        Failure failure;
        std::size_t file;  // the failing band's
        std::size_t band;
        bool late_misfit = false;  // band 1 of the last file does not fit either
        std::vector<std::size_t> turned_whole{};
    };
    const Case cases[] = {
        {"no failure", none, 0, 0},
        {"a band that throws", thrown, 1, 4},
        {"cells that do not fit", misfit, 1, 4, false, {1}},
        {"cells that do not fit in two files", misfit, 1, 4, true, {1, 2}},
        {"cells that do not fit after a band that throws", thrown, 1, 4, true, {}},
        {"a full device", full_device, 1, 0},
        {"the first band throws", thrown, 0, 0},
        {"the finish of a file fails", finish_fails, 1, 9},
    };
    const std::vector<std::size_t> bands = {1, 9, 40};
    for (const Case& c : cases) {
        for (const int threads : {1, 2, 3, 7}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            if (c.failure == full_device && !std::filesystem::exists("/dev/full")) continue;
            TestFrame t;
            t.frame().use_team_of(threads);
            std::vector<BandFile> files(bands.size());
            std::vector<std::string> names;  // in the test's directory; "" for the full device
            for (std::size_t f = 0; f < files.size(); ++f) {
                names.push_back(c.failure == full_device && f == c.file ? "" : std::string("f").append(std::to_string(f)));
                const std::string path = names[f].empty() ? "/dev/full" : t.dir() + "/" + names[f];
                files[f].fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ASSERT_GE(files[f].fd, 0);
            }
            std::vector<std::size_t> turned_whole;
            std::vector<std::size_t> finished;
            write_test_bands(
                t, threads, files, bands, 512,
                [&](std::size_t f, std::size_t b, char* text) -> char* {
                    const bool whole = std::find(turned_whole.begin(), turned_whole.end(), f) != turned_whole.end();
                    if (f == c.file && b == c.band && c.failure == thrown) throw std::runtime_error("band");
                    if (f == c.file && b == c.band && c.failure == misfit && !whole) return nullptr;
                    if (f == 2 && b == 1 && c.late_misfit && !whole) return nullptr;
                    const std::string s = band_text(f, b);
                    return std::copy(s.begin(), s.end(), text);
                },
                [&](std::size_t f) { turned_whole.push_back(f); },
                [&](std::size_t f) {
                    finished.push_back(f);
                    return c.failure == finish_fails && f == c.file ? EIO : 0;
                });
            for (const BandFile& file : files) ::close(file.fd);
            EXPECT_EQ(turned_whole, c.turned_whole);
            const std::size_t failed = c.failure == none || c.failure == misfit ? files.size() : c.file;
            std::vector<std::size_t> finished_expected;
            for (std::size_t f = 0; f < failed || (f == failed && c.failure == finish_fails); ++f) {
                finished_expected.push_back(f);
            }
            EXPECT_EQ(finished, finished_expected);
            for (std::size_t f = 0; f < files.size(); ++f) {
                const BandFile& file = files[f];
                EXPECT_EQ(file.thrown != nullptr, f == failed && c.failure == thrown) << f;
                const int status = c.failure == full_device ? ENOSPC : c.failure == finish_fails ? EIO : 0;
                EXPECT_EQ(file.status, f == failed ? status : 0) << f;
                if (names[f].empty()) continue;
                const std::string got = t.read_file(names[f]);
                const std::string whole = bands_text(f, 0, bands[f]);
                if (f < failed) {
                    EXPECT_EQ(got, whole) << f;
                } else if (f == failed) {
                    EXPECT_EQ(got, bands_text(f, 0, c.band)) << f;
                } else {
                    EXPECT_EQ(got, whole.substr(0, got.size())) << f;
                }
            }
        }
    }
}

int open_band_file(TestFrame& t, std::size_t f) {
    const std::string path = t.dir() + "/" + std::string("f").append(std::to_string(f));
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

// Many small bands on many threads: a file's next band is often put while
// another thread writes the bands before it, and still only one thread at a
// time writes a file, in band order.
TEST(BandWriter, ManySmallBandsOnManyThreadsGoOutWholeAndInOrder) {
    constexpr std::size_t kFiles = 3, kBands = 300;
    for (int round = 0; round < 20; ++round) {
        TestFrame t;
        t.frame().use_team_of(7);
        std::vector<BandFile> files(kFiles);
        for (std::size_t f = 0; f < kFiles; ++f) {
            files[f].fd = open_band_file(t, f);
            ASSERT_GE(files[f].fd, 0);
        }
        write_test_bands(t, 7, files, std::vector<std::size_t>(kFiles, kBands), 64,
                         [](std::size_t f, std::size_t b, char* text) -> char* {
                             std::string s = std::to_string(f);
                             s.append(":").append(std::to_string(b)).append("\n");
                             return std::copy(s.begin(), s.end(), text);
                         });
        for (std::size_t f = 0; f < kFiles; ++f) {
            ::close(files[f].fd);
            std::string whole;
            for (std::size_t b = 0; b < kBands; ++b) whole.append(std::to_string(f)).append(":").append(std::to_string(b)).append("\n");
            ASSERT_EQ(t.read_file(std::string("f").append(std::to_string(f))), whole) << "file " << f << ", round " << round;
            EXPECT_FALSE(files[f].failed());
        }
    }
}

// Once a file has failed, the files after it go out no further: the bands of
// the last file put after the failure stay unwritten, on one thread and on
// several.
TEST(BandWriter, NoBandOfALaterFileGoesOutAfterAFailure) {
    constexpr std::size_t kLateBands = 300, kHeldFrom = 1;
    for (const int threads : {1, 2, 7}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        TestFrame t;
        t.frame().use_team_of(threads);
        const std::vector<std::size_t> bands = {1, 9, kLateBands};
        std::vector<BandFile> files(bands.size());
        for (std::size_t f = 0; f < files.size(); ++f) {
            files[f].fd = open_band_file(t, f);
            ASSERT_GE(files[f].fd, 0);
        }
        // The last file's later bands wait for the failure of file 1.
        std::mutex m;
        std::condition_variable failed;
        bool thrown = false;
        write_test_bands(
            t, threads, files, bands, 512,
            [&](std::size_t f, std::size_t b, char* text) -> char* {
                if (f == 1 && b == 4) {
                    {
                        std::lock_guard<std::mutex> lock(m);
                        thrown = true;
                    }
                    failed.notify_all();
                    throw std::runtime_error("band");
                }
                if (f == 2 && b >= kHeldFrom) {
                    std::unique_lock<std::mutex> lock(m);
                    failed.wait_for(lock, std::chrono::seconds(10), [&] { return thrown; });
                    lock.unlock();
                    // Time for the failure to be taken in before the band that
                    // the later ones go out behind is put.
                    if (b == kHeldFrom) std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                const std::string s = band_text(f, b);
                return std::copy(s.begin(), s.end(), text);
            });
        for (const BandFile& file : files) ::close(file.fd);
        ASSERT_TRUE(files[1].thrown != nullptr);
        EXPECT_EQ(t.read_file("f1"), bands_text(1, 0, 4));
        const std::string late = t.read_file("f2");
        const std::string whole = bands_text(2, 0, kLateBands);
        EXPECT_EQ(late, whole.substr(0, late.size()));
        // At most the bands put before the failure.
        EXPECT_LE(late.size(), bands_text(2, 0, kHeldFrom).size());
        if (threads == 1) {
            EXPECT_EQ(late, "");
        }
    }
}

}  // namespace
}  // namespace kelvaro
