/*
 * Checks long-term crop damage (module d) and long-term crop value and yield (module e) from start
 * to finish. Each test builds a LongTermCase: a control file of the shared items plus its own, a
 * one-row cell set whose district, DOKA crop, soil and area slots are filled, and identity index
 * grids under doka. It then writes DOKA tables and GLG/GHG maps, calls update_long_term_damage
 * once, and compares the written grids, tables, log lines or stop messages. With identity index
 * grids, a GLG of g cm reads table row 51 − g and a GHG of h cm reads column h + 1, as the depth
 * and warning tests trace.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crop_damage/evaluation_cell_sets.hpp"
#include "evaluation/doka_test_support.hpp"
#include "evaluation/evaluation_state.hpp"
#include "evaluation/evaluation_test_support.hpp"
#include "evaluation/long_term_damage.hpp"
#include "frame/frame.hpp"
#include "grids/grid_state.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

namespace slot = long_term_slot;
using testing::fill_slot;
using testing::lines_of;
using testing::Lines;
using testing::row_grid;
using testing::TestFrame;

// The DOKA plane of these tests: GLG 1-49 cm, GHG 0-38 cm.
constexpr int kRows = 50;
// Every table and index grid in these tests is written at this 50 by 40 size, not at the 14 by 5
// default of doka_grid_text.
constexpr int kCols = 40;

// The items of module d and e, the maps and DOKA tables named by the test.
const char* const kControl =
    "PauseError No\n"
    "dir DOKA doka\\\n"
    "uitv. gem. dervingsfractie droogte out/droogte\n"
    "uitv. gem. dervingsfractie wateroverlast out/nat\n"
    "uitv. gem. dervingsfractie totaal out/totaal\n"
    "uitv. waarschuwing DOKA out/waarschuwing\n"
    "uitv. gem. gewaswaarde tabel out/waarde\n";

// A long-term set of cells in one row, with district, DOKA crop and soil and
// area (1 ha each unless given) as the driver leaves them.
struct LongTermCase {
    // Working directory and run frame: tables, maps and outputs are written and read through it,
    // and run() hands its frame to the model.
    TestFrame t;
    GridState grids;
    EvaluationState state;
    // The cell set the run works on; tests read its ncell afterwards because the run drops cells
    // without a usable DOKA crop or soil.
    GridDefinition set;

    // Builds the case in this order: control items, run files, switches, cells, index grids. The
    // cell count comes from districts; crops, soils and areas are copied up to that count by
    // fill_slot.
    LongTermCase(const std::string& items, const std::vector<double>& districts, const std::vector<double>& crops,
                 const std::vector<double>& soils, std::vector<double> areas = {}) {
        t.use_control_file(std::string(kControl) + items);
        t.open_run_files();
        // Turns on the main switch and both modules; tests of module e alone turn module_d off
        // again after construction.
        EvaluationSwitches& on = t.frame().state.evaluation;
        on.main_on = true;
        on.module_d = true;
        on.module_e = true;
        const int n = static_cast<int>(districts.size());
        set = testing::make_cell_set(n, kLongTermSlotCount);
        // 10000 m² is 1 ha per cell, which is why the tables below show 1.0 ha for each single
        // cell.
        if (areas.empty()) areas.assign(districts.size(), 10000.0);
        fill_slot(set, slot::district, districts);
        fill_slot(set, slot::doka_crop, crops);
        fill_slot(set, slot::doka_soil, soils);
        fill_slot(set, slot::area, areas);
        // Kinds 1 (wet) and 2 (drought) both point each position at itself, so a lookup reads the
        // table at the position the depths give unless a test overwrites an index grid.
        testing::write_identity_index_grids(t, "doka", kRows, kCols);
    }
    // Both tables of a pair, constant percentages.
    void tables(int crop, int soil, double wet, double drought) {
        // Percentages in the tables come out as fractions, so a drought table of 40 gives 0.400 in
        // the drought grid.
        testing::write_doka_table(t, "doka", crop, soil, 1, [=](int, int) { return wet; }, kRows, kCols);
        testing::write_doka_table(t, "doka", crop, soil, 2, [=](int, int) { return drought; }, kRows, kCols);
    }
    void depths(const std::vector<double>& glg_cm, const std::vector<double>& ghg_cm) {
        // The unit is whatever the control's depth items say: GLG/GHG in metres, GLGcm/GHGcm in
        // centimetres.
        t.write_file("glg.asc", row_grid(glg_cm));
        t.write_file("ghg.asc", row_grid(ghg_cm));
    }
    void run() { update_long_term_damage(t.frame(), grids, set, state); }
    // The values of a written one-row grid.
    std::string grid_values(const std::string& name) {
        Lines lines = lines_of(t.read_file(name));
        // An ESRI ASCII grid has six header lines, so the single row of values is line index 6. A
        // marker stands in when it is missing so that the comparison fails readably.
        return lines.size() > 6 ? lines[6] : std::string("(no values)");
    }
};

const std::string kCmDepths = "GLGcm glg\nGHGcm ghg\n";

TEST(LongTermDamage, DepthsInMetresOrCentimetresRoundedToTheirPosition) {
    // The wet table's percentage is the GLG of its row, the drought table's the GHG of its column.
    struct Case {
        const char* items;
        double glg, ghg;
        const char* wet;
        const char* drought;
    };
    // Traces: 0.25 m is 25 cm, giving row 26 and 51 − 26 = 25 %, so 0.250; 0.356 m is 35.6 cm,
    // rounded to 36, giving column 37 and 37 − 1 = 36 %. In centimetres, 24.5 and 35.5 round up to
    // 25 and 36, 24.4 rounds to 24, and a GHG of −0.5 lands on column 1, which holds 0.
    const Case cases[] = {
        {"GLG glg\nGHG ghg\n", 0.25, 0.356, "       0.250", "       0.360"},  // 25 cm, 36 cm
        {"GLGcm glg\nGHGcm ghg\n", 24.5, 35.5, "       0.250", "       0.360"},
        {"GLGcm glg\nGHGcm ghg\n", 24.4, -0.5, "       0.240", "       0.000"},  // GHG -1 cm: column 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        // Sprinkling type 0 leaves the drought fraction as the table gives it.
        LongTermCase lt(std::string(c.items) + "beregeningstype 0\n", {1}, {3}, {12});
        // The wet table holds 51 − r and the drought table col − 1, so the written fraction tells
        // which row and which column were read.
        testing::write_doka_table(lt.t, "doka", 3, 12, 1, [](int r, int) { return 51 - r; }, kRows, kCols);
        testing::write_doka_table(lt.t, "doka", 3, 12, 2, [](int, int col) { return col - 1; }, kRows, kCols);
        lt.depths({c.glg}, {c.ghg});
        lt.run();
        EXPECT_EQ(lt.grid_values("out/nat.asc"), c.wet);
        EXPECT_EQ(lt.grid_values("out/droogte.asc"), c.drought);
    }
}

TEST(LongTermDamage, DroughtReducedOnlyForSprinkledCells) {
    struct Case {
        const char* items;
        const char* drought;
    };
    // Cells of sprinkling type 2, 1, 0, 3 and none (the map's nodata, where
    // the damage model's svats name no source); table drought 40 %.
    const Case cases[] = {
        {"beregeningstype type\n", "       0.080       0.080       0.400       0.400       0.400"},
        {"beregeningstype type\nberegeningsreductie 0.5\n",
         "       0.200       0.200       0.400       0.400       0.400"},
        {"beregeningstype type\nberegeningsreductie red\n",
         "       0.000       0.360       0.400       0.400       0.400"},
        {"beregeningstype 2\n", "       0.080       0.080       0.080       0.080       0.080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        // Five cells that differ only in their sprinkling type and reduction.
        LongTermCase lt(kCmDepths + c.items, {1, 1, 1, 1, 1}, {3, 3, 3, 3, 3}, {12, 12, 12, 12, 12});
        lt.tables(3, 12, 0.0, 40.0);
        lt.depths({10, 10, 10, 10, 10}, {5, 5, 5, 5, 5});
        // Only types 1 and 2 count as sprinkled. Type 0, type 3 and the nodata cell keep the
        // table's 0.40 in every case.
        lt.t.write_file("type.asc", row_grid({2, 1, 0, 3, -9999}));
        // The drought fraction is scaled by 1 − reduction: 0.4 × (1 − 1.0) = 0 and 0.4 × (1 − 0.1)
        // = 0.36. With no reduction item a sprinkled cell keeps 0.08 of 0.40, and the item 0.5
        // gives 0.20. The type given as the number 2 marks every cell sprinkled, including the one
        // that is nodata in the map.
        lt.t.write_file("red.asc", row_grid({1.0, 0.1, 0.5, 0.5, 0.5}));
        lt.run();
        EXPECT_EQ(lt.grid_values("out/droogte.asc"), c.drought);
    }
}

TEST(LongTermDamage, SprinklingReductionBeyondADoubleStops) {
    struct Case {
        const char* items;
        const char* line1;
        const char* line2;
    };
    const Case cases[] = {
        {"beregeningstype type\nberegeningsreductie -1e999\n",
         "ERROR During internal read, item is not a number: beregeningsreductie", "ERROR iostat: 5010"},
        {"beregeningstype type\nberegeningsreductie red\n", "ERROR while reading file: red.asc",
         "ERROR no finite number at row       1 and column       2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        LongTermCase lt(kCmDepths + c.items, {1, 1}, {3, 3}, {12, 12});
        lt.tables(3, 12, 0.0, 40.0);
        lt.depths({10, 10}, {5, 5});
        lt.t.write_file("type.asc", row_grid({2, 1}));
        // Written by hand because row_grid formats with std::to_string, which cannot write a
        // literal beyond the range of a double such as -1e999.
        lt.t.write_file("red.asc", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n"
                                   "0.5 -1e999\n");
        // The overflowing item stops in its internal read with iostat 5010. The overflowing map
        // value stops naming its row and column (1, 2).
        lt.t.expect_stop([&] { lt.run(); });
        EXPECT_EQ(lt.t.frame().errors.message_lines[0], c.line1);
        EXPECT_EQ(lt.t.frame().errors.message_lines[1], c.line2);
    }
}

TEST(LongTermDamage, TotalOfWetAndDrought) {
    // Wet and drought combine as 1 − (1 − wet)(1 − drought): 1 − 0.5 × 0.8 = 0.6, 0 and 0.3 give
    // 0.3, and a wet fraction of 1 gives 1 whatever the drought.
    EXPECT_DOUBLE_EQ(total_long_term_damage(0.5, 0.2), 0.6);
    EXPECT_DOUBLE_EQ(total_long_term_damage(0.0, 0.3), 0.3);
    EXPECT_DOUBLE_EQ(total_long_term_damage(1.0, 0.3), 1.0);
    LongTermCase lt(kCmDepths + "beregeningstype 0\n", {1}, {3}, {12});
    // 50 % wet and 20 % drought give a total of 0.600 in the grid, matching the first check above.
    lt.tables(3, 12, 50.0, 20.0);
    lt.depths({10}, {5});
    lt.run();
    EXPECT_EQ(lt.grid_values("out/totaal.asc"), "       0.600");
}

TEST(LongTermDamage, WarningGridMarksEveryFlaggedLookUp) {
    // Cell 1 inside the plane; cell 2 GLG 0 (clamped); cell 3 on the wet
    // table's nodata, whose index points elsewhere (the drought table is fine
    // there); cell 4 where the wet row index holds nodata, and cell 5 where
    // the index points at the wet table's nodata: fraction 0.0 and a log count.
    LongTermCase lt(kCmDepths + "beregeningstype 0\n", {1, 1, 1, 1, 1}, {3, 3, 3, 3, 3}, {12, 12, 12, 12, 12});
    // The wet table is 30 % except for nodata at (41, 6), the position of cell 3 (GLG 10, GHG 5),
    // and at (21, 21), the position of cell 5 (GLG 30, GHG 20).
    testing::write_doka_table(
        lt.t, "doka", 3, 12, 1,
        [](int r, int c) { return (r == 41 && c == 6) || (r == 21 && c == 21) ? -9999.0 : 30.0; }, kRows, kCols);
    // The drought lookup uses the kind-2 index grids, which stay the identity, so every cell's
    // drought fraction is 0.100.
    testing::write_doka_table(lt.t, "doka", 3, 12, 2, [](int, int) { return 10.0; }, kRows, kCols);
    // The wet row index holds nodata at cell 4's position (31, 8) and redirects cell 3's position
    // (41, 6) to row 40, which holds 30 %. Cell 3 therefore gets 0.300 but is still flagged.
    lt.t.write_file("doka/dka-row-1.asc", testing::doka_grid_text(
                                              [](int r, int c) {
                                                  if (r == 31 && c == 8) return -9999.0;
                                                  return r == 41 && c == 6 ? 40.0 : r;
                                              },
                                              kRows, kCols));
    // Cell 2's GLG of 0 is clamped into the plane and flagged while keeping 0.300. Only cells 4
    // and 5 get no value at all, hence the log count of 2.
    lt.depths({10, 0, 10, 20, 30}, {2, 2, 5, 7, 20});
    lt.run();
    EXPECT_EQ(lt.grid_values("out/waarschuwing.asc"), "     0     1     1     1     1");
    EXPECT_EQ(lt.grid_values("out/nat.asc"), "       0.300       0.300       0.300       0.000       0.000");
    EXPECT_EQ(lt.grid_values("out/droogte.asc"), "       0.100       0.100       0.100       0.100       0.100");
    EXPECT_NE(lt.t.log_text().find("WARNING long term damage: at 2 cells the DOKA tables give no value (index "
                                   "outside the table or nodata); damage fraction 0.0, warning 1"),
              std::string::npos);
}

TEST(LongTermDamage, CellsWithoutDokaCropOrSoilLeftOut) {
    // Crop 1-14 and soil 1-72 are the valid ranges: cell 2 (nodata crop), cell 3 (crop 15) and
    // cell 4 (soil 73) are dropped.
    LongTermCase lt(kCmDepths + "beregeningstype 0\n", {1, 1, 1, 1}, {3, -9999, 15, 3}, {12, 12, 12, 73});
    lt.tables(3, 12, 30.0, 10.0);
    lt.depths({10, 10, 10, 10}, {2, 2, 2, 2});
    lt.run();
    EXPECT_EQ(lt.set.ncell, 1);
    // Dropped cells still appear in the written grid, as nodata at their positions.
    EXPECT_EQ(lt.grid_values("out/nat.asc"), "       0.300   -9999.000   -9999.000   -9999.000");
    EXPECT_NE(lt.t.log_text().find("WARNING long term evaluation: 3 cells without a DOKA crop (1-14) or DOKA soil "
                                   "(1-72) are left out"),
              std::string::npos);
}

TEST(LongTermYield, AloneKeepsCellsWithoutADokaSoil) {
    // Module e never looks a soil up: only the cell without a DOKA crop goes.
    LongTermCase lt("gem. dervingsfractie totaal tot\n", {1, 1, 1}, {3, 3, -9999}, {12, 73, -9999});
    // With module d off nothing looks a soil up, so soils 73 and nodata are kept and only the
    // nodata crop drops.
    lt.t.frame().state.evaluation.module_d = false;
    lt.t.write_file("tot.asc", row_grid({0.25, 0.25, 0.25}));
    lt.run();
    EXPECT_EQ(lt.set.ncell, 2);
    const Lines table = lines_of(lt.t.read_file("out/waarde.out"));
    ASSERT_FALSE(table.empty());
    // 2.00 ha: the two kept 1-ha cells, both crop 3.
    EXPECT_EQ(table.back().substr(0, 34), "         3       0.144        2.00");
    EXPECT_NE(lt.t.log_text().find("WARNING long term evaluation: 1 cells without a DOKA crop (1-14) are left out"),
              std::string::npos);
}

const Lines kLegend = {"DOKA gewassen: ", "-  1: gras zonder herinzaaingskosten", "-  3: aardappelen", ""};
const char* const kDamageHeader = "     Gewas         Areaal        droogte  wateroverlast         totaal";

// Expected file of the district damage table: the crop legend, a 44-dash title block, then the
// given blocks in order.
Lines damage_table(const Lines& blocks) {
    Lines out = kLegend;
    out.insert(out.end(), {std::string(44, '-'), "KELVARO langjarig gemiddelde dervingsfractie", std::string(44, '-')});
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

TEST(LongTermDamage, DistrictTableWithTotalBlockOnlyForTwoOrMoreDistricts) {
    const std::string items = kCmDepths + "beregeningstype 0\nuitv. gem. dervingsfractie tabel out/schade.OUT\n";
    const std::string crop1 = "         1            1.0           0.50           0.00           0.50";
    const std::string crop3_1ha = "         3            1.0           0.20           0.10           0.28";
    {
        // Crop 3 at 10 % wet and 20 % drought gives 1 − 0.9 × 0.8 = 0.28; crop 1 at 0 % and 50 %
        // gives 0.50. Two districts add a Totaal block first, with crop 3 summed to 1 + 2 = 3.0
        // ha, then districts 4 and 9 in ascending order.
        LongTermCase lt(items, {4, 9, 9}, {3, 3, 1}, {12, 12, 12}, {10000, 20000, 10000});
        lt.tables(3, 12, 10.0, 20.0);
        lt.tables(1, 12, 0.0, 50.0);
        lt.depths({10, 10, 10}, {2, 2, 2});
        lt.run();
        // A name ending in ".OUT" gets ".out" appended. The second case shows a name already
        // ending in ".out" is used as it stands.
        EXPECT_EQ(lines_of(lt.t.read_file("out/schade.OUT.out")),
                  damage_table({"", "Totaal", kDamageHeader, crop1,
                                "         3            3.0           0.20           0.10           0.28", "",
                                "District:          4", kDamageHeader, crop3_1ha, "", "District:          9",
                                kDamageHeader, crop1,
                                "         3            2.0           0.20           0.10           0.28"}));
        EXPECT_NE(lt.t.log_text().find(" -Long term damagefractions for each district [-] (file: out/schade.OUT.out)"),
                  std::string::npos);
    }
    {
        LongTermCase lt(kCmDepths + "beregeningstype 0\nuitv. gem. dervingsfractie tabel out/schade.out\n", {9, 9},
                        {3, 1}, {12, 12});
        lt.tables(3, 12, 10.0, 20.0);
        lt.tables(1, 12, 0.0, 50.0);
        lt.depths({10, 10}, {2, 2});
        lt.run();
        EXPECT_FALSE(lt.t.exists("out/schade.out.out"));
        // A single district writes only its own block, with no Totaal block.
        EXPECT_EQ(lines_of(lt.t.read_file("out/schade.out")),
                  damage_table({"", "District:          9", kDamageHeader, crop1, crop3_1ha}));
    }
}

TEST(LongTermDamage, NoDistrictTableWithoutItsItemButTheGrids) {
    LongTermCase lt(kCmDepths + "beregeningstype 0\n", {1}, {3}, {12});
    lt.tables(3, 12, 10.0, 20.0);
    lt.depths({10}, {2});
    lt.run();
    for (const char* grid : {"out/droogte.asc", "out/nat.asc", "out/totaal.asc", "out/waarschuwing.asc"}) {
        EXPECT_TRUE(lt.t.exists(grid)) << grid;
    }
    EXPECT_FALSE(lt.t.exists("out/schade.out"));
}

TEST(LongTermDamage, MissingNecessaryItemsStop) {
    for (const char* missing : {"dir DOKA", "uitv. waarschuwing DOKA", "GHG", "uitv. gem. gewaswaarde tabel"}) {
        SCOPED_TRACE(missing);
        LongTermCase lt("GLGcm glg\nberegeningstype 0\n", {1}, {3}, {12});
        std::string control = std::string(kControl) + "GLGcm glg\nGHG ghg\nberegeningstype 0\n";
        const std::string line = std::string(missing) + " ";
        // Removes the whole line that starts with the item and a space, including its newline: the
        // length is the newline position minus the start plus one.
        control.erase(control.find(line), control.find('\n', control.find(line)) - control.find(line) + 1);
        // run.inp is rewritten after the case is built, and the stop names the removed item, so
        // the run reads its items from this file.
        lt.t.write_file("run.inp", control);
        lt.tables(3, 12, 10.0, 20.0);
        lt.depths({10}, {2});
        lt.t.expect_stop([&] { lt.run(); });
        EXPECT_EQ(lt.t.frame().errors.message_lines[0],
                  "ERROR could not find item: " + std::string(missing) + " in controlfile");
    }
}

TEST(LongTermYield, ActualYieldFromTotalDamageAndPotential) {
    struct Case {
        const char* items;
        const char* actual;
    };
    const Case cases[] = {
        {"gem. pot. gewasopbrengst pot\n", "     30000.0"},
        {"", "     32863.5"},  // DOKA crop 3's long-term yield 43818
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        LongTermCase lt(std::string("gem. dervingsfractie totaal tot\nuitv. gem. act. gewasopbrengst out/act\n") +
                            c.items,
                        {1}, {3}, {12});
        // With module d off, the total damage comes from tot.asc and no totaal.asc is written.
        lt.t.frame().state.evaluation.module_d = false;
        lt.t.write_file("tot.asc", row_grid({0.25}));
        lt.t.write_file("pot.asc", row_grid({40000}));
        lt.run();
        EXPECT_EQ(lt.grid_values("out/act.asc"), c.actual);
        EXPECT_FALSE(lt.t.exists("out/totaal.asc"));
    }
}

TEST(LongTermYield, ValueTableAfterTheDamageOfModuleD) {
    // "gem. dervingsfractie totaal" names no file: with module d on it is not read.
    LongTermCase lt(kCmDepths + "beregeningstype 0\ngem. dervingsfractie totaal nothing\n", {4, 9, 9}, {3, 3, 1},
                    {12, 12, 12});
    lt.tables(3, 12, 10.0, 20.0);
    lt.tables(1, 12, 0.0, 50.0);
    lt.depths({10, 10, 10}, {2, 2, 2});
    lt.run();
    EXPECT_FALSE(lt.t.exists("out/act.asc"));
    Lines expected = kLegend;
    expected.insert(expected.end(),
                    {std::string(40, '-'), "KELVARO langjarig gemiddelde gewaswaarde", std::string(40, '-'), "",
                     "     Gewas       Prijs      Areaal   PotWaarde   ActWaarde     Derving",
                     "         1       0.113        1.00     1186.50      593.25      593.25",
                     "         3       0.144        2.00     6309.79     4543.05     1766.74"});
    EXPECT_EQ(lines_of(lt.t.read_file("out/waarde.out")), expected);
    EXPECT_NE(lt.t.log_text().find(" -Crop information for long term average [-] (file: out/waarde.out)"),
              std::string::npos);
    // The screen's module row reports main as done once both modules have run.
    EXPECT_TRUE(testing::wrote_row(lt.t.screen(), 17, " KELVARO module     : main (done)"));
    // After the run only the four input slots the case filled are still created; every other slot
    // of the set has been released.
    for (int s = 1; s <= kLongTermSlotCount; ++s) {
        if (s == slot::district || s == slot::doka_crop || s == slot::doka_soil || s == slot::area) continue;
        EXPECT_FALSE(layer_in_slot(lt.set, s).Created) << "slot " << s;
    }
}

}  // namespace
}  // namespace kelvaro
