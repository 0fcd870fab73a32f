/*
 * Tests the yearly statistics that update_groundwater_level_statistics keeps from levels taken, in
 * these tests, on the 14th and 28th of each month. A hydrological year starts on 14 April with
 * empty places (9999 for the lowest, -9999 for the highest), and each level may take one of three
 * lowest and three highest places. On 28 March the year's means of both are added to the GLG and
 * GHG layers. On the run's last 28 March the sums are divided by the run's years and, when
 * selected, the class follows from both means taken as depths below the surface.
 */
#include "hydro_results/groundwater_statistics.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "frame/calendar.hpp"
#include "grids/layer.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/output_catalogue.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

// One cell (unless told otherwise) of a run from 14 April 2000 to 28 March
// 2010, the surface at 1.5 m+MSL.
struct StatisticsCase : TestFrame {
    HydroLinkState link;
    GroundwaterStatistics stats;

    // The first svat layer holds each cell's level and slot kSlotAreaGl holds its surface; the GXG
    // layers start at zero, so their sums can be read directly.
    explicit StatisticsCase(std::array<bool, 3> flags = {true, false, false}, int cells = 1) {
        use_control_file("PauseError No\n");
        open_run_files();
        frame().timers.tim_start = 20000414.0;
        frame().timers.tim_end = 20100328.0;
        link.svat_layers.ncell = cells;
        link.svat_layers.layers.resize(kSlotAreaGl);
        link.svat_layers.layers[0].Values.assign(static_cast<std::size_t>(cells), 0.0);
        link.svat_layers.layers[kSlotAreaGl - 1].Values.assign(static_cast<std::size_t>(cells), 1.5);
        link.gxg_layers.ncell = cells;
        link.gxg_layers.layers.resize(kGxgSlotCount);
        for (Layer& l : link.gxg_layers.layers) l.Values.assign(static_cast<std::size_t>(cells), 0.0);
        link.catalogue(kSvatDomain).gxg_selected = flags;
    }
    // Every cell gets the same level, so each cell behaves like the single-cell case.
    void take(double date, double level) {
        frame().timers.tim_sim = date;
        link.svat_layers.layers[0].Values.assign(link.svat_layers.layers[0].Values.size(), level);
        update_groundwater_level_statistics(frame(), link, stats);
    }
    // GXG slots are numbered from 1.
    double gxg(int slot) const { return link.gxg_layers.layers[static_cast<std::size_t>(slot - 1)].Values[0]; }
    // These return the three places of cell 0, lowest first for the lowest places and highest
    // first for the highest, as the expected arrays show.
    std::array<double, 3> lowest() const { return {stats.lowest[0][0], stats.lowest[1][0], stats.lowest[2][0]}; }
    std::array<double, 3> highest() const { return {stats.highest[0][0], stats.highest[1][0], stats.highest[2][0]}; }
};

TEST(GroundwaterStatistics, AYearsThreeLowestAndHighestLevelsAndTheirMeans) {
    StatisticsCase c;
    c.take(20000414.0, 1.0);
    c.take(20000428.0, 0.5);
    c.take(20000514.0, 2.0);
    // 28 March 2001 still belongs to the year that began on 14 April 2000, so its 0.7 takes the
    // second lowest and third highest places before the means are taken.
    c.take(20010328.0, 0.7);
    EXPECT_EQ(c.lowest(), (std::array<double, 3>{0.5, 0.7, 1.0}));
    EXPECT_EQ(c.highest(), (std::array<double, 3>{2.0, 1.0, 0.7}));
    EXPECT_DOUBLE_EQ(c.gxg(kGxgSlotGlg), (0.5 + 0.7 + 1.0) / 3);   // 0.7333...
    EXPECT_DOUBLE_EQ(c.gxg(kGxgSlotGhg), (2.0 + 1.0 + 0.7) / 3);   // 1.2333...
    EXPECT_EQ(c.gxg(kGxgSlotGt), 0.0);  // not before the last 28 March

    // 14 April opens the next year afresh.
    c.take(20010414.0, 3.0);
    // The previous year's places are emptied before the new level is placed, so 3.0 fills only the
    // first place of each.
    EXPECT_EQ(c.lowest(), (std::array<double, 3>{3.0, 9999.0, 9999.0}));
    EXPECT_EQ(c.highest(), (std::array<double, 3>{3.0, -9999.0, -9999.0}));
}

