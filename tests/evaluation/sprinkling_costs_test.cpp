// Sprinkling costs: the cost formulas in their grouping, the maps and numbers
// that give the rates, the yearly grids and the two district tables.
#include "evaluation/sprinkling_costs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "evaluation/evaluation_state.hpp"
#include "evaluation/evaluation_test_support.hpp"
#include "evaluation/yearly_files.hpp"
#include "grids/grid_state.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::fill_slot;
using testing::last_line;
using testing::make_cell_set;
using testing::row_grid;
using testing::TestFrame;
namespace s = evaluation_slot;

// Rates of one water source from the default constants. Labour, energy and interest are shared,
// the other four are picked by source, and the brace order has to follow the field order of
// SprinklingRates.
SprinklingRates default_rates(bool surface) {
    const CropYieldConstants c = default_crop_yield_constants();
    return {c.labour_rate,
            c.energy_rate,
            surface ? c.levy_surface_water : c.levy_groundwater,
            surface ? c.investment_surface_water : c.investment_groundwater,
            surface ? c.write_off_surface_water : c.write_off_groundwater,
            surface ? c.maintenance_surface_water : c.maintenance_groundwater,
            c.interest_rate};
}

TEST(SprinklingCosts, FormulasInTheirGrouping) {
    // 4 % over 10 years: 0.04 x 1.04^10 / (1.04^10 - 1).
    const double growth = std::pow(1.04, 10.0);
    // Annuity of 4 % over 10 years: 0.04 × 1.4802 / 0.4802 ≈ 0.12329 of the investment per year.
    const double F = 0.04 * growth / (growth - 1.0);
    EXPECT_NEAR(F, 0.12329094, 1e-8);
    EXPECT_EQ(annuity_factor(4.0, 10.0), F);
    // At r = 0 the formula divides 0 by 0, so the factor is expected to be exactly 1/n, a
    // straight-line write-off.
    EXPECT_EQ(annuity_factor(0.0, 8.0), 1.0 / 8.0);  // the limit at r = 0

    SprinklingRates levy = default_rates(true);
    // Levies are area × depth / 1000 × levy: 20000 m² × 100 mm / 1000 = 2000 m³, times 0.05 = 100.
    levy.levy = 0.05;
    // | case                              | A     | P   | labour | energy | levies | fixed                        |
    struct Row {
        const char* what;
        double area, depth;
        SprinklingRates rates;
        double labour, energy, levies, fixed;
    };
    // Fixed cost is ha × (0.025 + F) × investment: 2 × 0.14829 × 1130 ≈ 335.14 for surface water
    // and 2 × 0.14829 × 960 ≈ 284.72 for groundwater. With no water, labour, energy and levies are
    // 0 but the fixed cost remains.
    const Row rows[] = {
        {"surface water, defaults", 20000, 100, default_rates(true), 50.0, 156.0, 0.0,
         20000.0 / 10000.0 * ((2.5 / 100.0 + F) * 1130.0)},
        {"groundwater, defaults", 20000, 100, default_rates(false), 50.0, 156.0, 0.0,
         20000.0 / 10000.0 * ((2.5 / 100.0 + F) * 960.0)},
        {"levy 0.05 on 2000 m3", 20000, 100, levy, 50.0, 156.0, 20000.0 * 100.0 / 1000.0 * 0.05,
         20000.0 / 10000.0 * ((2.5 / 100.0 + F) * 1130.0)},
        {"no water", 10000, 0, default_rates(true), 0.0, 0.0, 0.0, 1.0 * ((0.025 + F) * 1130.0)},
    };
    for (const Row& r : rows) {
        const SprinklingCosts c = sprinkling_costs(r.area, r.depth, r.rates);
        // Exact equality: the expected values are computed with the same grouping of operations,
        // so reordering the arithmetic can change the last bit and fail these checks.
        EXPECT_EQ(c.labour, r.labour) << r.what;
        EXPECT_EQ(c.energy, r.energy) << r.what;
        EXPECT_EQ(c.levies, r.levies) << r.what;
        EXPECT_EQ(c.fixed, r.fixed) << r.what;
    }
    EXPECT_NEAR(sprinkling_costs(20000, 100, default_rates(true)).fixed, 335.14, 0.005);
    EXPECT_NEAR(sprinkling_costs(20000, 100, default_rates(false)).fixed, 284.72, 0.005);
}

