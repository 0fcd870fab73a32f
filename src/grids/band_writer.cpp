#include "grids/band_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "frame/worker_team.hpp"

namespace kelvaro {

namespace {

// Where the threads stand with a file. `claimed` is guarded by the claims'
// lock; `written` counts the bands passed, so the holder of band b waits
// for it to reach b; `dead` stops the file's further bands.
struct Progress {
    std::size_t claimed = 0;
    std::atomic<std::size_t> written{0};
    std::atomic<bool> dead{false};
};

}  // namespace

int write_all(int fd, const char* text, std::size_t size) {
    if (fd < 0) return EIO;
    while (size > 0) {
        errno = 0;
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 && errno != 0 ? errno : EIO;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int restart_file(int fd) {
    errno = 0;
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return errno != 0 ? errno : EIO;
    return 0;
}

void write_bands(WorkerTeam& team, std::size_t threads, BandPieces& pieces, std::size_t room, std::span<BandFile> files,
                 const PutBand& put_band) {
    const std::size_t n = files.size();
    if (n == 0) return;
    threads = std::max<std::size_t>(threads, 1);
    pieces.texts.resize(std::max(pieces.texts.size(), threads));
    pieces.scratch.resize(std::max(pieces.scratch.size(), threads));
    for (std::size_t t = 0; t < threads; ++t) {
        if (pieces.texts[t].size() < room) pieces.texts[t].resize(room);
    }
    std::vector<Progress> progress(n);
    std::mutex claims;
    std::size_t next_file = 0;
    std::atomic<std::size_t> first_failed{n};
    auto claim = [&](std::size_t& f, std::size_t& band) {
        const std::lock_guard<std::mutex> lock(claims);
        const std::size_t limit = first_failed.load();
        auto open = [&](std::size_t i) {
            return i < limit && !progress[i].dead.load() && progress[i].claimed < files[i].bands;
        };
        if (f >= n || !open(f)) {
            f = n;
            if (next_file < limit) {
                f = next_file++;
            } else {
                std::size_t most = 0;
                for (std::size_t i = 0; i < next_file; ++i) {
                    if (open(i) && files[i].bands - progress[i].claimed > most) {
                        most = files[i].bands - progress[i].claimed;
                        f = i;
                    }
                }
            }
            if (f == n) return false;
        }
        band = progress[f].claimed++;
        return true;
    };
    for_each_part(&team, threads, static_cast<int>(threads), [&](int t) {
        char* const text = pieces.texts[static_cast<std::size_t>(t)].data();
        std::string& scratch = pieces.scratch[static_cast<std::size_t>(t)];
        std::size_t f = n;
        std::size_t band = 0;
        while (claim(f, band)) {
            Progress& p = progress[f];
            BandFile& file = files[f];
            char* end = text;
            std::exception_ptr thrown;
            if (!p.dead.load(std::memory_order_relaxed)) {
                try {
                    end = put_band(f, band, text, scratch);
                } catch (...) {
                    // Kept for the caller; the band still passes below.
                    thrown = std::current_exception();
                }
            }
            // The band's turn. Bands are claimed in order and a thread waits
            // only for bands claimed before its own, each held by a thread
            // that is putting it or waiting for one still earlier; the holder
            // of the file's first band not yet passed waits for nothing, so
            // every wait ends. That holds only while nothing between a claim
            // and this pass can leave the loop: a throw is caught above.
            for (std::size_t done = p.written.load(std::memory_order_acquire); done != band;
                 done = p.written.load(std::memory_order_acquire)) {
                p.written.wait(done, std::memory_order_acquire);
            }
            // The file is only changed here, by the band's holder, in band order.
            if (!p.dead.load() && f < first_failed.load()) {
                int status = 0;
                if (!thrown && end != nullptr) status = write_all(file.fd, text, static_cast<std::size_t>(end - text));
                if (thrown || status != 0) {
                    file.thrown = thrown;
                    file.status = status;
                    p.dead.store(true);
                    std::size_t limit = first_failed.load();
                    while (f < limit && !first_failed.compare_exchange_weak(limit, f)) {
                    }
                } else if (end == nullptr) {
                    file.misfit = true;
                    p.dead.store(true);
                }
            }
            p.written.store(band + 1, std::memory_order_release);
            p.written.notify_all();
        }
    });
}

}  // namespace kelvaro
