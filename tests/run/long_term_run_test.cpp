// Whole runs with the long-term evaluation: its grids and tables are written
// once, at the first year end; later year ends only count the years.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "evaluation/doka_test_support.hpp"
#include "run/main_program.hpp"
#include "support/link_fixture.hpp"
#include "support/test_run.hpp"

namespace kelvaro {
namespace {

using testing::Lines;
using testing::lines_of;
using testing::TestRun;

const char* const kOutputItems =
    "uitv. gem. dervingsfractie droogte = out/lt_drought\nuitv. gem. dervingsfractie wateroverlast = out/lt_wet\n"
    "uitv. gem. dervingsfractie totaal = out/lt_total\nuitv. waarschuwing DOKA = out/lt_warning\n"
    "uitv. gem. dervingsfractie tabel = out/lt_damage\n"
    "uitv. gem. act. gewasopbrengst = out/lt_yield\nuitv. gem. gewaswaarde tabel = out/lt_value\n";

const char* const kOutputs[] = {"out/lt_drought.asc", "out/lt_wet.asc",   "out/lt_total.asc", "out/lt_warning.asc",
                                "out/lt_damage.out",  "out/lt_yield.asc", "out/lt_value.out"};

const char* const kDamageHeader = "     Gewas         Areaal        droogte  wateroverlast         totaal";

// The damage table of potatoes alone: its head, then `blocks`.
Lines damage_table(const Lines& blocks) {
    Lines lines{"DOKA gewassen: ", "-  3: aardappelen", "", std::string(44, '-'),
                "KELVARO langjarig gemiddelde dervingsfractie", std::string(44, '-')};
    lines.insert(lines.end(), blocks.begin(), blocks.end());
    return lines;
}

using Found = std::map<std::string, std::string>;  // file -> its text

// The long-term outputs as found at every year end (before its work) and
// after the run. Each look takes the files away, so a file found at a later
// look was written again in between.
struct OutputWatch {
    std::vector<Found> looks;

    void attach(TestRun& t) {
        t.run().schedule.on_event = [this, &t](ScheduleEvent e, int) {
            if (e == ScheduleEvent::year_end) look(t);
        };
    }
    void look(TestRun& t) {
        Found found;
        for (const char* name : kOutputs) {
            if (!t.exists(name)) continue;
            found[name] = t.read_file(name);
            std::filesystem::remove(t.dir() + "/" + name);
        }
        looks.push_back(found);
    }
    // The outputs of the first year end, found before the second.
    const Found& first_year_end() const { return looks.at(1); }
    Lines lines(const std::string& name) const {
        const auto it = first_year_end().find(name);
        return it == first_year_end().end() ? Lines{} : lines_of(it->second);
    }
    // The value rows of a written grid (after its six header lines).
    Lines grid_rows(const std::string& name) const {
        const Lines l = lines(name);
        return l.size() > 6 ? Lines(l.begin() + 6, l.end()) : Lines{};
    }
};

void expect_written_once(TestRun& t, OutputWatch& watch) {
    watch.look(t);
    ASSERT_EQ(watch.looks.size(), 3u) << "two year ends and the end of the run";
    EXPECT_TRUE(watch.looks[0].empty()) << "written before the first year end";
    for (const char* name : kOutputs) EXPECT_EQ(watch.looks[1].count(name), 1u) << name;
    EXPECT_TRUE(watch.looks[2].empty()) << "written again at the second year end";
}

void expect_long_term_retired(TestRun& t) {
    EXPECT_EQ(t.run().evaluation.year_counter, 1);
    EXPECT_FALSE(t.run().frame.state.evaluation.module_d);
    EXPECT_FALSE(t.run().frame.state.evaluation.module_e);
    for (const Layer& layer : t.run().evaluation_cells.long_term_layers.layers) EXPECT_FALSE(layer.Created);
}

// Runs "run1" to its end under `watch`: the outputs are written once, at the
// first year end, and the long-term evaluation retires after it.
void run_two_years(TestRun& t, OutputWatch& watch) {
    watch.attach(t);
    ASSERT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "run1"}); }), "End of program")
        << t.read_file("run1.err");
    expect_written_once(t, watch);
    expect_long_term_retired(t);
}

std::string grid(const std::string& rows) {
    return "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n" + rows;
}

// The DOKA plane of 14 rows and 5 columns: GLG g cm lies on row 15 - g, GHG h
// cm on column h + 1. The wet table holds 10 % per column, the drought table
// 4 % per row, so each cell's fractions tell where it was looked up.
void write_doka_set(TestRun& t) {
    testing::write_identity_index_grids(t, "doka");
    testing::write_doka_table(t, "doka", 3, 12, 1, [](int, int c) { return 10.0 * c; });
    testing::write_doka_table(t, "doka", 3, 12, 2, [](int r, int) { return 4.0 * r; });
}

