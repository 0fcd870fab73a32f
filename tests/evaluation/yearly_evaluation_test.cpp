// The yearly evaluation's entry: the year counter, the shared maps of the
// two cell sets read once, and the modules in their order.
#include "evaluation/yearly_evaluation.hpp"

#include <gtest/gtest.h>

#include "crop_damage/crop_tables.hpp"
#include "crop_damage/damage_output.hpp"
#include "evaluation/doka_test_support.hpp"
#include "evaluation/evaluation_state.hpp"
#include "evaluation/evaluation_test_support.hpp"
#include "evaluation/yearly_files.hpp"
#include "grids/grid_state.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::make_cell_set;
using testing::row_grid;
using testing::TestFrame;
namespace s = evaluation_slot;
namespace l = long_term_slot;

// Test fixture for the yearly driver: three cells in one row, with nine-digit and small zone
// codes, land-use classes with a fraction, one land-use class (99) that the crop tables never map,
// and a soil (500) that gets no DOKA soil. Each test's own items follow "Zonal = zones" in the
// control file, so a test switches on only the maps it names.
struct DriverRun : TestFrame {
    GridState grids;
    CropTables crop_tables;
    // Both cell sets start with three cells and the full slot count of their kind; the driver
    // fills or frees slots in place, and the tests read them back through layer_in_slot.
    GridDefinition evaluation = make_cell_set(3, kEvaluationSlotCount);
    GridDefinition long_term = make_cell_set(3, kLongTermSlotCount);
    EvaluationState state;

    explicit DriverRun(const std::string& items) {
        write_file("zones.asc", row_grid({987654321, 5, 123456789}));
        write_file("landuse.asc", row_grid({7.9, 1, 99}));
        write_file("crops.asc", row_grid({1, 2, 3}));
        write_file("soils.asc", row_grid({2, 1, 500}));
        use_control_file("Zonal = zones\n" + items);
        open_run_files();
        // Land-use class 7 maps to crop 3 and class 1 to crop 1, so the grid values 7.9, 1 and 99
        // become 3, 1 and kNoCrop in the crop slot.
        crop_tables.set_landuse_crop(7, 3);
        crop_tables.set_landuse_crop(1, 1);
        crop_tables.set_landuse_doka_crop(7, 13);
        crop_tables.create_soil_translation(2);
        crop_tables.set_doka_soil(1, 10);
        crop_tables.set_doka_soil(2, 20);
    }
    // The simulated time must be set before the read, because the driver takes the year from
    // timers.tim_sim: a year end at 20060101 reports the year 2005, as the table heading in
    // NineDigitDistrictCodes shows.
    void year_end(double tim_sim) {
        frame().timers.tim_sim = tim_sim;
        read_yearly_input_maps(frame(), grids, crop_tables, evaluation, long_term, state, 0);
    }
    // Returns the slot's values by value, so a later year end cannot change what a test has
    // already captured.
    std::vector<double> values(const GridDefinition& set, int slot) { return layer_in_slot(set, slot).Values; }
};

// Each call to read_yearly_input_maps counts a year: the first leaves year_counter at 0 and the
// second sets it to 1, even though no module reads or creates a map.
TEST(YearlyEvaluation, WithoutModulesOnlyTheYearCounterMoves) {
    DriverRun t("");
    t.year_end(20060101.0);
    EXPECT_EQ(t.state.year_counter, 0);
    t.year_end(20070101.0);
    EXPECT_EQ(t.state.year_counter, 1);
    EXPECT_FALSE(layer_in_slot(t.evaluation, s::district).Created);
    EXPECT_FALSE(layer_in_slot(t.evaluation, s::crop).Created);
}

// With module c on, the first year end reads the zone grid into the district slot and turns land
// use into crops, and the land-use slot is not left created afterwards.
TEST(YearlyEvaluation, SharedMapsReadOnceWithLandUseTranslatedAndTheCellSizeAsArea) {
    DriverRun t("landgebruik = landuse\npot. gewasopbrengst = yield.asc\nact. gewasopbrengst = yield.asc\n"
                "uitv. pot. gewaswaarde = pv\nuitv. act. gewaswaarde = av\n");
    t.write_file("yield.asc", row_grid({1, 1, 1}));
    t.frame().state.evaluation.module_c = true;
    t.year_end(20060101.0);
    EXPECT_EQ(t.values(t.evaluation, s::district), (std::vector<double>{987654321, 5, 123456789}));
    // 7.9 is class 7 (crop 3); class 99 has no translation.
    EXPECT_EQ(t.values(t.evaluation, s::crop), (std::vector<double>{3, 1, kNoCrop}));
    EXPECT_FALSE(layer_in_slot(t.evaluation, s::landuse).Created);
    // Every cell gets 10000 as its area; the test name ties this value to the cell size.
    EXPECT_EQ(t.values(t.evaluation, s::area), (std::vector<double>{10000, 10000, 10000}));

    // A later year reads none of them again, even when the files changed.
    t.write_file("zones.asc", row_grid({1, 1, 1}));
    t.write_file("landuse.asc", row_grid({1, 1, 1}));
    // The counter still moves to 1 while the shared slots keep the first year's values.
    t.year_end(20070101.0);
    EXPECT_EQ(t.state.year_counter, 1);
    EXPECT_EQ(t.values(t.evaluation, s::district), (std::vector<double>{987654321, 5, 123456789}));
    EXPECT_EQ(t.values(t.evaluation, s::crop), (std::vector<double>{3, 1, kNoCrop}));
}

