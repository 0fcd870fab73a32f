/*
 * Decides how many threads a kind of work gets: a positive max_threads is used as given, otherwise
 * the team's size capped at most_threads, then cut down to how many min_per_thread portions the
 * items fill.
 */
#include "frame/work_sharing.hpp"

#include <algorithm>

namespace kelvaro {

std::size_t WorkSharing::threads(std::size_t items, int team_threads) const {
    const std::size_t limit = max_threads > 0 ? static_cast<std::size_t>(max_threads)
                                              : std::min<std::size_t>(std::max(team_threads, 1), most_threads);
    // With min_per_thread 65536, 100000 items give 1 thread and 200000 give 3, before the limit
    // applies.
    const std::size_t by_size = items / std::max<std::size_t>(1, min_per_thread);
    return std::max<std::size_t>(1, std::min(limit, by_size));
}

std::size_t WorkSharing::threads_or_one(std::size_t items, const WorkerTeam& team) const {
    if (threads(items, team) < 2) return 1;
    // Asking with the largest size leaves only the limit to decide the count.
    return threads(static_cast<std::size_t>(-1), team);
}

void SharingPolicy::share_all_on(int threads) {
    for (WorkSharing* kind : {&cells, &grid_bands, &idf_cells, &ascii_lines, &table_bytes, &result_units, &salt_lines,
                              &crop_cells, &period_cells}) {
        kind->max_threads = threads;
        kind->min_per_thread = 1;
    }
}

}  // namespace kelvaro
