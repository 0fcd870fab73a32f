#include "grids/band_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "frame/files.hpp"
#include "frame/work_sharing.hpp"
#include "frame/worker_team.hpp"

namespace kelvaro {

namespace {

// Where the threads stand with a file: the bands handed out, the next to go
// out, whether a thread is writing it, and whether it takes no more.
struct Progress {
    std::size_t claimed = 0;
    std::size_t next = 0;
    bool writing = false;
    bool dead = false;
    bool misfit = false;  // a band's cells did not fit
};

// What a piece holds: band `band` of file `file` (none: SIZE_MAX), put up
// to `end` (nullptr: its cells did not fit), or what putting it threw.
struct Held {
    std::size_t file = SIZE_MAX;
    std::size_t band = 0;
    char* end = nullptr;
    std::exception_ptr thrown{};
};

// The whole text to the descriptor from where it stands; 0 or the failure's
// status.
int write_all(int fd, const char* text, std::size_t size) {
    if (fd < 0) return EIO;
    while (size > 0) {
        errno = 0;
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? failed_io_status() : EIO;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Empties the file and puts the descriptor back at its start, for a file
// written again; 0 or the failure's status.
int restart_file(int fd) {
    errno = 0;
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return failed_io_status();
    return 0;
}

// One pass of write_bands over `files`, which are files `first` on of the
// caller's; the files whose cells did not fit.
std::vector<std::size_t> write_pass(WorkerTeam& team, std::size_t per_thread, std::size_t threads, BandPieces& pieces,
                                    std::size_t room, std::span<BandFile* const> files, std::size_t first) {
    const std::size_t n = files.size();
    if (n == 0) return {};
    // Pieces a thread, so that a thread puts its next band while the one it
    // put last waits for the bands before it to go out.
    const std::size_t count = per_thread * threads;
    pieces.texts.resize(std::max(pieces.texts.size(), count));
    pieces.scratch.resize(std::max(pieces.scratch.size(), threads));
    for (std::size_t i = 0; i < count; ++i) {
        if (pieces.texts[i].size() < room) pieces.texts[i].resize(room);
    }
    std::vector<Progress> progress(n);
    std::vector<Held> held(count);
    std::vector<std::size_t> free_pieces(count);
    for (std::size_t i = 0; i < count; ++i) free_pieces[i] = count - 1 - i;
    std::mutex mutex;
    std::condition_variable freed;
    std::size_t next_file = 0;
    std::size_t first_failed = n;

    // Under the lock: the next band for a thread that was on file `f`.
    auto claim = [&](std::size_t& f, std::size_t& band) {
        auto open = [&](std::size_t i) { return i < first_failed && !progress[i].dead && progress[i].claimed < files[i]->bands; };
        if (f >= n || !open(f)) {
            f = n;
            if (next_file < first_failed) {
                f = next_file++;
            } else {
                std::size_t most = 0;
                for (std::size_t i = 0; i < next_file; ++i) {
                    if (open(i) && files[i]->bands - progress[i].claimed > most) {
                        most = files[i]->bands - progress[i].claimed;
                        f = i;
                    }
                }
            }
            if (f == n) return false;
        }
        band = progress[f].claimed++;
        return true;
    };
    // Under the lock, let go while a band goes out: file f's bands from its
    // next one on, as long as they are put. The file is only changed here,
    // by its one writer, in band order.
    auto write_ready = [&](std::unique_lock<std::mutex>& lock, std::size_t f) {
        Progress& p = progress[f];
        BandFile& file = *files[f];
        p.writing = true;
        for (;;) {
            const auto it = std::find_if(held.begin(), held.end(), [&](const Held& h) { return h.file == f && h.band == p.next; });
            if (it == held.end()) break;
            const auto i = static_cast<std::size_t>(it - held.begin());
            if (!p.dead && f < first_failed) {
                int status = 0;
                if (!it->thrown && it->end != nullptr) {
                    const char* text = pieces.texts[i].data();
                    lock.unlock();
                    status = write_all(file.fd, text, static_cast<std::size_t>(it->end - text));
                    lock.lock();
                }
                if (it->thrown || status != 0) {
                    file.thrown = it->thrown;
                    file.status = status;
                    p.dead = true;
                    first_failed = std::min(first_failed, f);
                } else if (it->end == nullptr) {
                    p.misfit = true;
                    p.dead = true;
                }
            }
            *it = Held{};
            free_pieces.push_back(i);
            ++p.next;
            // Told with the lock let go, so that the thread woken does not
            // wake only to wait for it.
            lock.unlock();
            freed.notify_one();
            lock.lock();
        }
        p.writing = false;
    };
    for_each_part(&team, threads, static_cast<int>(threads), [&](int t) {
        std::string& scratch = pieces.scratch[static_cast<std::size_t>(t)];
        std::unique_lock<std::mutex> lock(mutex);
        std::size_t f = n;
        std::size_t band = 0;
        for (;;) {
            // Every wait for a piece ends. A piece is taken before a band is
            // claimed and a file's bands are claimed in order, so the first
            // band of a file not yet written is held by a thread putting it,
            // or is put and then has a thread writing it; neither waits, and
            // each piece they free wakes a waiting thread. That holds only
            // while nothing between a claim and the band's writing can leave
            // the loop: a throw is caught below.
            freed.wait(lock, [&] { return !free_pieces.empty(); });
            if (!claim(f, band)) break;
            const std::size_t i = free_pieces.back();
            free_pieces.pop_back();
            lock.unlock();
            Held put{.file = f, .band = band};
            try {
                put.end = files[f]->grid->put(band, pieces.texts[i].data(), scratch);
            } catch (...) {
                put.thrown = std::current_exception();
            }
            lock.lock();
            held[i] = std::move(put);
            if (!progress[f].writing && progress[f].next == band) write_ready(lock, f);
        }
        // The piece this thread was woken for may wait for another.
        freed.notify_all();
    });
    std::vector<std::size_t> misfits;
    for (std::size_t f = 0; f < n; ++f) {
        if (progress[f].misfit) misfits.push_back(first + f);
    }
    return misfits;
}

}  // namespace

void write_bands(WorkerTeam& team, const WorkSharing& sharing, BandPieces& pieces, std::span<BandFile* const> files) {
    std::size_t cells = 0;
    std::size_t room = 0;
    for (BandFile* file : files) {
        file->bands = file->grid->bands;
        cells += file->grid->cells;
        room = std::max(room, file->grid->room);
    }
    const std::size_t threads = sharing.threads_or_one(cells, team);
    // Fewer than two a thread, and every thread could hold a band that waits.
    const std::size_t per_thread = std::max<std::size_t>(sharing.parts_per_thread, 2);
    const std::vector<std::size_t> misfits = write_pass(team, per_thread, threads, pieces, room, files, 0);
    // Rare: a cell list changed in place since where its cells lie was
    // found. Its file is written again, from the raster of its cells as they
    // now stand, in file order up to the first file that failed.
    for (const std::size_t f : misfits) {
        const std::span<BandFile* const> before = files.first(f);
        if (std::any_of(before.begin(), before.end(), [](const BandFile* e) { return e->failed(); })) break;
        BandFile& file = *files[f];
        file.grid->take_whole();
        file.status = restart_file(file.fd);
        if (file.status == 0) write_pass(team, per_thread, threads, pieces, room, files.subspan(f, 1), f);
    }
    // The first file that fails, in its bands or its finish, ends the files:
    // none after it is finished.
    for (BandFile* file : files) {
        if (file->failed() || (file->status = file->grid->finish(file->fd)) != 0) break;
    }
}

}  // namespace kelvaro