// With module d on, the long-term maps are read at the first year end and used once: afterwards
// modules d and e are off and every long-term slot is freed, and the later year end only moves the
// counter.
TEST(YearlyEvaluation, LongTermSetReadOnceThenRetired) {
    DriverRun t("DOKAgewassen = crops\nbodemtype = soils\nareaal = zones\n"
                "GLGcm = depth\nGHGcm = depth\nberegeningstype = 0\ndir DOKA = doka\n"
                "uitv. gem. dervingsfractie droogte = d\nuitv. gem. dervingsfractie wateroverlast = w\n"
                "uitv. gem. dervingsfractie totaal = t\nuitv. waarschuwing DOKA = x\n");
    t.write_file("depth.asc", row_grid({10, 10, 10}));
    // The DOKA directory named by "dir DOKA = doka" gets identity index grids and one set of
    // tables for each of the two pairs given here.
    testing::write_identity_index_grids(t, "doka");
    testing::write_doka_tables(t, "doka", 1, 20);
    testing::write_doka_tables(t, "doka", 2, 10);
    auto& on = t.frame().state.evaluation;
    on.module_d = true;
    GridDefinition& lt = t.long_term;
    t.year_end(20060101.0);
    EXPECT_FALSE(on.module_d);
    EXPECT_FALSE(on.module_e);
    // Long-term slots are numbered from 1 to kLongTermSlotCount inclusive; the streamed slot
    // number shows which one stayed created.
    for (int slot = 1; slot <= kLongTermSlotCount; ++slot) EXPECT_FALSE(layer_in_slot(lt, slot).Created) << slot;
    EXPECT_EQ(lt.ncell, 2);  // the set keeps its cells but the one without a DOKA soil
    t.year_end(20070101.0);
    EXPECT_EQ(t.state.year_counter, 1);
}

// A slot the evaluation frees passes its storage to the next slot it
// creates or reads, so a year end touches fresh memory only for the slots
// it holds at once; what the freed slots keep goes back at the end.
TEST(YearlyEvaluation, FreedSlotsPassTheirStorageOn) {
    DriverRun t("");
    GridDefinition& set = t.evaluation;
    create_slot(t.frame(), set, s::landuse, "landuse", "-", "", false);
    // The raw pointer identifies the buffer, so the later checks can see it move from slot to slot
    // without a new allocation.
    const double* storage = layer_in_slot(set, s::landuse).Values.data();
    free_slots(set, {s::landuse});
    EXPECT_FALSE(layer_in_slot(set, s::landuse).Created);
    EXPECT_TRUE(layer_in_slot(set, s::landuse).Values.empty());

    create_slot(t.frame(), set, s::crop, "crop", "-", "", false);
    // The crop slot reuses the freed land-use buffer, and its values start at zero rather than
    // keeping what land use left in it.
    EXPECT_EQ(layer_in_slot(set, s::crop).Values.data(), storage);
    EXPECT_EQ(t.values(set, s::crop), (std::vector<double>{0, 0, 0}));
    free_slots(set, {s::crop});
    // Reading a map takes the spare buffer as well: the district slot gets the same storage,
    // filled with the zone grid's values.
    read_slot_map(t.frame(), t.grids, set, s::district, "zones.asc", "district identifier", "-");
    EXPECT_EQ(layer_in_slot(set, s::district).Values.data(), storage);
    EXPECT_EQ(t.values(set, s::district), (std::vector<double>{987654321, 5, 123456789}));

    free_slots(set, {s::district});
    // Once every slot is freed, release_spare_storage leaves no layer with any capacity, so no
    // buffer outlives the year end.
    release_spare_storage(set);
    for (const Layer& layer : set.layers) EXPECT_EQ(layer.Values.capacity(), 0u);
}