// Three cells: district 7 with grass sprinkled from surface water and maize
// from groundwater, district 3 with grass not sprinkled.
struct SprinklingRun : TestFrame {
    GridState grids;
    // Three cells in one row with every evaluation slot available.
    GridDefinition set = make_cell_set(3, kEvaluationSlotCount);
    EvaluationState state;

    // The type item names the map "type" unless a test passes a number such as "2". Labour is
    // given as the number 0.5, and extra items are appended last.
    explicit SprinklingRun(const std::string& extra_items = {}, const std::string& type = "type") {
        write_file("type.asc", row_grid({1, 2, 0}));
        write_file("sw.asc", row_grid({100, 0, 30}));
        write_file("gw.asc", row_grid({0, 50, 30}));
        // The labour grid name takes the year-end date in place of <Date>, so tim_sim 20060101
        // writes labour20051231.asc.
        use_control_file(
            "beregeningstype = " + type + "\noppw.beregening = sw.asc\ngw.beregening = gw.asc\n"
            "arbeidskosten = 0.5\nuitv. arbeidskosten = labour<Date>\nuitv. energiekosten = energy\n"
            "uitv. heffingen = levies\nuitv. vaste kosten = fixed\n"
            "uitv. beregeningsgiften tabel = out/amounts\nuitv. beregeningskosten tabel = out/costs.out\n" +
            extra_items);
        open_run_files();
        // Districts 7, 7, 3; crops 1 (gras), 2 (mais), 1; areas 2, 1 and 1 ha.
        fill_slot(set, s::district, {7, 7, 3});
        fill_slot(set, s::crop, {1, 2, 1});
        fill_slot(set, s::area, {20000, 10000, 10000});
    }
    void year_end(double tim_sim) {
        // The simulation time is set before each call; the year reported is the one before it, so
        // 20060101 gives 2005.
        frame().timers.tim_sim = tim_sim;
        YearEnd year_end{frame(), grids, set, state, 0};
        update_sprinkling_costs(year_end);
    }
};

