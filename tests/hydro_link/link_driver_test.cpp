#include "hydro_link/link_driver.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "frame/errors.hpp"
#include "frame/frame.hpp"
#include "grids/grid_state.hpp"
#include "hydro_link/area_information.hpp"
#include "hydro_link/bda_results.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "support/link_fixture.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::LinkFixture;
using testing::LinkRun;
using testing::TestFrame;

static_assert(bda_record_number(3, 2, 4, 2, 3) == 24);
static_assert(4 * (bda_record_number(3, 2, 4, 2, 3) - 1) == 92);

TEST(LinkSetup, OutputCellsAreasAndTheCellMapOfTheZoneGrid) {
    LinkRun r;
    r.setup();
    const GridDefinition& set = r.link.svat_layers;
    EXPECT_EQ(set.ncell, 4);
    EXPECT_EQ(set.irow, (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(set.icol, (std::vector<int>{1, 2, 1, 3}));
    EXPECT_EQ(set.header.nodata, -9999.0);
    EXPECT_EQ(set.header.cellsize, 25.0);
    ASSERT_EQ(set.layers.size(), 80u);

    const OutputAreas& areas = r.link.output_areas(kSvatDomain);
    ASSERT_EQ(areas.count(), 3);
    EXPECT_EQ(areas.area(1).id, 3);
    EXPECT_EQ(areas.area(1).members, std::vector<int>{2});
    EXPECT_EQ(areas.area(2).id, 7);
    EXPECT_EQ(areas.area(2).members, (std::vector<int>{1, 3}));
    EXPECT_EQ(areas.area(3).id, 12);
    EXPECT_EQ(areas.area(3).members, std::vector<int>{4});

    const UnitCellMap& map = r.link.svat_cell_map();
    const int expected[] = {1, 1, 2, kNoCell, 3, kNoCell, 4, kNoCell};
    for (int svat = 1; svat <= 8; ++svat) EXPECT_EQ(map.cell_of(svat), expected[svat - 1]) << svat;
    EXPECT_FALSE(r.link.grid_cell_table(kSvatDomain).allocated);

    // The period set: selected per-area slots hold one value per area, the
    // last slot one per cell.
    const GridDefinition& period = r.link.svat_period_layers;
    ASSERT_EQ(period.layers.size(), 75u);
    EXPECT_EQ(period.layers[kSlotHgw - 1].Values.size(), 3u);
    EXPECT_EQ(period.layers[kSlotHgw - 1].WriteUnit, "m+MSL");
    EXPECT_TRUE(period.layers[1].Values.empty());  // Hgwav not selected
    EXPECT_EQ(period.layers[74].Values.size(), 4u);
}

TEST(LinkSetup, AreaInformationOfEachCell) {
    LinkRun r;
    r.setup();
    // Cell 1 holds svats 1 (100 m2) and 2 (300 m2): the larger gives the rest.
    EXPECT_EQ(r.slot(kSlotAreaAr, 1), 400.0);
    EXPECT_DOUBLE_EQ(r.slot(kSlotAreaGl, 1), 1.0 * 0.25 + 2.0 * 0.75);
    EXPECT_EQ(r.slot(kSlotAreaSl, 1), 12.0);
    EXPECT_EQ(r.slot(kSlotAreaLu, 1), 2.0);
    EXPECT_DOUBLE_EQ(r.slot(kSlotAreaDprz, 1), 0.7);
    // A cell of one svat takes that svat's values.
    EXPECT_EQ(r.slot(kSlotAreaAr, 2), 200.0);
    EXPECT_DOUBLE_EQ(r.slot(kSlotAreaGl, 2), 3.0);
    EXPECT_EQ(r.link.get_unit_area(kSvatDomain, 4), 80.0);
    EXPECT_EQ(get_area_value(r.link, kSvatDomain, {.cell = 4}), 80.0);
    EXPECT_EQ(get_area_value(r.link, kSvatDomain, {.area = 2}), 450.0);
    EXPECT_EQ(get_area_value(r.link, kSvatDomain, {.all = true}), 730.0);
    EXPECT_EQ(get_area_value(r.link, kSvatDomain, {.svat = 8}), 0.0);
    EXPECT_EQ(get_area_value(r.link, kSvatDomain, {}), 0.0);
    EXPECT_EQ(get_area_value(r.link, kSvatDomain, {.area = 4}), 0.0);  // an area without cells
    EXPECT_EQ(get_area_value(r.link, 4, {.all = true}), 0.0);           // no domain 4
}

TEST(LinkSetup, FirstStepAveragedSummedAndCalculatedSlots) {
    LinkRun r;
    r.setup();
    // Hgw averaged over areas A and 3A holding 1.0 and 3.0 (plus 100 per step).
    EXPECT_DOUBLE_EQ(r.slot(kSlotHgw, 1), 102.5);
    EXPECT_DOUBLE_EQ(r.slot(kSlotHgw, 2), 103.0);
    // Tpot in m3/m2 becomes m3.d-1 through each svat's own area: 0.001 x 100 + 0.002 x 300.
    EXPECT_NEAR(r.slot(kSlotTpot, 1), 0.7, 1e-6);
    // Eic (m3 a day) summed over the cell's two svats.
    EXPECT_DOUBLE_EQ(r.slot(kSlotEic, 1), 0.5);
    // ETpot = Eic + Tpot, in its own unit.
    EXPECT_NEAR(r.slot(kSlotETpotCalc, 1), 1.2, 1e-6);
    EXPECT_EQ(r.link.svat_layers.layers[kSlotETpotCalc - 1].ReadUnit, "m3.d-1");
    // The salt block after the first step (1 day later) is read at set-up.
    EXPECT_DOUBLE_EQ(r.slot(kSlotSalt, 2), LinkFixture::salt(1, 3));
    EXPECT_EQ(r.link.time_table(kSvatDomain).current_step, 2);
}

TEST(LinkUpdate, EveryDayFlaggedReadsTheStepOfEachDay) {
    LinkRun r;
    r.setup();
    r.update_on(20050101.0);  // the next step lies a day later
    EXPECT_DOUBLE_EQ(r.slot(kSlotHgw, 1), 102.5);
    r.update_on(20050102.0);
    EXPECT_DOUBLE_EQ(r.slot(kSlotHgw, 1), 202.5);
    EXPECT_DOUBLE_EQ(r.slot(kSlotSalt, 2), LinkFixture::salt(2, 3));
    r.update_on(20050103.0);
    EXPECT_DOUBLE_EQ(r.slot(kSlotHgw, 1), 302.5);
    EXPECT_DOUBLE_EQ(r.slot(kSlotSalt, 2), LinkFixture::salt(3, 3));
}

TEST(LinkUpdate, CatchesUpAfterUnflaggedDecades) {
    LinkRun r;
    r.setup();
    // Six decades without an update; 1 March 2005 is step 60.
    r.update_on(20050301.0);
    EXPECT_DOUBLE_EQ(r.slot(kSlotHgw, 1), 6002.5);
    EXPECT_DOUBLE_EQ(r.slot(kSlotSalt, 2), LinkFixture::salt(60, 3));
    EXPECT_EQ(r.link.time_table(kSvatDomain).current_step, 61);
    r.update_on(20050302.0);
    EXPECT_DOUBLE_EQ(r.slot(kSlotHgw, 1), 6102.5);
    EXPECT_DOUBLE_EQ(r.slot(kSlotSalt, 2), LinkFixture::salt(61, 3));
}

TEST(LinkUpdate, YearStatisticsCatchUpToTheLastStepOnThe14thOr28th) {
    LinkRun r;
    r.t.frame().state.run_mode = 2;
    r.setup();
    // Set-up read 1 January and moved on to 14 January (step 14).
    EXPECT_EQ(r.link.time_table(kSvatDomain).current_step, 14);
    // | update day | step read (Hgw 100 s + 2.5) | next step |
    struct Update {
        double day;
        int read, next;
    };
    const Update updates[] = {
        {20050120.0, 14, 28},
        {20050214.0, 45, 59},  // 28 January passed over
        {20050301.0, 59, 73},  // 1 March is no day of the statistics: 28 February
    };
    for (const Update& u : updates) {
        r.update_on(u.day);
        EXPECT_DOUBLE_EQ(r.slot(kSlotHgw, 1), 100.0 * u.read + 2.5) << u.day;
        EXPECT_EQ(r.link.time_table(kSvatDomain).current_step, u.next) << u.day;
    }
}

TEST(LinkSetup, SelectionFollowsSwitchesAndTableItems) {
    LinkRun r;
    r.setup();
    const OutputVariableCatalogue& c = r.link.catalogue(kSvatDomain);
    for (int s : {kSlotHgw, kSlotEic, kSlotTpot, kSlotTrel, kSlotETpotCalc, kSlotSalt, 75, 76, 77, 78, 79}) {
        EXPECT_TRUE(c.is_selected(s)) << s;
    }
    for (int s : {kSlotTact, kSlotETactCalc, kSlotTsprCal, kSlotPsgw}) EXPECT_FALSE(c.is_selected(s)) << s;
    const auto& layers = r.link.svat_layers.layers;
    // Listed: written, in the wanted unit; required only: a layer, not written.
    EXPECT_TRUE(layers[kSlotHgw - 1].WriteOutput);
    EXPECT_EQ(layers[kSlotHgw - 1].Description, "groundwater level");
    EXPECT_FALSE(layers[kSlotTpot - 1].WriteOutput);
    EXPECT_EQ(layers[kSlotTpot - 1].ReadUnit, "m3.d-1");
    EXPECT_EQ(layers[kSlotSalt - 1].ReadUnit, "kg.m-3");
    EXPECT_FALSE(layers[kSlotSalt - 1].WriteOutput);
    EXPECT_EQ(layers[kSlotHgw - 1].FileName, ".\\Hgw");
    EXPECT_EQ(c.link(kSlotETpotCalc).sources, (std::vector<int>{4, 3}));
    EXPECT_EQ(c.link(kSlotETpotCalc).slots, (std::vector<int>{kSlotEic, kSlotTpot}));
    EXPECT_EQ(c.link(kSlotSalt).sources, std::vector<int>{-9999});
}

}  // namespace
}  // namespace kelvaro

