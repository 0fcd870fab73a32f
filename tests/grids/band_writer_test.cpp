#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/frame.hpp"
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

// Files of 1, 9 and 40 bands on any number of threads, with a band of one
// of them failing: the files before it whole, its own up to the band before,
// the files after it (which may have been begun) each a beginning of its
// text. A band whose cells do not fit fails nothing: its file is written
// again whole once turned to its raster, unless a file before it failed.
TEST(BandWriter, BandsGoOutInOrderUpToTheFirstFailureInOrder) {
    enum Failure { none, thrown, misfit, full_device };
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
                files[f].bands = bands[f];
            }
            BandPieces pieces;
            std::vector<std::size_t> turned_whole;
            write_bands(
                t.frame().team(), t.frame().sharing.grid_bands, static_cast<std::size_t>(threads), pieces, 512, files,
                [&](std::size_t f, std::size_t b, char* text, std::string&) -> char* {
                    const bool whole = std::find(turned_whole.begin(), turned_whole.end(), f) != turned_whole.end();
                    if (f == c.file && b == c.band && c.failure == thrown) throw std::runtime_error("band");
                    if (f == c.file && b == c.band && c.failure == misfit && !whole) return nullptr;
                    if (f == 2 && b == 1 && c.late_misfit && !whole) return nullptr;
                    const std::string s = band_text(f, b);
                    return std::copy(s.begin(), s.end(), text);
                },
                [&](std::size_t f) { turned_whole.push_back(f); });
            for (const BandFile& file : files) ::close(file.fd);
            EXPECT_EQ(turned_whole, c.turned_whole);
            const std::size_t failed = c.failure == none || c.failure == misfit ? files.size() : c.file;
            for (std::size_t f = 0; f < files.size(); ++f) {
                const BandFile& file = files[f];
                EXPECT_EQ(file.thrown != nullptr, f == failed && c.failure == thrown) << f;
                EXPECT_EQ(file.status, f == failed && c.failure == full_device ? ENOSPC : 0) << f;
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

}  // namespace
}  // namespace kelvaro
