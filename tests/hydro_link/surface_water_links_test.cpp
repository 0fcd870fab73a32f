/*
 * Tests the reading of the svat-to-unit runoff table and the building of the surface-water link
 * graph. RunoffCase writes a unit key file and a runoff table, then reads the key file, so the
 * runoff reader already knows which units exist. The tests then call mark_svats_with_runoff_link
 * or read_svat_runoff_links and check the table's range, its members and the two masks. GraphCase
 * reads a unit key file and a link key file before it builds the graph, and the graph tests check
 * each unit's downstream and upstream neighbour lists.
 */
#include "hydro_link/surface_water_links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"
#include "hydro_link/surface_water_support.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::LinkLine;
using testing::pair_record;
using testing::TestFrame;

// Copies one entry's member list, so that a whole list can be compared in a single expectation.
std::vector<int> members(const IdListTable& table, int number) { return table.entry(number).members; }

struct RunoffCase : TestFrame {
    HydroLinkState link;
    // The key file is read in the constructor because the runoff reader drops records whose unit
    // the key file does not list.
    explicit RunoffCase(const std::vector<int>& units, const std::string& table) {
        use_control_file("PauseError No\nsvat2swnr_roff  roff\n");
        open_run_files();
        write_file("sw.key", testing::sw_unit_key(units));
        write_file("roff.inp", table);
        read_area_key_file(frame(), link, kSurfaceWaterDomain, "sw");
    }
};

TEST(RunoffLinks, ASvatKeepsEveryRecordInFileOrder) {
    // Svat 12 has three records, one of them a repeat of unit 4, and all three are kept as members
    // in file order.
    RunoffCase c({4, 7, 9}, pair_record(12, 4) + "\n" + pair_record(12, 7) + "\n" + pair_record(12, 4) + "\n" +
                                pair_record(15, 9) + "\n");
    mark_svats_with_runoff_link(c.frame(), c.link, kSurfaceWaterDomain);
    const IdListTable& table = c.link.surface_water.svat_runoff_links;
    EXPECT_EQ(table.first, 12);
    EXPECT_EQ(table.last, 15);
    EXPECT_EQ(table.entry(12).id, 12);
    EXPECT_EQ(members(table, 12), (std::vector<int>{4, 7, 4}));
    // Svat 13 lies inside the range 12 to 15 but has no record, so its entry has id 0 and no
    // members.
    EXPECT_EQ(table.entry(13).id, 0);
    EXPECT_EQ(table.entry(13).count(), 0);
    // Over units 0 to 10, the receiving mask holds exactly the units named in the table, 4, 7 and
    // 9.
    for (int u = 0; u <= 10; ++u) EXPECT_EQ(c.link.runoff_receiving_mask.contains(u), u == 4 || u == 7 || u == 9) << u;
    EXPECT_EQ(get_min_unit_number(c.link, kSurfaceWaterDomain), 12);
    EXPECT_EQ(get_max_unit_number(c.link, kSurfaceWaterDomain), 15);
    // The runoff-link mask holds the svats that have a record, not their units.
    EXPECT_EQ(c.link.runoff_link_mask.numbers(), (std::vector<int>{12, 15}));
    EXPECT_TRUE(testing::wrote_row(c.screen(), 23, " Subprocess         : reading \"roff.inp\""));
    EXPECT_EQ(c.screen().row(23), " Subprocess         : done");
}

TEST(RunoffLinks, UnknownUnitsChangeNothingAndAnEmptyTableHasNoRange) {
    // Unit 5 is not in the key file: its record does not even widen the range.
    RunoffCase c({4}, pair_record(3, 5) + "\n" + pair_record(20, 4) + "\n\n");
    // The record of unit 5 is dropped before the range is widened, so svat 3 never lowers first;
    // the trailing blank line stops nothing.
    read_svat_runoff_links(c.frame(), c.link);
    EXPECT_EQ(c.link.surface_water.svat_runoff_links.first, 20);
    EXPECT_EQ(c.link.surface_water.svat_runoff_links.last, 20);
    EXPECT_FALSE(c.link.runoff_receiving_mask.contains(5));

    RunoffCase e({4}, "");
    mark_svats_with_runoff_link(e.frame(), e.link, kSurfaceWaterDomain);
    // With no records, first and last keep their start values, so first is greater than last and
    // the range is empty.
    EXPECT_EQ(e.link.surface_water.svat_runoff_links.first, 999999);
    EXPECT_EQ(e.link.surface_water.svat_runoff_links.last, -999999);
    EXPECT_TRUE(e.link.surface_water.svat_runoff_links.numbers().empty());
    EXPECT_TRUE(e.link.runoff_link_mask.empty());
}