TEST(GroundwaterStatistics, AnEqualLevelDoesNotTakeTheFirstPlace) {
    StatisticsCase c;
    c.take(20000414.0, 1.0);
    // An equal level goes behind the one already placed.
    c.take(20000428.0, 1.0);
    EXPECT_EQ(c.lowest(), (std::array<double, 3>{1.0, 1.0, 9999.0}));
    c.take(20000514.0, 0.9);
    EXPECT_EQ(c.lowest(), (std::array<double, 3>{0.9, 1.0, 1.0}));
    c.take(20000528.0, 1.0);  // below no place: the third stays
    EXPECT_EQ(c.lowest(), (std::array<double, 3>{0.9, 1.0, 1.0}));
    // 0.9 is above no place, so the highest places keep their three 1.0 values.
    EXPECT_EQ(c.highest(), (std::array<double, 3>{1.0, 1.0, 1.0}));
}

TEST(GroundwaterStatistics, AYearWithFewerThanThreeLevelsAveragesWhatItTook) {
    StatisticsCase c;
    c.take(20000414.0, 1.0);
    // Only two places are filled, so the means are (1.0 + 3.0) / 2 = 2.0, not a sum divided by
    // three.
    c.take(20010328.0, 3.0);
    EXPECT_DOUBLE_EQ(c.gxg(kGxgSlotGlg), 2.0);
    EXPECT_DOUBLE_EQ(c.gxg(kGxgSlotGhg), 2.0);
}

TEST(GroundwaterStatistics, LevelsBeyondTheEmptyPlaceMarksCount) {
    // 9999 marks an empty lowest place; a level above it still fills one.
    StatisticsCase c;
    c.take(20000414.0, 10000.0);
    c.take(20000428.0, 12000.0);
    EXPECT_EQ(c.lowest(), (std::array<double, 3>{10000.0, 12000.0, 9999.0}));
    c.take(20010328.0, 11000.0);
    // The year's three levels of 10000, 12000 and 11000 average to 11000 both ways, so no 9999
    // mark is counted as a level.
    EXPECT_DOUBLE_EQ(c.gxg(kGxgSlotGlg), 11000.0);
    EXPECT_DOUBLE_EQ(c.gxg(kGxgSlotGhg), 11000.0);
}

TEST(GroundwaterStatistics, TheLastTwentyEighthOfMarchDividesByTheYearsOfTheRun) {
    StatisticsCase c;
    // Every 14th and 28th from 14 April 2000 to 28 March 2010; the level of
    // the hydrological year starting in year y is y - 1999 (1 to 10).
    int year = 2000;
    int month = 4;
    int day = 14;
    while (true) {
        // Dates before 14 April belong to the hydrological year that began in the previous
        // calendar year.
        const int hydro_year = month >= 4 && !(month == 4 && day < 14) ? year : year - 1;
        c.take(compose_time_value(year, month, day), hydro_year - 1999);
        if (year == 2009 && month == 3 && day == 28) {
            // The sums of nine years, not yet divided.
            EXPECT_DOUBLE_EQ(c.gxg(kGxgSlotGlg), 45.0);
        }
        if (year == 2010 && month == 3 && day == 28) break;
        if (day == 14) {
            day = 28;
        } else {
            day = 14;
            if (++month == 13) {
                month = 1;
                ++year;
            }
        }
    }
    // Ten years of levels 1 to 10 sum to 55, which divided by the run's ten years gives 5.5.
    EXPECT_DOUBLE_EQ(c.gxg(kGxgSlotGlg), 5.5);
    EXPECT_DOUBLE_EQ(c.gxg(kGxgSlotGhg), 5.5);
    // Surface 1.5, both means 5.5: depths -4.0 give class 1.
    EXPECT_EQ(c.gxg(kGxgSlotGt), 1.0);
}