namespace kelvaro {
namespace {

using testing::LinkRun;

TEST(LinkSetup, TypeOfSprinklingFromTheFirstNonBlankField) {
    LinkRun r("beregeningskosten ja\nscap_svat  scap\n");
    r.t.write_file("scap.inp",
                   "         2                               3\n"   // only field 4: surface water
                   "         1               1       1\n"   // field 3 before field 2: groundwater
                   "         3                               1\n"   // field 4 alone gives 1
                   "         5      2.\n"                   // field 1
                   "         7       0       5\n"           // field 1 decides alone: none
                   "         9       1\n"                   // outside the key file's svats
                   "         4       1\n");                 // in no selected cell
    r.setup();
    EXPECT_EQ(r.slot(kSlotTsprCal, 1), 2.0);  // the later line of the cell wins
    EXPECT_EQ(r.slot(kSlotTsprCal, 2), 1.0);
    EXPECT_EQ(r.slot(kSlotTsprCal, 3), 2.0);
    EXPECT_EQ(r.slot(kSlotTsprCal, 4), -9999.0);
    EXPECT_EQ(r.link.svat_layers.layers[kSlotTsprCal - 1].ReadUnit, "m");
}

TEST(LinkSetup, SvatMissingFromTheAttributeTableSelectsNothing) {
    // Svat 8 is the only svat of cell (1,4), zone 5: land use 0, area 0.
    LinkRun r;
    r.setup();
    EXPECT_EQ(r.link.svat_cell_map().cell_of(8), kNoCell);
    for (int k = 1; k <= r.link.svat_layers.ncell; ++k) {
        EXPECT_FALSE(r.link.svat_layers.irow[k - 1] == 1 && r.link.svat_layers.icol[k - 1] == 4);
    }
}

std::string grid_text(const std::string& row1, const std::string& row2) {
    return "ncols 4\nnrows 2\nxllcorner 0.0\nyllcorner 0.0\ncellsize 25.0\nNODATA_value -9999\n" + row1 + "\n" +
           row2 + "\n";
}

// A cell holds land when a svat of an area above 0 lies in it once every
// svat has its cell: a svat listed for two cells lies in the later one, and
// a cell without land is not selected, its svats going to the last selected
// cell that lists them. A svat of area 0 lies in its cell like any other:
// its volumes and its salt count there, and it weighs nothing in a mean.
TEST(LinkSetup, CellsWithoutLandOnceEverySvatHasItsCell) {
    struct Case {
        const char* name;
        std::vector<std::array<int, 2>> more_lines;  // cell and svat lines added to "mod2svat"
        std::vector<int> without_area;                // svats whose area becomes 0
        std::vector<int> irow;
        std::vector<int> icol;
        std::array<int, 8> cell_of_svat;
        std::vector<double> area;  // of each cell
        double eic;                // of cell 1: 0.25 m3 a svat
        double hgw;                // of cell 1: 101 for svat 1, 103 for svat 2
        int salt_svat;             // whose record of the block read at set-up cell 1 holds
    };
    const Case cases[] = {
        {"a svat of area 0 beside one with land, and one alone in its cell",
         {},
         {2, 3},
         {1, 2, 2},
         {1, 1, 3},
         {1, 1, kNoCell, kNoCell, 2, kNoCell, 3, kNoCell},
         {100, 50, 80},
         0.5,
         101.0,
         2},
        {"the only svat of a cell listed again for a later cell",
         {{5, 3}},
         {},
         {1, 2, 2},
         {1, 1, 3},
         {1, 1, 2, kNoCell, 2, kNoCell, 3, kNoCell},
         {400, 250, 80},
         0.5,
         102.5,
         2},
        {"a svat of area 0 listed again for a later cell without land",
         {{4, 2}},
         {2},
         {1, 1, 2, 2},
         {1, 2, 1, 3},
         {1, 1, 2, kNoCell, 3, kNoCell, 4, kNoCell},
         {100, 200, 50, 80},
         0.5,
         101.0,
         2},
    };
    const std::string results_as_grids = "Format VESTRO  ascii\n";
    for (const Case& c : cases) {
        for (const std::string& extra : {std::string(), results_as_grids}) {
            SCOPED_TRACE(std::string(c.name) + (extra.empty() ? ", bda" : ", ascii"));
            LinkRun r(extra);
            std::string mod2svat = LinkFixture::mod2svat_text();
            for (const auto& [cell, svat] : c.more_lines) mod2svat += example::mod2svat_line(cell, svat, 1);
            r.t.write_file("mod2svat.inp", mod2svat);
            std::vector<example::SvatAttributes> svats = LinkFixture::svat_attributes();
            for (int svat : c.without_area) svats[static_cast<std::size_t>(svat - 1)].area = 0.0;
            r.t.write_file("area_svat.inp", LinkFixture::area_svat_text(svats));
            for (const char* name : {"Hgw", "Eic", "Tpot", "Trel"}) {
                r.t.write_file(std::string(name) + "_20050101_L1.asc", grid_text("1 2 3 4", "5 6 7 8"));
            }
            try {
                r.setup();
            } catch (const RunStopped&) {
                FAIL() << r.t.frame().errors.message_lines[0] << " / " << r.t.frame().errors.message_lines[1];
            }
            const GridDefinition& set = r.link.svat_layers;
            EXPECT_EQ(set.irow, c.irow);
            EXPECT_EQ(set.icol, c.icol);
            const UnitCellMap& map = r.link.svat_cell_map();
            for (int svat = 1; svat <= 8; ++svat) {
                EXPECT_EQ(map.cell_of(svat), c.cell_of_svat[static_cast<std::size_t>(svat - 1)]) << svat;
            }
            EXPECT_EQ(set.layers[kSlotAreaAr - 1].Values, c.area);
            if (extra.empty()) {
                EXPECT_DOUBLE_EQ(r.slot(kSlotEic, 1), c.eic);
                EXPECT_DOUBLE_EQ(r.slot(kSlotHgw, 1), c.hgw);
            } else {
                EXPECT_EQ(r.slot(kSlotHgw, 1), 1.0);
            }
            EXPECT_DOUBLE_EQ(r.slot(kSlotSalt, 1), LinkFixture::salt(1, c.salt_svat));
            EXPECT_NE(r.t.log_text().find("WARNING 1 cells of zone.asc whose svats have no area are not selected"),
                      std::string::npos);
        }
    }
}

// A svat of negative area beside svat 1 of 100 m2 would leave cell (1,1)
// without land or with a mean outside its svats: the set-up stops at the
// svat table, before any cell is selected.
TEST(LinkSetup, SvatOfNegativeAreaStopsAtTheSvatTable) {
    for (const double area : {-100.0, -50.0}) {
        SCOPED_TRACE(area);
        LinkRun r;
        std::vector<example::SvatAttributes> svats = LinkFixture::svat_attributes();
        svats[1].area = area;  // svat 2, on line 2
        r.t.write_file("area_svat.inp", LinkFixture::area_svat_text(svats));
        r.t.expect_stop([&] { r.setup(); });
        EXPECT_EQ(r.t.frame().errors.message_lines[0], "ERROR negative area of svat 2");
        EXPECT_EQ(r.t.frame().errors.message_lines[1], "ERROR check file: area_svat.inp at line 2");
        EXPECT_EQ(r.link.svat_layers.ncell, 0);
    }
}

TEST(LinkResultGrids, FourPlacesOfAGridAndNodataThatStaysNodata) {
    LinkRun r("Format VESTRO  ascii\nDirLayersVESTRO  res\\\n");
    // The step from 1 to 2 January 2005 carries the date of its last day.
    r.t.write_file("res/Hgw/Hgw_20050101_L1.asc", grid_text("1.5 2.5 0 0", "3.5 0 4.5 0"));
    r.t.write_file("res/qnd_Eic/qnd_Eic_20050101_L1.asc", grid_text("2 2 2 2", "2 2 2 2"));
    r.t.write_file("res/Tpot_20050101_L1.asc", grid_text("0.01 -9999 0 0", "0.02 0 0.03 0"));
    r.t.write_file("res/bdgTrel/bdgTrel_20050101_L1.asc", grid_text("0.5 0.6 0 0", "0.7 0 0.8 0"));
    try {
        r.setup();
    } catch (const RunStopped&) {
        FAIL() << r.t.frame().errors.message_lines[0] << " / " << r.t.frame().errors.message_lines[1];
    }
    EXPECT_EQ(r.slot(kSlotHgw, 1), 1.5);
    EXPECT_EQ(r.slot(kSlotHgw, 4), 4.5);
    EXPECT_EQ(r.slot(kSlotEic, 1), 2.0);  // m3 a day stays so
    // Tpot in m3/m2 becomes m3.d-1 through the cell's area (400 m2).
    EXPECT_DOUBLE_EQ(r.slot(kSlotTpot, 1), 4.0);
    // A nodata cell is not converted, and leaves the sum it enters missing.
    EXPECT_EQ(r.slot(kSlotTpot, 2), -9999.0);
    EXPECT_EQ(r.slot(kSlotETpotCalc, 2), -9999.0);
    EXPECT_DOUBLE_EQ(r.slot(kSlotETpotCalc, 1), 6.0);
    EXPECT_EQ(r.slot(kSlotTrel, 3), 0.7);
    EXPECT_EQ(r.link.time_table(kSvatDomain).current_step, 2);
}

TEST(LinkResultGrids, NodataInAGridOfALevelStops) {
    LinkRun r("Format VESTRO  ascii\n");
    r.t.write_file("Hgw_20050101_L1.asc", grid_text("-9999 2.5 0 0", "3.5 0 4.5 0"));
    r.t.expect_stop([&] { r.setup(); });
    EXPECT_EQ(r.t.frame().errors.message_lines[0],
              R"(ERROR reading NoData when value expected (see file: .\Hgw_20050101_L1.asc at row       1 and column       1))");
}

// A result grid names its variable and step; the stop names it and the cell.
TEST(LinkResultGrids, ACellWithoutAFiniteNumberStops) {
    struct Case {
        const char* file;
        const char* row1;
        const char* line2;
    };
    const Case cases[] = {
        {"Hgw_20050101_L1.asc", "1.5 nan 0 0", "ERROR no finite number at row       1 and column       2"},
        // Nodata may stand in a transpiration grid; an infinity may not.
        {"Tpot_20050101_L1.asc", "-9999 1e999 0 0", "ERROR no finite number at row       1 and column       2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LinkRun r("Format VESTRO  ascii\n");
        for (const char* name : {"Hgw_20050101_L1.asc", "Eic_20050101_L1.asc", "Tpot_20050101_L1.asc",
                                 "Trel_20050101_L1.asc"}) {
            r.t.write_file(name, grid_text("1 1 0 0", "1 0 1 0"));
        }
        r.t.write_file(c.file, grid_text(c.row1, "3.5 0 4.5 0"));
        r.t.expect_stop([&] { r.setup(); });
        EXPECT_EQ(r.t.frame().errors.message_lines[0], std::string("ERROR while reading file: .\\") + c.file);
        EXPECT_EQ(r.t.frame().errors.message_lines[1], c.line2);
    }
}

}  // namespace
}  // namespace kelvaro

namespace kelvaro {
namespace {

using testing::LinkFixture;
using testing::LinkRun;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Salt asked for, but read by nothing: one line at set-up says so, in the
// log and at the end on the screen.
TEST(LinkSetup, WarnsOnceWhenNothingReadsTheSaltItNeeds) {
    const std::string warning =
        R"(WARNING salt concentration stays 0: "Format VESTRO" is bda and "Format PELSINO" is not csv)";
    const std::string no_salt_format = replaced(LinkFixture::control_items(), "Format PELSINO  csv\n", "");
    const std::string listed_only = replaced(replaced(no_salt_format, "zoutschade      ja", "zoutschade      nee"),
                                             "Table Items\n", "Table Items\nsv_pelsino_con_rz  [kg.m-3]\n");
    const struct {
        const char* name;
        std::string items;
        bool warned;
    } cases[] = {
        {"salinity damage, no salt format", no_salt_format, true},
        {"salinity damage, salt grids", replaced(LinkFixture::control_items(), "PELSINO  csv", "PELSINO  idf"), true},
        {"salt slot listed only, no salt format", listed_only, true},
        {"salt table", LinkFixture::control_items(), false},
        {"no salt asked for", replaced(no_salt_format, "zoutschade      ja", "zoutschade      nee"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRun r({}, LinkFixture{}, c.items);
        r.setup();
        r.update_on(20050102.0);
        const std::string log = r.t.log_text();
        const std::size_t at = log.find(warning);
        EXPECT_EQ(at != std::string::npos, c.warned) << log;
        if (at != std::string::npos) {
            EXPECT_EQ(log.find(warning, at + 1), std::string::npos);
        }
        // A whole run's salt lost: the screen says so at the end too.
        EXPECT_EQ(r.t.frame().log.screen_warnings,
                  c.warned ? std::vector<std::string>{warning} : std::vector<std::string>{});
        EXPECT_EQ(r.link.catalogue(kSvatDomain).is_selected(kSlotSalt), c.name != std::string("no salt asked for"));
    }
}

// Salt blocks two days apart over daily model steps: the cells hold a block
// until the next one is read, whichever reader brings the model steps.
TEST(LinkUpdate, SaltOfATableBlockHoldsUntilTheNextBlock) {
    std::string salt = example::salt_header();
    for (int b = 0; b <= 8; b += 2) {
        for (int svat = 1; svat <= LinkFixture::kSvats; ++svat) {
            salt += example::salt_line(b, svat, LinkFixture::salt(b, svat));
        }
    }
    const std::string grids_row = "ncols 4\nnrows 2\nxllcorner 0.0\nyllcorner 0.0\ncellsize 25.0\nNODATA_value -9999\n"
                                  "0.5 0.5 0.5 0.5\n0.5 0.5 0.5 0.5\n";
    for (const char* extra : {"", "Format VESTRO  ascii\n"}) {
        SCOPED_TRACE(extra);
        LinkRun r(extra);
        r.t.write_file("salt.csv.int", salt);
        for (int day = 1; day <= 5; ++day) {
            const std::string date = "2005010" + std::to_string(day);
            for (const char* name : {"Hgw", "Eic", "Tpot", "Trel"}) {
                r.t.write_file(std::string(name) + "_" + date + "_L1.asc", grids_row);
            }
        }
        try {
            r.setup();
        } catch (const RunStopped&) {
            FAIL() << r.t.frame().errors.message_lines[0] << " / " << r.t.frame().errors.message_lines[1];
        }
        std::vector<double> held;
        for (double day : {20050101.0, 20050102.0, 20050103.0, 20050104.0, 20050105.0}) {
            r.update_on(day);
            held.push_back(r.slot(kSlotSalt, 2));
        }
        // Block b lies b days after the first step; the driver reads a block
        // once the day of the block before it has come. Svat 3 of cell 2 has
        // 0.02 + 0.003 in block 2.
        EXPECT_EQ(held, (std::vector<double>{0.023, 0.023, 0.043, 0.043, 0.063}));
        EXPECT_EQ(r.link.time_table(kSvatDomain).current_step, 6);
    }
}

}  // namespace
}  // namespace kelvaro