TEST(YearlyEvaluation, YearlyGridNamesByYearCounterAndDate) {
    TestFrame t;
    t.use_control_file("*\n");
    // The date in a name is the day before tim_sim, so 20060101 gives 20051231, the year that just
    // ended.
    t.frame().timers.tim_sim = 20060101.0;
    // | MapStack | base                 | year counter | name                     |
    // | off      | cost<Date>           | 0            | cost20051231.asc         |
    // | off      | cost                 | 3            | cost.asc (same each year) |
    // | on       | cost                 | 0            | cost_0000.asc            |
    // | on       | out/cost.asc         | 1            | out/cost_0001.asc        |
    EXPECT_EQ(damage_grid_file_name(t.frame(), "cost<Date>", 0), "cost20051231.asc");
    EXPECT_EQ(damage_grid_file_name(t.frame(), "cost", 3), "cost.asc");
    t.frame().state.files.map_stack_on = true;
    EXPECT_EQ(damage_grid_file_name(t.frame(), "cost", 0), "cost_0000.asc");
    EXPECT_EQ(damage_grid_file_name(t.frame(), "out/cost.asc", 1), "out/cost_0001.asc");
    // With idf output the extension follows the format while the four-digit counter stays; "Tpot"
    // follows the same rule as "cost".
    t.frame().state.output_format = GridFormat::idf;
    EXPECT_EQ(damage_grid_file_name(t.frame(), "cost", 11), "cost_0011.idf");
    EXPECT_EQ(damage_grid_file_name(t.frame(), "Tpot", 11), "Tpot_0011.idf");
    // yearly_table_file_name adds ".out" unless the name already ends in lowercase ".out":
    // "tabel.OUT" becomes "tabel.OUT.out", so the test of the ending is case-sensitive.
    EXPECT_EQ(yearly_table_file_name("tabel"), "tabel.out");
    EXPECT_EQ(yearly_table_file_name("tabel.out"), "tabel.out");
    EXPECT_EQ(yearly_table_file_name("tabel.OUT"), "tabel.OUT.out");
}

}  // namespace
}  // namespace kelvaro

