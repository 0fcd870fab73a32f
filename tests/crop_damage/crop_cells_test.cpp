/*
 * Tests that crop-damage cells and their damage records are set up from a control file, and that
 * damage grids are written correctly. DamageSetUp builds a 2 x 2 hydrological grid with land-use,
 * soil, area and sprinkling-type slots, and maps land use 1 to crop 1; build runs
 * setup_crop_cells. The tests then check crop_cell_map and the damage records by number. They
 * cover cell selection, start values from ASCII start maps, stops for missing items and mismatched
 * geometry, identical results on several thread counts, and output naming, numbering and the
 * yearly reset through write_damage_results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crop_damage/crop_cells.hpp"
#include "crop_damage/crop_tables.hpp"
#include "crop_damage/damage_output.hpp"
#include "crop_damage/damage_state.hpp"
#include "frame/run_timers.hpp"
#include "grids/grid_state.hpp"
#include "hydro_link/output_catalogue.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::Lines;
using testing::TestFrame;
namespace rec = damage_record;

// The damage items every registration needs.
constexpr const char* kNecessary =
    "uitv. overlevingsfractie out/surv\n"
    "uitv. dervingsfractie totaal out/total\n"
    "uitv. pot. verdamping out/tpot\n";

// Cells of the hydrological results over a 2 x 2 grid: land use 1 (crop 1),
// 8 (no crop), 47 (outside the classes), 1; soil 11-14, area 100-400 m2.
struct DamageSetUp : TestFrame {
    GridState grids;
    CropTables tables;
    DamageState damage;
    GridDefinition svat;

    // The run's timing and PauseError lines are appended to each control text, and the run files
    // are opened before any layer is made.
    explicit DamageSetUp(const std::string& control) {
        use_control_file(control + "TimStart 20200101\nTimEnd 20201231\nPauseError No\n");
        open_run_files();
        svat.header = {2, 2, 0.0, 0.0, 10.0, -9999.0};
        svat.ncell = 4;
        svat.irow = {1, 1, 2, 2};
        svat.icol = {1, 2, 1, 2};
        // Every slot starts empty; only the four slots created below hold values, sized to the 4
        // cells.
        svat.layers.assign(kSvatSlotCount, Layer{});
        const double landuse[] = {1, 8, 47, 1};
        for (int s : {kSlotAreaAr, kSlotAreaSl, kSlotAreaLu, kSlotTsprCal}) {
            create_layer(layer_in_slot(svat, s), "", "", std::nullopt, "", false, svat);
        }
        for (int k = 1; k <= 4; ++k) {
            const std::size_t i = static_cast<std::size_t>(k - 1);
            layer_in_slot(svat, kSlotAreaLu).Values[i] = landuse[i];
            layer_in_slot(svat, kSlotAreaSl).Values[i] = 10 + k;
            layer_in_slot(svat, kSlotAreaAr).Values[i] = 100.0 * k;
            // The sprinkling-type slot alternates: cells 1-4 get 2, 1, 2, 1.
            layer_in_slot(svat, kSlotTsprCal).Values[i] = k % 2 + 1;
        }
        // Only land use 1 is given a crop, so cells 1 and 4 become crop cells and cells with land
        // use 8 and 47 do not.
        tables.set_landuse_crop(1, 1);
    }
    void build() { setup_crop_cells(frame(), grids, tables, damage, svat); }
    // Gives the damage layer with record number r, as kept in damage.damage_layers.
    const Layer& record(int r) const { return layer_in_slot(damage.damage_layers, r); }
};

TEST(CropCells, SelectedByTheirCropInCellOrder) {
    DamageSetUp s(kNecessary);
    s.build();
    // crop_cell_map lists the chosen cells by their 1-based number in cell order. Cells 1 and 4
    // lie at (1,1) and (2,2), which gives the irow and icol checked next.
    EXPECT_EQ(s.damage.crop_cell_map, (std::vector<int>{1, 4}));
    EXPECT_EQ(s.damage.damage_layers.ncell, 2);
    EXPECT_EQ(s.damage.damage_layers.irow, (std::vector<int>{1, 2}));
    EXPECT_EQ(s.damage.damage_layers.icol, (std::vector<int>{1, 2}));
    EXPECT_EQ(s.damage.damage_layers.header.cellsize, 10.0);
    // All damage switches off: only the records that always exist.
    Lines created;
    // Collects the number and description of every record that was created, so the expected list
    // pins both which records exist and their order.
    for (int r = 1; r <= kDamageRecordCount; ++r) {
        if (s.record(r).Created) created.push_back(std::to_string(r) + " " + s.record(r).Description);
    }
    EXPECT_EQ(created, (Lines{"1 survival fraction t0", "2 survival fraction", "7 total damage fraction",
                              "11 potential transpiration (incl interception)", "14 landuse (ZUV)",
                              "15 soil type (ZUV)", "17 area (ZUV)"}));
    // With no start maps, the total starts at 0 and the survival state at 1 for each crop cell.
    EXPECT_EQ(s.record(rec::total).Values, (std::vector<double>{0, 0}));
    EXPECT_EQ(s.record(rec::survival_state).Values, (std::vector<double>{1, 1}));
    EXPECT_FALSE(s.record(rec::survival_state).WriteOutput);
    EXPECT_EQ(s.record(rec::survival).FileName, "out/surv");
    // Static maps are copies of their slots; without their item not for output.
    EXPECT_EQ(s.record(rec::soil_type).Values, (std::vector<double>{11, 14}));
    EXPECT_EQ(s.record(rec::area).Values, (std::vector<double>{100, 400}));
    EXPECT_FALSE(s.record(rec::landuse).WriteOutput);
}

TEST(CropCells, StartValuesFromStartMapsAndDefaults) {
    // Drought and waterlogging are switched on with start maps. A salinity start map is named too,
    // but salinity stays off.
    DamageSetUp s(std::string(kNecessary) +
            "droogteschade ja\nverdrassingsschade ja\n"
            "uitv. dervingsfractie droogte out/dr\nuitv. dervingsfractie verdrassing out/wl\n"
            "dervingsfractie droogte t0 start/dr\ndervingsfractie verdrassing t0 start/wl.asc\n"
            "dervingsfractie zout t0 start/none\noverlevingsfractie t0 start/surv\n");
    const std::string head = "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 10\nnodata_value -9999\n";
    // Row-major cells: cells 1 and 4 hold 0.1, while the nodata values fall on cells 2 and 3,
    // which have no crop. The control names "start/dr" without an extension and the test expects
    // values from this file.
    s.write_file("start/dr.asc", head + "0.1 -9999\n-9999 0.1\n");
    s.write_file("start/wl.asc", head + "0.05 0\n0 0.05\n");
    // Cell 1 holds 0.9 and cell 4 holds 0.8; they become the survival state, while the survival
    // record stays at 1.
    s.write_file("start/surv.asc", head + "0.9 1\n1 0.8\n");
    s.build();
    // Drought 0.1 and waterlogging 0.05 start the total at 0.15; the salinity
    // start map of a kind that is off is not looked for.
    EXPECT_EQ(s.record(rec::total).Values, (std::vector<double>{0.1 + 0.05, 0.1 + 0.05}));
    EXPECT_EQ(s.record(rec::drought).Values, (std::vector<double>{0.1, 0.1}));
    EXPECT_EQ(s.record(rec::drought).FileName, "out/dr");
    EXPECT_TRUE(s.record(rec::drought).WriteOutput);
    EXPECT_EQ(s.record(rec::survival_state).Values, (std::vector<double>{0.9, 0.8}));
    EXPECT_EQ(s.record(rec::survival).Values, (std::vector<double>{1.0, 1.0}));
    // The salinity record is not created because salinity is off, and the inundation period is not
    // created because inundation is off.
    EXPECT_FALSE(s.record(rec::salinity).Created);
    EXPECT_FALSE(s.record(rec::inundation_period).Created);
}

TEST(CropCells, StartMapOfAnotherGeometryStopsNamingTheFile) {
    DamageSetUp s(std::string(kNecessary) + "droogteschade ja\nuitv. dervingsfractie droogte out/dr\n"
                                      "dervingsfractie droogte t0 start/dr\n");
    // Three columns against the 2 x 2 grid must stop the build.
    s.write_file("start/dr.asc", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 10\nnodata_value -9999\n"
                                 "0.1 0.1 0.1\n0.1 0.1 0.1\n");
    // The console shows only the general stop text; the reason and the file name with its ".asc"
    // appear in run.err.
    EXPECT_EQ(s.expect_stop([&] { s.build(); }), "An error occurred - program stopped");
    const std::string err = s.read_file("run.err");
    EXPECT_NE(err.find("ERROR Ascii files have different setup"), std::string::npos) << err;
    EXPECT_NE(err.find("start/dr.asc"), std::string::npos) << err;
}

// Each case leaves out more than one needed item, and only the first missing one in registration
// order is reported. In case 2 the drought output is reported although the total output is missing
// as well. In case 5, with sprinkling costs on, the missing total is reported before the missing
// sprinkling type.
TEST(CropCells, RegistrationOrderDecidesWhichMissingItemIsReported) {
    const struct {
        const char* control;
        const char* missing;
    } cases[] = {
        {"", "uitv. overlevingsfractie"},
        {"uitv. overlevingsfractie s\ndroogteschade ja\ninundatieschade ja\n", "uitv. dervingsfractie droogte"},
        {"uitv. overlevingsfractie s\ninundatieschade ja\nuitv. dervingsfractie inundatie i\n",
         "uitv. inundatieperiode"},
        {"uitv. overlevingsfractie s\nzoutschade ja\n", "uitv. dervingsfractie zout"},
        {"uitv. overlevingsfractie s\nberegeningskosten ja\n", "uitv. dervingsfractie totaal"},
        {"uitv. overlevingsfractie s\nuitv. dervingsfractie totaal t\nberegeningskosten ja\n",
         "uitv. beregeningstype"},
        {"uitv. overlevingsfractie s\nuitv. dervingsfractie totaal t\nberegeningskosten ja\n"
         "uitv. beregeningstype b\n",
         "uitv. oppw.beregening"},
        {"uitv. overlevingsfractie s\nuitv. dervingsfractie totaal t\n", "uitv. pot. verdamping"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        // Each case gets a fresh set-up, so one stop does not carry into the next case.
        DamageSetUp s(c.control);
        s.expect_stop([&] { s.build(); });
        EXPECT_NE(s.read_file("run.err").find(std::string("ERROR could not find item: ") + c.missing),
                  std::string::npos)
            << s.read_file("run.err");
    }
}

TEST(CropCells, SprinklingWithoutItsTypeSlotStops) {
    DamageSetUp s(std::string(kNecessary) + "beregeningskosten ja\nuitv. beregeningstype b\n");
    // The sprinkling-type slot is freed after set-up so its absence is seen only while the crop
    // cells are built.
    free_layer(layer_in_slot(s.svat, kSlotTsprCal));
    s.expect_stop([&] { s.build(); });
    EXPECT_NE(s.read_file("run.err").find("ERROR unknown"), std::string::npos);
}

// The crop cells and their records made in parts on several threads are
// those of one thread: the cells in cell order, every value to the bit.
TEST(CropCells, SetUpIsTheSameOnEveryNumberOfThreads) {
    // Switches on drought, inundation and sprinkling costs with all their outputs, so every kind
    // of record is built on every thread count.
    const std::string control = std::string(kNecessary) +
                                "droogteschade ja\ninundatieschade ja\nberegeningskosten ja\n"
                                "uitv. dervingsfractie droogte out/dr\nuitv. dervingsfractie inundatie out/in\n"
                                "uitv. inundatieperiode out/ip\nuitv. beregeningstype out/bt\n"
                                "uitv. oppw.beregening out/sw\nuitv. gw.beregening out/gw\n"
                                "dervingsfractie droogte t0 start/dr\n";
    // Returns every result visible after set-up, so thread counts can be compared with a single
    // equality.
    const auto set_up = [&](int threads) {
        DamageSetUp s(control);
        // A grid of 5 x 7 cells, crop cells in runs of several lengths.
        s.svat.header = {5, 7, 0.0, 0.0, 10.0, -9999.0};
        s.svat.ncell = 35;
        s.svat.irow.clear();
        s.svat.icol.clear();
        for (int k = 0; k < 35; ++k) {
            // Cells run row-major: cell k lies in row k / 7 + 1 and column k % 7 + 1.
            s.svat.irow.push_back(k / 7 + 1);
            s.svat.icol.push_back(k % 7 + 1);
        }
        for (int slot : {kSlotAreaAr, kSlotAreaSl, kSlotAreaLu, kSlotTsprCal}) {
            create_layer(layer_in_slot(s.svat, slot), "", "", std::nullopt, "", false, s.svat);
        }
        for (std::size_t i = 0; i < 35; ++i) {
            // i*i mod 5 repeats 0, 1, 4, 4, 1, so cells with i mod 5 equal to 0, 1 or 4 get land
            // use 1. That gives runs of two and three crop cells, 21 in all, as asserted below.
            layer_in_slot(s.svat, kSlotAreaLu).Values[i] = (i * i) % 5 < 3 ? 1 : 8;
            layer_in_slot(s.svat, kSlotAreaSl).Values[i] = 10.0 + static_cast<double>(i);
            layer_in_slot(s.svat, kSlotAreaAr).Values[i] = 0.1 * static_cast<double>(i + 1);
            // Sprinkling types cycle 0, 1, 2 over the cells.
            layer_in_slot(s.svat, kSlotTsprCal).Values[i] = static_cast<double>(i % 3);
        }
        s.write_file("start/dr.asc", "ncols 7\nnrows 5\nxllcorner 0\nyllcorner 0\ncellsize 10\n"
                                     "nodata_value -9999\n"
                                     "0.1 0.2 0.3 0.4 0.5 0.6 0.7\n0.1 0.2 0.3 0.4 0.5 0.6 0.7\n"
                                     "0.1 0.2 0.3 0.4 0.5 0.6 0.7\n0.1 0.2 0.3 0.4 0.5 0.6 0.7\n"
                                     "0.1 0.2 0.3 0.4 0.5 0.6 0.7\n");
        // Sharing is set before build, so the set-up itself is split over the threads.
        testing::share_on_threads(s.frame(), threads);
        s.build();
        std::vector<std::vector<double>> out;
        // The integer maps become doubles so they fit in the same table as the record values.
        const auto ints = [](const std::vector<int>& v) { return std::vector<double>(v.begin(), v.end()); };
        out.push_back(ints(s.damage.crop_cell_map));
        out.push_back(ints(s.damage.damage_layers.irow));
        out.push_back(ints(s.damage.damage_layers.icol));
        // Every record number is included, created or not.
        for (int r = 1; r <= kDamageRecordCount; ++r) out.push_back(s.record(r).Values);
        return out;
    };
    const auto one = set_up(1);
    ASSERT_EQ(one[0].size(), 21u);
    // The one-thread result is the reference; 2, 3 and 7 threads must match it exactly.
    for (int threads : {2, 3, 7}) EXPECT_EQ(set_up(threads), one) << threads << " threads";
}

// On one thread, and with the grids of a print time written at once on
// teams of two, three and seven, a band a row: the same files and log.
TEST(DamageOutput, StaticMapsAtSetUpThenNumberedGridsAndTheYearlyReset) {
    // The loop starts with one thread, so this reference log is set before any comparison uses it.
    std::string one_thread_log;
    for (const int threads : {1, 2, 3, 7}) {
        SCOPED_TRACE(threads);
        // Land-use and area outputs are requested, while soil type is not, so only two static maps
        // may appear.
        DamageSetUp s(std::string(kNecessary) +
                "MapStack ja\ndroogteschade ja\nuitv. dervingsfractie droogte out/dr.asc\n"
                "uitv. landgebruik out/lu\nuitv. areaal out/area\n");
        s.frame().state.files.map_stack_on = true;
        // Sending map-stack entries to the log makes the log comparison cover them too.
        s.frame().state.files.map_stack_unit = s.frame().state.files.log_unit;  // entries go to the log here
        setup_run_timers(s.frame(), true, true, std::string("OneMonth"));
        s.build();
        // Sharing is set after build, so only the writing of output is split over the threads.
        testing::share_on_threads(s.frame(), threads);
        s.frame().sharing.grid_bands.piece_bytes = 1;
        write_damage_results(s.frame(), s.grids, s.damage, 1, 1);
        // After the first call the print counter is -1, and the static maps are written.
        EXPECT_EQ(s.damage.print_counter, -1);
        const std::string head =
            "ncols        2\nnrows        2\nxllcorner    0.0\nyllcorner    0.0\ncellsize     10\nNODATA_value -9999\n";
        // Land use and area appear only at crop cells 1 and 4; cells 2 and 3 hold nodata.
        EXPECT_EQ(s.read_file("out/lu.asc"), head + "     1 -9999\n -9999     1\n");
        EXPECT_EQ(s.read_file("out/area.asc"), head + "      100.0000    -9999.0000\n    -9999.0000      400.0000\n");
        EXPECT_FALSE(s.exists("out/sl.asc"));
        // Once written, the static records no longer count as created.
        for (int r : {rec::landuse, rec::soil_type, rec::area}) EXPECT_FALSE(s.record(r).Created) << r;

        // Known values are set before the two monthly prints, so the numbered files have
        // predictable content.
        layer_in_slot(s.damage.damage_layers, rec::drought).Values = {0.25, 0.5};
        layer_in_slot(s.damage.damage_layers, rec::survival_state).Values = {0.5, 0.5};
        layer_in_slot(s.damage.damage_layers, rec::survival).Values = {0.5, 0.75};
        for (int print = 0; print < 2; ++print) {
            advance_timer(s.frame(), "TimSim", "OneMonth");
            write_damage_results(s.frame(), s.grids, s.damage, 1, 2);
        }
        // The two prints number their files _0000 and _0001 and leave the counter at 1.
        EXPECT_EQ(s.damage.print_counter, 1);
        for (const char* name : {"out/surv_0000.asc", "out/surv_0001.asc", "out/dr_0000.asc", "out/dr_0001.asc",
                                 "out/total_0001.asc", "out/tpot_0001.asc"}) {
            EXPECT_TRUE(s.exists(name)) << name;
        }
        EXPECT_EQ(s.read_file("out/dr_0001.asc"), head + "      0.250000  -9999.000000\n  -9999.000000      0.500000\n");
        // Potential transpiration was never computed here, so its crop cells hold 0.
        EXPECT_EQ(s.read_file("out/tpot_0001.asc"), head + "       0.000   -9999.000\n   -9999.000       0.000\n");
        // The four-digit index goes before the extension.
        EXPECT_EQ(damage_grid_file_name(s.frame(), "out/dr.asc", 1), "out/dr_0001.asc");

        // The yearly reset sets the survival state back to 1 and drought to 0, but keeps survival.
        reset_damage_results_yearly(s.damage, 1);
        EXPECT_EQ(s.record(rec::survival_state).Values, (std::vector<double>{1, 1}));
        EXPECT_EQ(s.record(rec::survival).Values, (std::vector<double>{0.5, 0.75}));
        EXPECT_EQ(s.record(rec::drought).Values, (std::vector<double>{0, 0}));
        if (threads == 1) one_thread_log = s.log_text();
        EXPECT_EQ(s.log_text(), one_thread_log);
    }
}

TEST(DamageOutput, DatedNamesWithoutTheIndex) {
    // This control has no MapStack line, and the transpiration name carries a <Date> placeholder.
    DamageSetUp s("uitv. overlevingsfractie out/surv\nuitv. dervingsfractie totaal out/total\n"
            "uitv. pot. verdamping out/tpot_<Date>\n");
    setup_run_timers(s.frame(), true, true, std::string("OneMonth"));
    s.build();
    write_damage_results(s.frame(), s.grids, s.damage, 1, 1);
    advance_timer(s.frame(), "TimSim", "OneMonth");  // 1 February: January was printed
    write_damage_results(s.frame(), s.grids, s.damage, 1, 2);
    // The date placeholder is replaced by the last day of the printed month, and no index is
    // added.
    EXPECT_TRUE(s.exists("out/tpot_20200131.asc"));
    EXPECT_TRUE(s.exists("out/surv.asc"));  // no placeholder: every print time writes it again
    // The two prints leave the print counter at 0.
    EXPECT_EQ(s.damage.print_counter, 0);
}

}  // namespace
}  // namespace kelvaro
