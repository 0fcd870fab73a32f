// Storage first written on the team's threads: exactly the bytes asked for,
// and room made only where it must grow.
#include "frame/memory_pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "frame/worker_team.hpp"

namespace kelvaro {
namespace {

TEST(MemoryPages, ZeroedOnSeveralThreadsExactlyOverItsBytes) {
    WorkerTeam team(3);
    // Spans from part of a page to several large pages, from an odd start;
    // the values beside them stay.
    for (const std::size_t n : {std::size_t{1}, std::size_t{1000}, std::size_t{3} << 18}) {
        std::vector<double> values(n + 2, 7.5);
        const FreshRoom room[] = {{values.data() + 1, n * sizeof(double)}};
        zero_on_team(team, 3, room);
        EXPECT_EQ(values.front(), 7.5) << n;
        EXPECT_EQ(values.back(), 7.5) << n;
        EXPECT_EQ(std::count(values.begin() + 1, values.end() - 1, 0.0), static_cast<std::ptrdiff_t>(n)) << n;
    }
}

TEST(MemoryPages, SeveralRoomsZeroedInOneRoundExactlyOverTheirBytes) {
    WorkerTeam team(3);
    // Rooms of several large pages, of part of a page and of none, each from
    // an odd start; the values beside them stay.
    std::vector<std::vector<double>> blocks;
    for (const std::size_t n : {std::size_t{3} << 18, std::size_t{1}, std::size_t{0}, std::size_t{1000},
                                std::size_t{5} << 18}) {
        blocks.emplace_back(n + 2, 7.5);
    }
    std::vector<FreshRoom> rooms;
    for (std::vector<double>& b : blocks) rooms.push_back({b.data() + 1, (b.size() - 2) * sizeof(double)});
    zero_on_team(team, 3, rooms);
    for (const std::vector<double>& b : blocks) {
        EXPECT_EQ(b.front(), 7.5) << b.size();
        EXPECT_EQ(b.back(), 7.5) << b.size();
        EXPECT_EQ(std::count(b.begin() + 1, b.end() - 1, 0.0), static_cast<std::ptrdiff_t>(b.size() - 2)) << b.size();
    }
}

TEST(MemoryPages, RoomOnTeamPagesOnlyWhereItMustGrow) {
    WorkerTeam team(3);
    std::vector<double> values = {1.0, 2.0, 3.0};
    values.reserve(10);
    const double* storage = values.data();
    make_rooms_on_team_pages(team, 3, 10, values);
    EXPECT_EQ(values.data(), storage);
    EXPECT_EQ(values, (std::vector<double>{1.0, 2.0, 3.0}));
    make_rooms_on_team_pages(team, 3, std::size_t{1} << 20, values);
    EXPECT_GE(values.capacity(), std::size_t{1} << 20);
    EXPECT_TRUE(values.empty());
    // Several at once: each as alone.
    std::vector<int> small = {4};
    std::vector<double> kept = {1.0};
    kept.reserve(64);
    make_rooms_on_team_pages(team, 3, 64, small, kept);
    EXPECT_GE(small.capacity(), 64u);
    EXPECT_TRUE(small.empty());
    EXPECT_EQ(kept, std::vector<double>{1.0});
}

}  // namespace
}  // namespace kelvaro