// Potatoes (DOKA crop 3) on DOKA soil 12, three cells of 1 ha in districts 7,
// 7 and 3; the fourth cell lies in no district.
//   cell   GLG  GHG    row col  W    D                        total
//   (1,1)  10   0.02 m  5   3   0.3  0.20                     0.2 + 0.8 * 0.3 = 0.44
//   (1,2)  10   0.02 m  5   3   0.3  0.20 sprinkled: 0.04     0.04 + 0.96 * 0.3 = 0.328
//   (2,1)   8   0.60 m  7   4!  0.4  0.28                     0.28 + 0.72 * 0.4 = 0.568
// GHG 60 cm lies beyond the plane: column ncols - 1 = 4 and a warning.
void write_potato_run(TestRun& t) {
    t.write_file("zones.asc", grid("7 7\n3 -9999\n"));
    t.write_file("crops.asc", grid("3 3\n3 3\n"));
    t.write_file("soils.asc", grid("12 12\n12 12\n"));
    t.write_file("glg.asc", grid("10 10\n8 10\n"));
    t.write_file("ghg.asc", grid("0.02 0.02\n0.6 0.02\n"));
    t.write_file("type.asc", grid("0 2\n0 0\n"));
    write_doka_set(t);
    t.write_file("run1.inp", std::string("KELVARO main ja\nKELVARO rekenmodules de\nTimStart 20190101\n"
                                         "TimEnd 20201231\nPauseError No\n"
                                         "Zonal = zones\nDOKAgewassen = crops\nDOKAbodemtype = soils\n"
                                         "GLGcm = glg\nGHG = ghg\nberegeningstype = type\ndir DOKA = doka/\n") +
                                 kOutputItems);
}

TEST(LongTermRun, TwoYearsWrittenOnceAtTheFirstYearEnd) {
    TestRun t;
    write_potato_run(t);
    OutputWatch watch;
    ASSERT_NO_FATAL_FAILURE(run_two_years(t, watch));

    EXPECT_EQ(watch.grid_rows("out/lt_wet.asc"), (Lines{"       0.300       0.300", "       0.400   -9999.000"}));
    EXPECT_EQ(watch.grid_rows("out/lt_drought.asc"), (Lines{"       0.200       0.040", "       0.280   -9999.000"}));
    EXPECT_EQ(watch.grid_rows("out/lt_total.asc"), (Lines{"       0.440       0.328", "       0.568   -9999.000"}));
    EXPECT_EQ(watch.grid_rows("out/lt_warning.asc"), (Lines{"     0     0", "     1 -9999"}));
    // DOKA crop 3's long-term potential yield 43818, times 1 - total.
    EXPECT_EQ(watch.grid_rows("out/lt_yield.asc"), (Lines{"     24538.1     29445.7", "     18929.4     -9999.0"}));

    // Area-weighted means: all districts (3 ha), district 3 (cell (2,1)) and
    // district 7 (cells (1,1) and (1,2)).
    EXPECT_EQ(watch.lines("out/lt_damage.out"),
              damage_table({"", "Totaal", kDamageHeader,
                            "         3            3.0           0.17           0.33           0.45", "",
                            "District:          3", kDamageHeader,
                            "         3            1.0           0.28           0.40           0.57", "",
                            "District:          7", kDamageHeader,
                            "         3            2.0           0.12           0.30           0.38"}));
    // Price 0.144 times the mean potential yield 43818 and the mean actual
    // yield (24538.08 + 29445.696 + 18929.376) / 3 = 24304.384.
    EXPECT_EQ(watch.lines("out/lt_value.out").back(),
              "         3       0.144        3.00     6309.79     3499.83     2809.96");
}