TEST(GroundwaterStatistics, ClassBoundariesAreStrict) {
    struct Case {
        // These are the depths of the lowest and highest means below the surface, and the expected
        // class.
        double dl, dh;
        int gt;
    };
    // Each class at its lower edge and just below its upper edge.
    for (const Case& k : std::vector<Case>{{0.49, 0.0, 1},
                                           {0.5, 0.0, 2},
                                           {0.79, 1.5, 2},
                                           {0.8, 0.3, 3},
                                           {1.19, 0.39, 3},
                                           {1.0, 0.4, 4},
                                           {1.19, 1.5, 4},
                                           {1.2, 0.3, 5},
                                           {1.5, 0.39, 5},
                                           {1.2, 0.4, 6},
                                           {1.5, 0.79, 6},
                                           {1.3, 0.8, 7},
                                           {1.5, 1.39, 7},
                                           {1.3, 1.4, 8}}) {
        // A value on a boundary goes to the next class: dl 0.49 gives class 1 and 0.5 gives class
        // 2; dh 0.39 with dl 1.5 gives class 5, and dh 0.4 with dl 1.2 gives class 6.
        EXPECT_EQ(groundwater_table_class(k.dl, k.dh), k.gt) << k.dl << " " << k.dh;
    }
}

TEST(GroundwaterStatistics, TheClassOfTheLastYearComesFromTheDepthsBelowTheSurface) {
    // One year of a one-year run; surface 1.5 and levels whose differences
    // are exact: dL = 1.5 - 1.0 = 0.5 gives class 2.
    StatisticsCase c;
    // The run ends on the 28 March that closes its only year, so this year is also the last.
    c.frame().timers.tim_end = 20010328.0;
    c.take(20000414.0, 1.0);
    c.take(20010328.0, 1.0);
    EXPECT_EQ(c.gxg(kGxgSlotGt), 2.0);
}

TEST(GroundwaterStatistics, OnlyGlgSelectedLeavesGhgAndTheClassAtZero) {
    // With only the second flag set, the highest places are never filled, and GHG and the class
    // keep their zeros.
    StatisticsCase c({false, true, false});
    c.frame().timers.tim_end = 20010328.0;
    c.take(20000414.0, 1.0);
    c.take(20010328.0, 2.0);
    EXPECT_DOUBLE_EQ(c.gxg(kGxgSlotGlg), 1.5);
    EXPECT_EQ(c.gxg(kGxgSlotGhg), 0.0);
    EXPECT_EQ(c.gxg(kGxgSlotGt), 0.0);
    EXPECT_EQ(c.highest(), (std::array<double, 3>{-9999.0, -9999.0, -9999.0}));
}

TEST(GroundwaterStatistics, ASelectionWithoutTheGroundwaterLevelIsRefused) {
    StatisticsCase c({false, false, true});
    // Clearing the level layer leaves no level to read.
    c.link.svat_layers.layers[0].Values.clear();
    c.expect_stop([&] { update_groundwater_level_statistics(c.frame(), c.link, c.stats); });
    EXPECT_EQ(c.frame().errors.message_lines[0], "ERROR groundwater statistics need the groundwater level");
    EXPECT_EQ(c.frame().errors.message_lines[1], "ERROR select sv_Hgw in Table Items");

    // Nothing selected needs nothing.
    StatisticsCase none({false, false, false});
    none.link.svat_layers.layers[0].Values.clear();
    update_groundwater_level_statistics(none.frame(), none.link, none.stats);
    // The call returns without a stop and marks the statistics as started.
    EXPECT_TRUE(none.stats.started);
}

}  // namespace
}  // namespace kelvaro