TEST(SprinklingCosts, YearlyGridsAndTablesByteForByte) {
    SprinklingRun t;
    t.year_end(20060101.0);

    // A number replaces the rate for this and later years; the slots are gone.
    EXPECT_EQ(t.state.constants.labour_rate, 0.5);
    // These slots are released at the year end, so a later year has to read them again.
    for (int slot : {1, 11, 12, 15, 29, 30, 31}) EXPECT_FALSE(layer_in_slot(t.set, slot).Created) << slot;

    // Labour is rate × mm × ha: 0.5 × 100 × 2 = 100 and 0.5 × 50 × 1 = 25. Cell 3 is type 0, so it
    // costs nothing despite 30 mm from each source.
    EXPECT_EQ(last_line(t.read_file("labour20051231.asc")), "     100.000      25.000       0.000");
    // Energy at the default 0.78: 0.78 × 100 × 2 = 156 and 0.78 × 50 × 1 = 39.
    EXPECT_EQ(last_line(t.read_file("energy.asc")), "     156.000      39.000       0.000");
    EXPECT_EQ(last_line(t.read_file("levies.asc")), "       0.000       0.000       0.000");
    // 2 × (0.025 + F) × 1130 = 335.138 for surface water and 1 × (0.025 + F) × 960 = 142.359 for
    // groundwater.
    EXPECT_EQ(last_line(t.read_file("fixed.asc")), "     335.138     142.359       0.000");

    const std::string amounts_header =
        "     Gewas         Areaal   Areaal oppw.     Areaal gw.   Bereg. oppw.     Bereg. gw.";
    // The Totaal block comes first, then districts in ascending order (3 before 7). Crop 1 covers
    // 3.0 ha in all, of which 2.0 are sprinkled from surface water.
    const std::string amounts_block =
        "-------------------------------\n"
        "KELVARO beregeningsgiften: 2005\n"
        "-------------------------------\n"
        "\n"
        "Totaal\n" +
        amounts_header +
        "\n"
        "         1            3.0            2.0            0.0          100.0            0.0\n"
        "         2            1.0            0.0            1.0            0.0           50.0\n"
        "    Totaal            4.0            2.0            1.0          100.0           50.0\n"
        "\n"
        "District:          3\n" +
        amounts_header +
        "\n"
        "         1            1.0            0.0            0.0            0.0            0.0\n"
        "    Totaal            1.0            0.0            0.0            0.0            0.0\n"
        "\n"
        "District:          7\n" +
        amounts_header +
        "\n"
        "         1            2.0            2.0            0.0          100.0            0.0\n"
        "         2            1.0            0.0            1.0            0.0           50.0\n"
        "    Totaal            3.0            2.0            1.0          100.0           50.0\n";
    EXPECT_EQ(t.read_file("out/amounts.out"), amounts_block);

    const std::string costs_header =
        "     Gewas  Arbeidskosten  Energiekosten      Heffingen   Vaste kosten  Totale kosten";
    // Totale kosten sums a row: 100 + 156 + 0 + 335.1 = 591.1. The Totaal row sums the crops, for
    // example labour 100 + 25 = 125.
    const std::string costs_block =
        "-------------------------------\n"
        "KELVARO beregeningskosten: 2005\n"
        "-------------------------------\n"
        "\n"
        "Totaal\n" +
        costs_header +
        "\n"
        "         1          100.0          156.0            0.0          335.1          591.1\n"
        "         2           25.0           39.0            0.0          142.4          206.4\n"
        "    Totaal          125.0          195.0            0.0          477.5          797.5\n"
        "\n"
        "District:          3\n" +
        costs_header +
        "\n"
        "         1            0.0            0.0            0.0            0.0            0.0\n"
        "    Totaal            0.0            0.0            0.0            0.0            0.0\n"
        "\n"
        "District:          7\n" +
        costs_header +
        "\n"
        "         1          100.0          156.0            0.0          335.1          591.1\n"
        "         2           25.0           39.0            0.0          142.4          206.4\n"
        "    Totaal          125.0          195.0            0.0          477.5          797.5\n";
    // Only the costs file starts with a crop legend; the amounts file starts directly with its
    // block.
    const std::string costs_head = "KELVARO gewassen: \n-  1: gras\n-  2: mais\n";
    EXPECT_EQ(t.read_file("out/costs.out"), costs_head + costs_block);
    EXPECT_EQ(amounts_header.size(), 85u);
    EXPECT_EQ(costs_header.size(), 85u);

    const std::string log = t.log_text();
    EXPECT_NE(log.find(" -Sprinkling info for each district for year: 2005 [-] (file: out/amounts.out)"),
              std::string::npos);
    EXPECT_NE(log.find(" -Sprinkling cost for each district for year: 2005 [-] (file: out/costs.out)"),
              std::string::npos);

    // The next year appends two empty lines and its block; no second head.
    t.year_end(20070101.0);
    std::string next = costs_block;
    next.replace(next.find("2005"), 4, "2006");
    // The second year end (2006) appends two empty lines and its block to the same costs file.
    EXPECT_EQ(t.read_file("out/costs.out"), costs_head + costs_block + "\n\n" + next);
    EXPECT_EQ(last_line(t.read_file("labour20061231.asc")), "     100.000      25.000       0.000");
}

// A cell the type map leaves without data (where the damage model's svats
// name no source) costs as a cell that is not sprinkled: the bytes of a year
// whose map holds 0 there.
TEST(SprinklingCosts, TypeMapWithoutDataAtACellIsNoSprinkling) {
    SprinklingRun none;
    none.year_end(20060101.0);
    SprinklingRun without_data;
    // Only cell 3's type changes from 0 to nodata; every output has to match the other run byte
    // for byte.
    without_data.write_file("type.asc", row_grid({1, 2, -9999}));
    without_data.year_end(20060101.0);
    for (const char* file :
         {"labour20051231.asc", "energy.asc", "levies.asc", "fixed.asc", "out/amounts.out", "out/costs.out"}) {
        ASSERT_TRUE(without_data.exists(file)) << file;
        EXPECT_EQ(without_data.read_file(file), none.read_file(file)) << file;
    }
}

