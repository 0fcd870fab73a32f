// How the run shares each kind of its work on the team: the threads an amount
// of it is worth, the parts it is cut in for them and the sizes of what is
// taken at a time. The defaults of every kind are here together, to be
// weighed against each other; the frame keeps the run's policy, and a test
// sets the whole of it at once (share_all_on) so that a small fixture takes
// the paths of a large run.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "frame/worker_team.hpp"

namespace kelvaro {

struct WorkSharing {
    // At most this many threads (0: the team's, up to most_threads). A
    // positive count is taken as it is, so work shared in that many parts has
    // the same parts on every machine.
    int max_threads = 0;
    // The least work a thread is worth, in the kind's own items (cells,
    // bytes, units, lines).
    std::size_t min_per_thread = 1;
    // More threads than this gain the kind little: memory and the page
    // cache are shared.
    unsigned most_threads = 16;
    // Parts per thread, taken as threads come free: a thread the machine
    // holds back delays the work by one small part. The band writer's round
    // has one part a thread, which claims band after band: for it this
    // counts the pieces of text a thread may hold.
    std::size_t parts_per_thread = 4;
    // The bytes of a piece where the work comes in pieces of a file (a
    // table's window, a grid's band); 0 where it does not.
    std::size_t piece_bytes = 0;

    // The threads `items` of work are worth on a team of `team_threads`:
    // none with fewer than min_per_thread items, at least one.
    std::size_t threads(std::size_t items, int team_threads) const {
        const std::size_t limit = max_threads > 0 ? static_cast<std::size_t>(max_threads)
                                                  : std::min<std::size_t>(std::max(team_threads, 1), most_threads);
        return std::max<std::size_t>(1, std::min(limit, items / std::max<std::size_t>(1, min_per_thread)));
    }
    std::size_t threads(std::size_t items, const WorkerTeam& team) const { return threads(items, team.threads()); }
    // For work whose size decides only whether threads pay at all (a pass
    // over a grid's cells): one thread, or as many as the limit allows.
    std::size_t threads_or_one(std::size_t items, const WorkerTeam& team) const {
        return threads(items, team) < 2 ? 1 : threads(static_cast<std::size_t>(-1), team);
    }
    // The parts for work on `threads` threads.
    std::size_t parts(std::size_t threads) const { return threads > 1 ? threads * parts_per_thread : 1; }
};

// A new kind goes into kinds() too (a kind left out fails to compile).
struct SharingPolicy {
    // A pass over the cells of a grid or a cell list: filling, copying, placing.
    WorkSharing cells{0, std::size_t{1} << 16, 16, 4, 0};
    // A grid file written in bands of rows of about 1 MiB, ESRI ASCII or
    // IDF, one file or the several of a turn. Its bands are taken as threads
    // come free; a thread may hold two pieces of text, each a band put and
    // waiting to go out.
    WorkSharing grid_bands{0, std::size_t{1} << 16, 16, 2, std::size_t{1} << 20};
    // The active cells of a layer read from an IDF file of its own geometry,
    // each part through a piece of the file of its own.
    WorkSharing idf_cells{0, std::size_t{1} << 16, 16, 2, 0};
    // The cells of an ESRI ASCII grid whose rows stand one to a line, read
    // and parsed in parts of its lines.
    WorkSharing ascii_lines{0, std::size_t{1} << 16, 16, 4, 0};
    // The large tables of the set-up (key file, svat tables), read in
    // windows of 4 MiB and parsed in parts of their lines.
    WorkSharing table_bytes{0, std::size_t{1} << 18, 8, 4, std::size_t{1} << 22};
    // The units of a step of a binary result file.
    WorkSharing result_units{0, std::size_t{1} << 16, 8, 4, 0};
    // The lines of a window of the salt table.
    WorkSharing salt_lines{0, std::size_t{1} << 11, 8, 4, 0};
    // The crop cells of a day of damage and of its set-up.
    WorkSharing crop_cells{0, std::size_t{1} << 15, 16, 4, 0};
    // The cells of an update of the period sums.
    WorkSharing period_cells{0, std::size_t{1} << 16, 16, 4, 0};

    // Every kind, for what is done to all of them.
    static constexpr auto kinds() {
        return std::array{&SharingPolicy::cells,       &SharingPolicy::grid_bands,   &SharingPolicy::idf_cells,
                          &SharingPolicy::ascii_lines, &SharingPolicy::table_bytes,  &SharingPolicy::result_units,
                          &SharingPolicy::salt_lines,  &SharingPolicy::crop_cells,   &SharingPolicy::period_cells};
    }

    // Every kind on exactly `threads` threads however little its work, for a
    // test or a benchmark to take the paths of a large run with a small fixture.
    void share_all_on(int threads) {
        for (WorkSharing SharingPolicy::*kind : kinds()) {
            (this->*kind).max_threads = threads;
            (this->*kind).min_per_thread = 1;
        }
    }

    // Sizes taken at a time, fixed when the program is built, as loops and
    // buffers are shaped by them; each weighed against the caches it should
    // stay in. Loop widths (an IDF read's groups of 64 cells) stay by their loops.
    // IDF cells (4-byte records) through the run's piece, a part's piece and a
    // stretch (cells read at a time into the layer's own values); ESRI ASCII
    // text in pieces.
    static constexpr std::size_t idf_piece_bytes = std::size_t{256} << 10;
    static constexpr std::size_t idf_part_piece_bytes = idf_piece_bytes / 8;
    static constexpr std::size_t idf_stretch_cells = std::size_t{1} << 15;
    static constexpr std::size_t ascii_piece_bytes = std::size_t{256} << 10;
    // A .bda span: whole units that stay in the cache from the read to the sums.
    static constexpr std::size_t bda_span_bytes = std::size_t{1} << 18;
    // The salt table's first window (it grows for a longer line), and the
    // pieces its lines are counted in, so that a count stops early.
    static constexpr std::size_t salt_window_bytes = std::size_t{1} << 19;
    static constexpr std::size_t salt_count_piece_bytes = std::size_t{1} << 16;
    // The svats of the list looked up together for the cells' areas (a chunk).
    static constexpr std::size_t svat_chunk = std::size_t{1} << 14;
};
static_assert(sizeof(SharingPolicy) == SharingPolicy::kinds().size() * sizeof(WorkSharing),
              "every kind of SharingPolicy is in its kinds()");

}  // namespace kelvaro
