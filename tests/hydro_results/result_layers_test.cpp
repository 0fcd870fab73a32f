#include "hydro_results/result_layers.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/files.hpp"
#include "grids/grid_state.hpp"
#include "hydro_link/output_selection.hpp"
#include "hydro_results/hydro_results_state.hpp"
#include "hydro_results/period_accumulation.hpp"
#include "hydro_results/result_text.hpp"
#include "hydro_results/results_fixture.hpp"
#include "hydro_results/results_test_support.hpp"

namespace kelvaro {
namespace {

using namespace testing;

// Zone 3 is one cell of 250 m2 (cell 3), zone 7 two cells of 100 and 250 m2;
// the fourth cell of the raster is not selected.
HydroLinkState two_areas() {
    return make_svat_link({2, 2, 1000.0, 2000.0, 25.0, -9999.0}, {{1, 1, 100.0, 7}, {1, 2, 250.0, 7}, {2, 1, 250.0, 3}});
}

// The value rows of an ESRI ASCII grid (after its six header lines).
Lines grid_rows(const TestFrame& t, const std::string& name) {
    Lines lines = lines_of(t.read_file(name));
    return lines.size() > 6 ? Lines(lines.begin() + 6, lines.end()) : Lines{};
}

TEST(ResultLayers, LegendFileLinesAsTheyAreWritten) {
    TestFrame t;
    use_result_run(t, "DirLayers out\\\n");
    HydroLinkState link = two_areas();
    select_slot(link, 12, "m3.d-1", "m+MSL", "storage change 01", true);  // a name of 6 characters
    select_slot(link, kSlotHgw, "m+MSL", "m+MSL", "groundwater level", false);
    select_slot(link, kSlotPsgw, "m3.d-1", "a unit longer than 15", std::string(60, 'd'), true);
    GridState grids;
    ResultLayersWriter writer;
    write_model_results_layers(t.frame(), grids, link, writer, 1);
    const std::string expected = "* File created at     : 2026-12-14 09:05:07\n"
                                 "*\n"
                                 "* Info for area:\n"
                                 "* Number of gridcells :                   3 [-]\n"
                                 "* Area                :              0.0600 [ha]\n"
                                 "*\n"
                                 "* Period:\n"
                                 "* DateStart           : 2000-01-01 00:00\n"
                                 "* DateEnd             : 2002-01-01 00:00\n"
                                 "* DelTimPrn           : OneYear\n"
                                 "* FacDelTimPrn        : 01\n"
                                 "*\n"
                                 "* Legend to layers:\n"
                                 "* " + std::string(14, ' ') + "decS01" + std::string(10, ' ') + "m+MSL" +
                                 std::string(33, ' ') + "storage change 01\n" +
                                 "* " + std::string(16, ' ') + "Psgw" + "a unit longer t" + std::string(50, 'd') + "\n";
    EXPECT_EQ(t.read_file("out/meta_layers_svat.inf"), expected);
    EXPECT_TRUE(wrote_row(t.screen(), 22, " Process            : writing \"meta_layers_svat.inf\""));

    // Written once per run.
    std::remove("out/meta_layers_svat.inf");
    write_model_results_layers(t.frame(), grids, link, writer, 3);
    EXPECT_FALSE(t.exists("out/meta_layers_svat.inf"));
}

TEST(ResultLayers, NothingSelectedGivesTheLegendHeadOnlyAndNoPeriodLayer) {
    TestFrame t;
    use_result_run(t, "");
    HydroLinkState link = two_areas();
    t.frame().timers.print_factor = 2.0;
    GridState grids;
    ResultLayersWriter writer;
    write_model_results_layers(t.frame(), grids, link, writer, 1);
    t.frame().timers.tim_sim = 20010101.0;
    write_model_results_layers(t.frame(), grids, link, writer, 2);
    const Lines legend = lines_of(t.read_file("meta_layers_svat.inf"));
    ASSERT_EQ(legend.size(), 13u);
    EXPECT_EQ(legend[10], "* FacDelTimPrn        : 02");
    EXPECT_EQ(legend[12], "* Legend to layers:");
    EXPECT_FALSE(t.exists("Psgw_20000101-20010101.asc"));
}

TEST(ResultLayers, StaticLayersUnderTheirBareSlotNames) {
    TestFrame t;
    use_result_run(t, "DirLayers out\n");
    HydroLinkState link = two_areas();
    layer_in_slot(link.svat_layers, kSlotAreaAr).WriteOutput = true;
    create_layer(layer_in_slot(link.svat_layers, kSlotAreaGl), "soil surface elevation", "m+MSL", std::nullopt, "",
                 false, link.svat_layers);
    GridState grids;
    ResultLayersWriter writer;
    write_model_results_layers(t.frame(), grids, link, writer, 1);
    EXPECT_EQ(grid_rows(t, "out/area_ar.asc"), (Lines{"        100.00        250.00", "        250.00      -9999.00"}));
    EXPECT_FALSE(t.exists("out/area_gl.asc"));
    EXPECT_EQ(layer_in_slot(link.svat_layers, kSlotAreaAr).FileName, "out\\area_ar.asc");
}

// On one thread, and with the cells shared out and the grids of a print
// written at once on teams of two, three and seven, a band a row: the same
// files and log.
TEST(ResultLayers, PeriodLayersPerPrintPeriodInTheOutputUnitOfEachArea) {
    std::string one_thread_log;
    for (const int threads : {1, 2, 3, 7}) {
        SCOPED_TRACE(threads);
        TestFrame t;
        use_result_run(t, "DirLayers out\n");
        HydroLinkState link = two_areas();
        select_slot(link, kSlotPsgw, "m3.d-1", "mm", "sprinkling from groundwater", true);
        select_slot(link, kSlotPssw, "m3.d-1", "m3.d-1", "sprinkling from surface water", true);
        select_slot(link, kSlotHgw, "m+MSL", "m+MSL", "groundwater level", false);  // held, not written
        GridState grids;
        testing::share_on_threads(t.frame(), threads);
        t.frame().sharing.grid_bands.piece_bytes = 1;
        ResultLayersWriter writer;
        accumulate_period_layers(link, kSvatDomain, 1);
        write_model_results_layers(t.frame(), grids, link, writer, 1);

        // Both areas get the same volume: 0.5 m3 per day over 2000 (366 days).
        cell_values(link, kSlotPsgw) = {0.25, 0.25, 0.5};
        cell_values(link, kSlotPssw) = {0.25, 0.25, 0.5};
        for (int day = 0; day < 366; ++day) accumulate_period_layers(link, kSvatDomain, 2);
        t.frame().timers.tim_sim = 20010101.0;
        write_model_results_layers(t.frame(), grids, link, writer, 2);
        zero_domain_layer_values(link);
        // 183 m3 over 250 m2 is 732 mm; over 350 m2 it is 522.86 mm. Every cell of an area alike.
        EXPECT_EQ(grid_rows(t, "out/Psgw_20000101-20010101.asc"),
                  (Lines{"        522.86        522.86", "        732.00      -9999.00"}));
        // Back to a rate over the days of the period.
        EXPECT_EQ(grid_rows(t, "out/Pssw_20000101-20010101.asc"),
                  (Lines{"          0.50          0.50", "          0.50      -9999.00"}));
        EXPECT_FALSE(t.exists("out/Hgw_20000101-20010101.asc"));

        // The second period counts its own days (365) and its own updates only.
        cell_values(link, kSlotPssw) = {1.0, 1.0, 2.0};
        for (int day = 0; day < 365; ++day) accumulate_period_layers(link, kSvatDomain, 2);
        t.frame().timers.tim_sim = 20020101.0;
        write_model_results_layers(t.frame(), grids, link, writer, 2);
        EXPECT_EQ(grid_rows(t, "out/Pssw_20010101-20020101.asc"),
                  (Lines{"          2.00          2.00", "          2.00      -9999.00"}));
        EXPECT_EQ(writer.period_number, 1);
        EXPECT_EQ(t.frame().files.open_units().size(), 3u);  // the control file, the log and the error file
        if (threads == 1) one_thread_log = t.log_text();
        EXPECT_EQ(t.log_text(), one_thread_log);
    }
}

// The variables' grids are written at once, yet a unit without a conversion
// stops the run after the grids of the variables before it, as each grid
// written in turn did.
TEST(ResultLayers, AUnitWithoutAConversionStopsAfterTheGridsBeforeIt) {
    TestFrame t;
    use_result_run(t, "DirLayers out\n");
    HydroLinkState link = two_areas();
    select_slot(link, kSlotPsgw, "m3.d-1", "mm", "sprinkling from groundwater", true);
    select_slot(link, kSlotPssw, "m3.d-1", "furlong", "sprinkling from surface water", true);
    GridState grids;
    ResultLayersWriter writer;
    accumulate_period_layers(link, kSvatDomain, 1);
    write_model_results_layers(t.frame(), grids, link, writer, 1);
    accumulate_period_layers(link, kSvatDomain, 2);
    t.frame().timers.tim_sim = 20010101.0;
    t.expect_stop([&] { write_model_results_layers(t.frame(), grids, link, writer, 2); });
    EXPECT_NE(t.read_file("run.err").find("ERROR unable to convert unit of layer to unit: furlong"), std::string::npos)
        << t.read_file("run.err");
    EXPECT_EQ(grid_rows(t, "out/Psgw_20000101-20010101.asc"),
              (Lines{"          0.00          0.00", "          0.00      -9999.00"}));
    EXPECT_NE(t.log_text().find("(file: out/Psgw_20000101-20010101.asc)"), std::string::npos) << t.log_text();
    EXPECT_FALSE(t.exists("out/Pssw_20000101-20010101.asc"));
}

// The units of "Table Items" are checked at set-up, not at the first print
// time after all the days before it: a unit the period values cannot be
// converted to stops the run, naming its row; a domain without an output
// area converts nothing.
TEST(ResultLayers, AWrittenUnitWithoutAConversionStopsAtSetUpNamingItsRow) {
    const struct {
        const char* name;
        const char* hgw_unit;
        const char* psgw_unit;
        bool areas;
        const char* line1;  // empty when the run goes on
        const char* line2;
        const char* psgw_read_unit = "m3.d-1";  // the unit the results deliver
    } cases[] = {
        {"depth in m", "m-mv", "mm", true, "ERROR unable to convert unit of layer to unit: m-mv",
         "ERROR check item: sv_Hgw in Table Items"},
        {"depth in cm", "cm-mv", "mm", true, "ERROR unable to convert unit of layer to unit: cm-mv",
         "ERROR check item: sv_Hgw in Table Items"},
        {"unknown unit", "m+MSL", "furlong", true, "ERROR unable to convert unit of layer to unit: furlong",
         "ERROR check item: sv_Psgw in Table Items"},
        {"the first of two", "m-mv", "furlong", true, "ERROR unable to convert unit of layer to unit: m-mv",
         "ERROR check item: sv_Hgw in Table Items"},
        {"unknown delivered unit", "m+MSL", "mm", true, "ERROR unable to convert unit of layer from unit: furlong",
         "ERROR check item: sv_Psgw in Table Items", "furlong"},
        {"convertible units", "cm+MSL", "1d3.m3", true, "", ""},
        {"no output area", "m-mv", "furlong", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame t;
        use_result_run(t, "DirLayers out\n");
        HydroLinkState link = c.areas ? two_areas() : make_svat_link({2, 2, 1000.0, 2000.0, 25.0, -9999.0}, {});
        select_slot(link, kSlotHgw, "m+MSL", c.hgw_unit, "groundwater level", true);
        select_slot(link, kSlotPsgw, c.psgw_read_unit, c.psgw_unit, "sprinkling from groundwater", true);
        if (std::string(c.line1).empty()) {
            check_written_units(t.frame(), link);
            continue;
        }
        t.expect_stop([&] { check_written_units(t.frame(), link); });
        EXPECT_EQ(t.read_file("run.err"), std::string(c.line1) + "\n" + c.line2 + "\n");
    }
}

// The written grids open in GDAL with the grid's geometry and nodata (GDAL
// reads the ESRI ASCII grids; it has no reader for the IDF layout).
TEST(ResultLayers, GridsOpenWithGdal) {
    if (std::system("command -v gdalinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "gdalinfo is not installed";
    TestFrame t;
    use_result_run(t, "DirLayers out\n");
    HydroLinkState link = two_areas();
    select_slot(link, kSlotPsgw, "m3.d-1", "mm", "sprinkling from groundwater", true);
    layer_in_slot(link.svat_layers, kSlotAreaAr).WriteOutput = true;
    GridState grids;
    ResultLayersWriter writer;
    accumulate_period_layers(link, kSvatDomain, 1);
    write_model_results_layers(t.frame(), grids, link, writer, 1);
    cell_values(link, kSlotPsgw) = {0.25, 0.25, 0.5};
    accumulate_period_layers(link, kSvatDomain, 2);
    t.frame().timers.tim_sim = 20010101.0;
    write_model_results_layers(t.frame(), grids, link, writer, 2);
    const struct {
        const char* file;
        const char* minimum;
        const char* maximum;
    } grids_written[] = {{"out/area_ar.asc", "Minimum=100.000, Maximum=250.000", "STATISTICS_VALID_PERCENT=75"},
                         {"out/Psgw_20000101-20010101.asc", "Minimum=1.430, Maximum=2.000", "STATISTICS_VALID_PERCENT=75"}};
    for (const auto& g : grids_written) {
        SCOPED_TRACE(g.file);
        ASSERT_TRUE(t.exists(g.file));
        const std::string command = std::string("gdalinfo -stats ") + g.file + " > gdal.txt 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << t.read_file("gdal.txt");
        const std::string info = t.read_file("gdal.txt");
        EXPECT_NE(info.find("Size is 2, 2"), std::string::npos) << info;
        EXPECT_NE(info.find("Origin = (1000.000000000000000,2050.000000000000000)"), std::string::npos) << info;
        EXPECT_NE(info.find("Pixel Size = (25.000000000000000,-25.000000000000000)"), std::string::npos) << info;
        EXPECT_NE(info.find("NoData Value=-9999"), std::string::npos) << info;
        EXPECT_NE(info.find(g.minimum), std::string::npos) << info;
        EXPECT_NE(info.find(g.maximum), std::string::npos) << info;
        EXPECT_NE(info.find("STATISTICS_VALID_PERCENT=75"), std::string::npos) << info;
    }
}

}  // namespace
}  // namespace kelvaro