// The costs count only the water of a cell's own type of sprinkling: the
// log says at every year end of how many cells sprinkled water went
// uncosted, and why.
TEST(SprinklingCosts, OneLogLineAYearCountsTheCellsWhoseWaterIsNotCosted) {
    const std::string line = "sprinkling costs 2005: sprinkled water of ";
    struct Case {
        const char* what;
        std::vector<double> type, sw, gw;
        std::string log;
    };
    const Case cases[] = {
        {"costed; type 1 with groundwater; no type with water", {1, 1, -9999}, {100, 0, 0}, {0, 40, 20},
         "WARNING " + line +
             "2 cells not costed (1 sprinkled from the other source than their type of sprinkling, 1 without a type "
             "of sprinkling 1 or 2)"},
        {"type 2 with surface water; type 0 with both; type 1 with both counts once", {2, 0, 1}, {10, 5, 100},
         {50, 5, 30},
         "WARNING " + line +
             "3 cells not costed (2 sprinkled from the other source than their type of sprinkling, 1 without a type "
             "of sprinkling 1 or 2)"},
        {"every drop costed; no type without water", {1, 2, 0}, {100, 0, 0}, {0, 50, 0}, line + "0 cells not costed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One and three threads have to give the same counts.
        for (const int threads : {1, 3}) {
            SprinklingRun t;
            testing::share_on_threads(t.frame(), threads);
            t.write_file("type.asc", row_grid(c.type));
            t.write_file("sw.asc", row_grid(c.sw));
            t.write_file("gw.asc", row_grid(c.gw));
            t.year_end(20060101.0);
            const std::string log = t.log_text();
            EXPECT_NE(log.find(c.log + "\n"), std::string::npos) << threads << " threads:\n" << log;
            // The first and last occurrence coincide, so the year's line appears exactly once.
            EXPECT_EQ(log.find(line), log.rfind(line)) << "one line a year";
        }
    }
}

TEST(SprinklingCosts, TypeAsANumberAndRatesAsMaps) {
    // Type 2 everywhere; the labour rate from a map; interest 0 writes off
    // in a straight line.
    SprinklingRun t("energiekosten = erate\nrentevoet = 0\n", "2");
    t.write_file("erate.asc", row_grid({1, 2, 3}));
    t.year_end(20060101.0);
    EXPECT_EQ(last_line(t.read_file("energy.asc")), "       0.000     100.000      90.000");
    // A year write-off of 10 years without interest: (0.025 + 0.1) x 960 per ha.
    EXPECT_EQ(last_line(t.read_file("fixed.asc")), "     240.000     120.000     120.000");
    // A rate given as a number replaces the stored constant.
    EXPECT_EQ(t.state.constants.interest_rate, 0.0);
    EXPECT_EQ(t.state.constants.energy_rate, 0.78);  // a map does not replace the rate
}

TEST(SprinklingCosts, WriteOffPeriodAtOrBelowZeroStops) {
    {
        SprinklingRun t("afschrijfper. gw.beregening = 0\n");
        t.expect_stop([&] { t.year_end(20060101.0); });
        // A period given as a number stops naming the item; one from a map stops naming the map,
        // row and column.
        EXPECT_EQ(t.frame().errors.message_lines[0],
                  "ERROR write-off period of sprinkling should be above 0, item: afschrijfper. gw.beregening");
    }
    {
        SprinklingRun t("afschrijfper. oppw.beregening = period\n");
        // Cell 1 is sprinkled from surface water, so its period of −1 is used and stops the run.
        t.write_file("period.asc", row_grid({-1, 10, 10}));
        t.expect_stop([&] { t.year_end(20060101.0); });
        EXPECT_EQ(t.frame().errors.message_lines[0],
                  "ERROR write-off period of sprinkling should be above 0, map: period.asc at row       1 and "
                  "column       1");
    }
    {
        // A period of 0 in a map under a cell that is not sprinkled from that source is harmless.
        SprinklingRun t("afschrijfper. gw.beregening = period\n");
        t.write_file("period.asc", row_grid({0, 10, 0}));
        t.year_end(20060101.0);
        EXPECT_EQ(last_line(t.read_file("fixed.asc")), "     335.138     142.359       0.000");
    }
    {
        // An interest rate that makes the annuity no number stops instead of writing NaN.
        SprinklingRun t("rentevoet = -250\nafschrijfper. oppw.beregening = 2.5\n");
        t.expect_stop([&] { t.year_end(20060101.0); });
        EXPECT_NE(t.frame().errors.message_lines[0].find("ERROR fixed cost of sprinkling is no finite number at row"),
                  std::string::npos);
    }
}

// The costs of the cells in parts on several threads: the grids and tables
// of one thread, rates from numbers or per cell from maps, and of two cells
// whose fixed cost cannot be made the first in cell order is told.
TEST(SprinklingCosts, CostsInPartsOnSeveralThreadsAsOnOne) {
    struct Case {
        const char* what;
        std::string items;
        std::vector<double> map;  // the cells of map.asc
        std::string fixed;        // the last line of fixed.asc
        std::string stop;         // the first message line of the stop; empty: none
    };
    // Interest map {4, 0, 4}: only cell 2 changes, to (0.025 + 0.1) × 960 = 120. Periods map {−1,
    // 0, 10}: cell 1 (surface, −1) and cell 2 (groundwater, 0) are both invalid, and the stop has
    // to name cell 1 on three threads too.
    const Case cases[] = {
        {"rates from numbers", "", {}, "     335.138     142.359       0.000", ""},
        {"the interest from a map", "rentevoet = map\n", {4, 0, 4}, "     335.138     120.000       0.000", ""},
        {"two write-off periods at 0 or below", "afschrijfper. oppw.beregening = map\nafschrijfper. gw.beregening = map\n",
         {-1, 0, 10}, "",
         "ERROR write-off period of sprinkling should be above 0, map: map.asc at row       1 and column       1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string one_thread;
        for (const int threads : {1, 3}) {
            SprinklingRun t(c.items);
            testing::share_on_threads(t.frame(), threads);
            if (!c.map.empty()) t.write_file("map.asc", row_grid(c.map));
            if (!c.stop.empty()) {
                t.expect_stop([&] { t.year_end(20060101.0); });
                EXPECT_EQ(t.frame().errors.message_lines[0], c.stop) << threads << " threads";
                // A stopping case writes no outputs to compare, so it skips the comparison with
                // one thread.
                continue;
            }
            t.year_end(20060101.0);
            EXPECT_EQ(last_line(t.read_file("fixed.asc")), c.fixed) << threads << " threads";
            // The one-thread run comes first and fills one_thread; the three-thread run is
            // compared with it.
            testing::expect_files_as_on_one_thread(
                t, {"labour20051231.asc", "energy.asc", "levies.asc", "fixed.asc", "out/amounts.out", "out/costs.out"},
                threads, one_thread);
        }
    }
}

TEST(SprinklingCosts, NumbersBeyondADoubleOrNotFiniteStopWhereTheyStand) {
    const std::string header = "ncols 3\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
    const std::string item_line = "ERROR During internal read, item is not a number: ";
    struct Case {
        const char* what;
        std::string items;
        std::string type;
        const char* map;  // the cells of map.asc
        std::string line1;
        std::string line2;
    };
    // 1e999 and −1D400 overflow a double in the item read (iostat 5010). Map values that overflow
    // or are written as inf or nan stop naming their row and column.
    const Case cases[] = {
        {"a rate", "rentevoet = 1e999\n", "type", "", item_line + "rentevoet", "ERROR iostat: 5010"},
        {"a rate with a D exponent", "energiekosten = -1D400\n", "type", "", item_line + "energiekosten",
         "ERROR iostat: 5010"},
        {"the type", "", "1e999", "", item_line + "beregeningstype", "ERROR iostat: 5010"},
        {"a rate map", "energiekosten = map\n", "type", "1 1e999 2", "ERROR while reading file: map.asc",
         "ERROR no finite number at row       1 and column       2"},
        {"the type map", "", "map", "-1e999 1 1", "ERROR while reading file: map.asc",
         "ERROR no finite number at row       1 and column       1"},
        {"an infinity written out", "energiekosten = map\n", "type", "1 2 inf", "ERROR while reading file: map.asc",
         "ERROR no finite number at row       1 and column       3"},
        {"a NaN written out", "rentevoet = map\n", "type", "1 nan 2", "ERROR while reading file: map.asc",
         "ERROR no finite number at row       1 and column       2"},
        {"a yearly amount", "", "type", "", "ERROR while reading file: sw.asc",
         "ERROR no finite number at row       1 and column       3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SprinklingRun t(c.items, c.type);
        // map.asc is written in every case, without values when the case gives none; it is read
        // only where the items name it.
        t.write_file("map.asc", header + c.map + "\n");
        // Overwrites the yearly surface-water amounts with 1e400 at column 3.
        if (std::string(c.what) == "a yearly amount") t.write_file("sw.asc", header + "100 0 1e400\n");
        t.expect_stop([&] { t.year_end(20060101.0); });
        EXPECT_EQ(t.frame().errors.message_lines[0], c.line1);
        EXPECT_EQ(t.frame().errors.message_lines[1], c.line2);
    }
}

}  // namespace
}  // namespace kelvaro