// The maps of the long-term evaluation are inputs of the run, read at the
// first year end: one of another geometry than the zone map (cells of 50 m
// on one of 100 m) stops the run before its first day, naming the map.
TEST(LongTermRun, AnInputMapOfAnotherGeometryStopsTheRunBeforeItsFirstDay) {
    const testing::MapAtFault cases[] = {
        {"the GLG in cm", "", "", "glg.asc"},
        {"the GHG in m", "", "", "ghg.asc"},
        {"the GHG in cm", "GHG = ghg\n", "GHGcm = ghg_cm\n", "ghg_cm.asc"},
        {"the DOKA soils", "", "", "soils.asc"},
        {"the soil units", "DOKAbodemtype = soils\n", "bodemtype = units\n", "units.asc"},
        {"the type of sprinkling", "", "", "type.asc"},
        {"the reduction by sprinkling given as a map", "dir DOKA", "beregeningsreductie = reduction\ndir DOKA",
         "reduction.asc"},
        {"the long-term potential yield", "dir DOKA", "gem. pot. gewasopbrengst = potential\ndir DOKA",
         "potential.asc"},
        {"the total damage of module e alone", "rekenmodules de", "rekenmodules e\ngem. dervingsfractie totaal = total",
         "total.asc"},
        {"the area", "dir DOKA", "areaal = area.asc\ndir DOKA", "area.asc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRun t;
        write_potato_run(t);
        if (*c.from != '\0') testing::replace_in_file(t, "run1.inp", c.from, c.to);
        t.write_file(c.map, "ncols 4\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 50\nNODATA_value -9999\n"
                            "1 1 1 1\n1 1 1 1\n1 1 1 1\n1 1 1 1\n");
        testing::expect_geometry_stop_before_the_first_day(t, c.map);
    }
}

// Both models over the generated link of two years (zones 7 3 0 5 / 7 nodata
// 12 5): the per-step model runs every day, the evaluation runs modules d and
// e at the first year end only, on the cells (1,1), (1,2), (2,1) and (2,3).
//   cell   GLG  GHG  row col  W    D     total
//   (1,1)  10    2    5   3   0.3  0.20  0.44
//   (1,2)  10    0    5   1   0.1  0.20  0.2 + 0.8 * 0.1 = 0.28
//   (2,1)   8   60    7   4!  0.4  0.28  0.568
//   (2,3)  10    1    5   2   0.2  0.20  0.2 + 0.8 * 0.2 = 0.36
TEST(LongTermRun, BothModelsTwoYears) {
    TestRun t;
    testing::LinkFixture link;
    link.steps = 731;
    link.write(t);
    // The crop map leaves out the cells the link has no output for.
    const std::string zone_grid =
        "ncols 4\nnrows 2\nxllcorner 0.0\nyllcorner 0.0\ncellsize 25.0\nNODATA_value -9999\n";
    t.write_file("crops.asc", zone_grid + "3 3 3 -9999\n3 3 3 -9999\n");
    t.write_file("soils.asc", zone_grid + "12 12 12 12\n12 12 12 12\n");
    t.write_file("glg.asc", zone_grid + "10 10 10 10\n8 10 10 10\n");
    t.write_file("ghg.asc", zone_grid + "2 0 2 2\n60 2 1 2\n");
    write_doka_set(t);
    t.write_file("run1.inp",
                 std::string("PauseError No\nKELVARO preprocessor ja\nKELVARO main ja\nKELVARO rekenmodules de\n"
                             "TimStart 20050101\nTimEnd 20061231\n") +
                     testing::LinkFixture::control_items() +
                     "uitv. beregeningstype 0\nuitv. areaal out/area\n"
                     "DOKAgewassen = crops\nDOKAbodemtype = soils\nGLGcm = glg\nGHGcm = ghg\ndir DOKA = doka\\\n" +
                     kOutputItems);
    OutputWatch watch;
    ASSERT_NO_FATAL_FAILURE(run_two_years(t, watch));
    EXPECT_EQ(watch.grid_rows("out/lt_wet.asc"), (Lines{"       0.300       0.100   -9999.000   -9999.000",
                                                         "       0.400   -9999.000       0.200   -9999.000"}));
    EXPECT_EQ(watch.grid_rows("out/lt_total.asc"), (Lines{"       0.440       0.280   -9999.000   -9999.000",
                                                           "       0.568   -9999.000       0.360   -9999.000"}));
    EXPECT_EQ(watch.grid_rows("out/lt_warning.asc"), (Lines{"     0     0 -9999 -9999", "     1 -9999     0 -9999"}));
    // Weighted by the link's areas: district 7 (400 and 50 m2), 3 (200), 12
    // (80); all districts: drought (0.2 * 680 + 0.28 * 50) / 730 = 0.205,
    // wet (120 + 20 + 20 + 16) / 730 = 0.241, total (176 + 56 + 28.4 + 28.8) / 730 = 0.396.
    EXPECT_EQ(watch.lines("out/lt_damage.out"),
              damage_table({"", "Totaal", kDamageHeader,
                            "         3            0.1           0.21           0.24           0.40", "",
                            "District:          3", kDamageHeader,
                            "         3            0.0           0.20           0.10           0.28", "",
                            "District:          7", kDamageHeader,
                            "         3            0.0           0.21           0.31           0.45", "",
                            "District:         12", kDamageHeader,
                            "         3            0.0           0.20           0.20           0.36"}));
}

}  // namespace
}  // namespace kelvaro
