#include "frame/worker_team.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kelvaro {
namespace {

// Many short rounds back to back, now and then after a pause in which the
// helpers go to sleep: a helper that wakes late must never run a part twice
// or miss one, and the caller must not return before the last.
TEST(WorkerTeam, EveryPartRunsOnceInEveryRound) {
    for (const int threads : {1, 2, 5}) {
        WorkerTeam team(threads);
        EXPECT_EQ(team.threads(), threads);
        for (int round = 0; round < 500; ++round) {
            if (round % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const int parts = 1 + round % 13;
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(parts));
            // Rounds on all the team's threads and on fewer of them.
            const std::size_t most = 1 + static_cast<std::size_t>(round % threads);
            for_each_part(&team, most, parts, [&](int k) { runs[static_cast<std::size_t>(k)].fetch_add(1); });
            for (int k = 0; k < parts; ++k) ASSERT_EQ(runs[static_cast<std::size_t>(k)].load(), 1) << threads << " " << round;
        }
    }
}

TEST(WorkerTeam, WantedThreadsKeepsEveryThreadBusyEnough) {
    struct Case {
        int max_threads;
        std::size_t items;
        std::size_t min_per_thread;
        std::size_t expected;
    };
    for (const Case& c : {Case{4, 1000, 100, 4}, Case{4, 250, 100, 2}, Case{4, 50, 100, 1}, Case{1, 1000000, 1, 1},
                          Case{3, 0, 1, 1}}) {
        EXPECT_EQ(wanted_threads(c.max_threads, c.items, c.min_per_thread, 8), c.expected) << c.max_threads << " " << c.items;
    }
}

}  // namespace
}  // namespace kelvaro