TEST(RunoffLinks, ADomainOutsideOneToThreeMarksNothing) {
    RunoffCase c({4}, pair_record(12, 4) + "\n");
    // Domain 4 is outside 1 to 3, so nothing is read or marked, and the surface-water unit range
    // stays 0.
    mark_svats_with_runoff_link(c.frame(), c.link, 4);
    EXPECT_TRUE(c.link.runoff_link_mask.empty());
    EXPECT_EQ(get_min_unit_number(c.link, kSurfaceWaterDomain), 0);
}

TEST(RunoffLinks, AFieldThatIsNoIntegerIsAReadErrorNamingTheFile) {
    // The second record's svat field "1x" cannot be read as an integer.
    RunoffCase c({4}, pair_record(12, 4) + "\n        1x         4\n");
    c.expect_stop([&] { read_svat_runoff_links(c.frame(), c.link); });
    EXPECT_EQ(c.frame().errors.message_lines[0], "ERROR while reading file: roff.inp");
    EXPECT_EQ(c.frame().errors.message_lines[1], "ERROR iostat: 5010");
}

struct GraphCase : TestFrame {
    HydroLinkState link;
    GraphCase(const std::vector<int>& units, const std::vector<LinkLine>& links) {
        write_file("sw.key", testing::sw_unit_key(units));
        write_file("lnk.key", testing::sw_link_key(links));
        read_area_key_file(frame(), link, kSurfaceWaterDomain, "sw");
        read_link_key_file(frame(), link, "lnk");
        build_surface_water_link_graph(link);
    }
};

TEST(LinkGraph, ReversedLinksAddOnlyTheirUpstreamNeighbour) {
    // Traced: goto 1→2 sets down(1)={2} and up(2)={1}; rvbw 3→2 sets only up(3)={2}; rvfw 2→4 sets
    // only down(2)={4}.
    GraphCase g({1, 2, 3, 4}, {{1, 2, "goto"}, {3, 2, "rvbw"}, {2, 4, "rvfw"}});
    const SurfaceWaterState& sw = g.link.surface_water;
    struct Expect {
        int unit;
        std::vector<int> down, up;
    };
    for (const Expect& e : std::vector<Expect>{{1, {2}, {}}, {2, {4}, {1}}, {3, {}, {2}}, {4, {}, {}}}) {
        EXPECT_EQ(members(sw.downstream_links, e.unit), e.down) << e.unit;
        EXPECT_EQ(members(sw.upstream_links, e.unit), e.up) << e.unit;
        EXPECT_EQ(sw.downstream_links.entry(e.unit).id, e.unit);
    }
}

TEST(LinkGraph, NeighboursOnceOtherTypesNoneOutletsKept) {
    // The repeated goto 5→6 is added once, the weir adds no neighbour, and the links 7→0 and 0→5
    // connect to the outlet, unit 0.
    GraphCase g({5, 6, 7}, {{5, 6, "goto"}, {5, 6, "goto"}, {6, 7, "weir"}, {7, 0, "goto"}, {0, 5, "goto"}});
    const SurfaceWaterState& sw = g.link.surface_water;
    EXPECT_EQ(members(sw.downstream_links, 5), std::vector<int>{6});
    EXPECT_EQ(members(sw.upstream_links, 6), std::vector<int>{5});
    EXPECT_TRUE(members(sw.downstream_links, 6).empty());
    EXPECT_TRUE(members(sw.upstream_links, 7).empty());
    // Unit 0 owns no list (outside 5 to 7) but stays a neighbour: the outlet.
    EXPECT_EQ(members(sw.downstream_links, 7), std::vector<int>{0});
    EXPECT_EQ(members(sw.upstream_links, 5), std::vector<int>{0});
    // Only the units listed in the key file, 5 to 7, own an entry.
    EXPECT_TRUE(sw.downstream_links.numbers() == (std::vector<int>{5, 6, 7}));
}

}  // namespace
}  // namespace kelvaro
