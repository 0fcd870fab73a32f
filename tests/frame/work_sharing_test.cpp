/*
 * Checks how WorkSharing picks a thread count from its own limit, the number of items and the
 * team's size. Also checks how a pass takes one thread or all it may, with parts to match, and how
 * SharingPolicy puts every kind on a test's thread count. Last, it checks that PartFailures
 * reports the lowest-numbered failed part whatever order the threads reach the parts in.
 */
#include "frame/work_sharing.hpp"

#include <gtest/gtest.h>

#include <cstddef>

#include "frame/part_failures.hpp"
#include "frame/worker_team.hpp"

namespace kelvaro {
namespace {

TEST(WorkSharing, ThreadsKeepEveryThreadBusyEnough) {
    struct Case {
        WorkSharing sharing;
        std::size_t items;
        int team_threads;
        std::size_t threads;
    };
    // Items give one thread per 100: 250 items give 2 under a limit of 4, 50 give 1, and 0 items
    // still give 1. A max_threads of 0 takes the team's count, held to the third field: 350 items
    // under 8 give 3.
    const Case cases[] = {
        {{4, 100}, 1000, 8, 4},
        {{4, 100}, 250, 8, 2},
        {{4, 100}, 50, 8, 1},
        {{1, 1}, 1000000, 8, 1},
        {{3, 1}, 0, 8, 1},
        // Without a limit of its own: the team's threads, no more than the kind gains from.
        {{0, 100, 16}, 1000000, 8, 8},
        {{0, 100, 8}, 1000000, 32, 8},
        {{0, 100, 8}, 350, 32, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.sharing.threads(c.items, c.team_threads), c.threads)
            << c.sharing.max_threads << " " << c.items << " " << c.team_threads;
    }
}

TEST(WorkSharing, APassOverCellsTakesOneThreadOrAllItMay) {
    WorkerTeam team(3);
    const WorkSharing cells{0, 100};
    // At 100 items a thread, 199 items keep one thread while 200 take all 3 of the team's, split
    // into 12 parts.
    EXPECT_EQ(cells.threads_or_one(199, team), 1u);
    EXPECT_EQ(cells.threads_or_one(200, team), 3u);
    EXPECT_EQ(cells.parts(cells.threads_or_one(200, team)), 12u);
    EXPECT_EQ(cells.parts(1), 1u);
    // A limit of its own, 5, is used here even though the team has 3.
    EXPECT_EQ((WorkSharing{5, 100}.threads_or_one(200, team)), 5u);
}

TEST(WorkSharing, EveryKindOnTheThreadsATestAsksHoweverLittleWork) {
    SharingPolicy policy;
    policy.share_all_on(3);
    // Three items on a team of one still give 3 threads for every kind, while the piece sizes keep
    // their defaults.
    for (WorkSharing SharingPolicy::*kind : SharingPolicy::kinds()) EXPECT_EQ((policy.*kind).threads(3, 1), 3u);
    EXPECT_EQ(policy.table_bytes.piece_bytes, SharingPolicy{}.table_bytes.piece_bytes);
    EXPECT_EQ(policy.grid_bands.piece_bytes, SharingPolicy{}.grid_bands.piece_bytes);
}

// Parts fail on the team in whatever order their threads reach them; the
// failure told is the first part's.
TEST(PartFailures, TheFirstPartsFailureWhateverTheOrderTheyCame) {
    WorkerTeam team(4);
    PartFailures failures(16);
    // Odd parts from 5 on fail on whichever thread reaches them, yet first() must still give part
    // 5.
    for_each_part(&team, 4, 16, [&](int k) {
        if (k >= 5 && k % 2 == 1) failures.fail(static_cast<std::size_t>(k), {1, 0, static_cast<std::size_t>(k)});
    });
    ASSERT_NE(failures.first(), nullptr);
    EXPECT_EQ(failures.first()->at, 5u);
    EXPECT_EQ(failures.of(4), nullptr);
    ASSERT_NE(failures.of(7), nullptr);
    EXPECT_EQ(failures.of(7)->at, 7u);
    PartFailures none(3);
    none.fail(2, {});
    EXPECT_NE(none.first(), nullptr);
    // reset clears the recorded failure, so first() is null again.
    none.reset(3);
    EXPECT_EQ(none.first(), nullptr);
}

}  // namespace
}  // namespace kelvaro