namespace kelvaro {
namespace {

// The designators of the yearly grids are checked when the evaluation is set
// up, for the modules that are on and the grids they write in ESRI ASCII.
TEST(YearlyEvaluation, FormatItemsCheckedAtSetUp) {
    const std::string stop = "An error occurred - program stopped";
    const std::string not_written = " is neither an f nor an i designator: the grids of ";
    // Each case gives the control items, the letters of the modules switched on and the output
    // format; at most one of err and warning is non-empty, and both empty means check_format_items
    // must stay silent.
    const struct {
        const char* items;
        const char* modules;
        const char* output_format;
        std::string err;      // the error file of a stop
        std::string warning;  // the log line otherwise
    } cases[] = {
        {"Format kosten f3.3\n", "a", "ascii",
         "ERROR format designator f3.3 cannot be written\nERROR check item: Format kosten in controlfile\n", ""},
        {"Format opbrengst F12.-1\n", "b", "ascii",
         "ERROR format designator F12.-1 cannot be written\nERROR check item: Format opbrengst in controlfile\n", ""},
        {"Format waarde i0\n", "c", "ascii",
         "ERROR format designator i0 cannot be written\nERROR check item: Format waarde in controlfile\n", ""},
        {"Format schade f9.9\n", "d", "ascii",
         "ERROR format designator f9.9 cannot be written\nERROR check item: Format schade in controlfile\n", ""},
        {"Format opbrengst f3.3\nuitv. gem. act. gewasopbrengst lt\n", "e", "ascii",
         "ERROR format designator f3.3 cannot be written\nERROR check item: Format opbrengst in controlfile\n", ""},
        // No grid of this run takes the designator.
        {"Format kosten f3.3\n", "bcde", "ascii", "", ""},
        {"Format opbrengst f3.3\n", "e", "ascii", "", ""},
        {"Format kosten f3.3\nFormat schade x\n", "ad", "idf", "", ""},
        {"Format kosten F14.2\nFormat opbrengst i6\nFormat waarde f6.0\nFormat schade f1.0\n", "abcde", "ascii", "",
         ""},
        // Another letter writes no grid, as one line says.
        {"Format kosten e12.4\n", "a", "ascii", "",
         "WARNING Format kosten e12.4" + not_written +
             "uitv. arbeidskosten, uitv. energiekosten, uitv. heffingen and uitv. vaste kosten are not written"},
        {"Format opbrengst 12.3\nuitv. gem. act. gewasopbrengst lt\n", "be", "ascii", "",
         "WARNING Format opbrengst 12.3" + not_written +
             "uitv. pot. gewasopbrengst, uitv. act. gewasopbrengst and uitv. gem. act. gewasopbrengst are not written"},
        {"Format waarde G12\n", "c", "ascii", "",
         "WARNING Format waarde G12" + not_written + "uitv. act. gewaswaarde and uitv. pot. gewaswaarde are not written"},
    };
    // By these cases, f3.3, f9.9, F12.-1 and i0 stop the run while f1.0, f6.0, F14.2 and i6 pass;
    // a designator is checked only when a module that is on writes a grid it formats, and with idf
    // output none is checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.items) + c.modules);
        TestFrame t;
        // "PauseError No" comes first in every control file, ahead of the case's items.
        t.use_control_file(std::string("PauseError No\n") + c.items);
        t.open_run_files();
        t.frame().state.output_format = grid_format_named(c.output_format);
        EvaluationSwitches& on = t.frame().state.evaluation;
        const std::string modules = c.modules;
        // Each letter present in the modules string switches on the module of that letter; a
        // missing letter leaves it off.
        on.module_a = modules.find('a') != std::string::npos;
        on.module_b = modules.find('b') != std::string::npos;
        on.module_c = modules.find('c') != std::string::npos;
        on.module_d = modules.find('d') != std::string::npos;
        on.module_e = modules.find('e') != std::string::npos;
        // A stop case must end in the stop message and leave a run.err of two lines: the
        // designator that cannot be written and the control-file item to check.
        if (!c.err.empty()) {
            EXPECT_EQ(t.expect_stop([&] { check_format_items(t.frame()); }), stop);
            EXPECT_EQ(t.read_file("run.err"), c.err);
            continue;
        }
        // Only log lines added after this count are compared, so whatever opening the run files
        // wrote does not matter.
        const std::size_t lines_before = testing::lines_of(t.log_text()).size();
        check_format_items(t.frame());
        const testing::Lines log = testing::lines_of(t.log_text());
        EXPECT_EQ(testing::Lines(log.begin() + static_cast<std::ptrdiff_t>(lines_before), log.end()),
                  c.warning.empty() ? testing::Lines{} : testing::Lines{c.warning});
    }
}

// With module a on and beregeningstype 1, the yearly table lists every crop, then each district in
// ascending code order (5, 123456789, 987654321), each code printed whole in a ten-character
// field.
TEST(YearlyEvaluation, NineDigitDistrictCodes) {
    DriverRun t("KELVAROgewassen = crops\nberegeningstype = 1\noppw.beregening = sw.asc\n"
                "gw.beregening = sw.asc\nuitv. arbeidskosten = l\nuitv. energiekosten = e\nuitv. heffingen = h\n"
                "uitv. vaste kosten = f\nuitv. beregeningsgiften tabel = amounts\n");
    t.write_file("sw.asc", row_grid({10, 20, 30}));
    t.frame().state.evaluation.module_a = true;
    t.year_end(20060101.0);
    const std::string header =
        "     Gewas         Areaal   Areaal oppw.     Areaal gw.   Bereg. oppw.     Bereg. gw.";
    // In each Totaal row the areas add up (3.0 for three cells) while the surface-water amount is
    // 20.0, the mean of 10, 20 and 30 over three equal areas, not their sum.
    EXPECT_EQ(t.read_file("amounts.out"),
              "-------------------------------\nKELVARO beregeningsgiften: 2005\n-------------------------------\n"
              "\nTotaal\n" + header + "\n"
              "         1            1.0            1.0            0.0           10.0            0.0\n"
              "         2            1.0            1.0            0.0           20.0            0.0\n"
              "         3            1.0            1.0            0.0           30.0            0.0\n"
              "    Totaal            3.0            3.0            0.0           20.0            0.0\n"
              "\nDistrict:          5\n" + header + "\n"
              "         2            1.0            1.0            0.0           20.0            0.0\n"
              "    Totaal            1.0            1.0            0.0           20.0            0.0\n"
              "\nDistrict:  123456789\n" + header + "\n"
              "         3            1.0            1.0            0.0           30.0            0.0\n"
              "    Totaal            1.0            1.0            0.0           30.0            0.0\n"
              "\nDistrict:  987654321\n" + header + "\n"
              "         1            1.0            1.0            0.0           10.0            0.0\n"
              "    Totaal            1.0            1.0            0.0           10.0            0.0\n");
    // Three districts, three crops: the tables hold a handful of elements.
    EXPECT_LE(t.state.aggregation.evaluation_index.element_count(), 3 + 3 + 3 + 1);
}

}  // namespace
}  // namespace kelvaro
