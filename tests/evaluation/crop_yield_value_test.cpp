// Crop yield and value: the worked cell numbers, the price of the crop, the
// yearly grids and the four district tables byte for byte.
#include "evaluation/crop_yield_value.hpp"

#include <gtest/gtest.h>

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

// Grass in district 7 in an average year with 20 % damage; maize in
// district 7 with half its long-term transpiration and 40 % damage;
// glasshouse crops (no long-term transpiration) in district 3.
struct YieldRun : TestFrame {
    // The grid state is handed to the year-end call for reading and writing the maps.
    GridState grids;
    // A set of three cells, one for each value of the three-value grids in the constructor.
    GridDefinition set = make_cell_set(3, kEvaluationSlotCount);
    EvaluationState state;

    // With module_b off, the value update reads its yields from yield maps, as
    // ValueAloneReadsTheYearsYieldMaps shows. With module_c off, no yield table is written and no
    // damage-yield aggregate is allocated.
    explicit YieldRun(bool module_b, bool module_c, const std::string& items) {
        // Cell 1 has exactly crop 1's long-term Tpot of 379.9. Cell 2 has half of crop 2's
        // long-term Tpot of 337.29.
        write_file("tpot.asc", row_grid({379.9, 168.645, 300}));
        write_file("damage.asc", row_grid({0.2, 0.4, 0.0}));
        write_file("drought.asc", row_grid({0.1, 0.4, 0.0}));
        use_control_file(items);
        open_run_files();
        frame().state.evaluation.module_b = module_b;
        frame().state.evaluation.module_c = module_c;
        // The two cells of district 7 and the one of district 3 give the district blocks of the
        // tables. An area of 10000 per cell is printed as 1.0 in the tables.
        fill_slot(set, s::district, {7, 7, 3});
        fill_slot(set, s::crop, {1, 2, 8});
        fill_slot(set, s::area, {10000, 10000, 10000});
    }
    // tim_sim is read as a yyyymmdd date. A call at 20060101 reports year 2005 and reads the yield
    // maps dated 20051231.
    void year_end(double tim_sim) {
        frame().timers.tim_sim = tim_sim;
        YearEnd year_end{frame(), grids, set, state, 0};
        update_crop_yield_and_value(year_end);
    }
};

// Drought damage is switched on, and every input map is given together with all four output maps
// and all four tables.
const char* kAllItems =
    "droogteschade = ja\n"
    "pot. verdamping = tpot.asc\ndervingsfractie totaal = damage.asc\ndervingsfractie droogte = drought.asc\n"
    "uitv. pot. gewasopbrengst = potyield\nuitv. act. gewasopbrengst = actyield\n"
    "uitv. pot. gewaswaarde = potvalue\nuitv. act. gewaswaarde = actvalue\n"
    "uitv. dervingsfracties tabel = tables/damage\nuitv. gewasopbrengst tabel = tables/yield\n"
    "uitv. gewaswaarde tabel = tables/value\nuitv. gewasopbrengst euro tabel = tables/keuro\n";

// Potential yield is the long-term yield times Tpot over the long-term Tpot: for crop 2, 14606 ×
// 168.645 / 337.29 = 7303. Actual yield is the potential times one minus the damage: 7303 × 0.6 =
// 4381.8. Each value is a yield times the price, so 7303 × 0.111 = 810.633. Crop 8 has no
// long-term transpiration and uses a factor of 1, but its long-term yield is 0, so everything is
// 0.
TEST(CropYieldValue, WorkedCellNumbersAndGrids) {
    YieldRun t(true, true, kAllItems);
    t.year_end(20060101.0);
    // | cell | crop | Tpot    | long-term Tpot | yield  | damage | potential | actual | price | values          |
    // | 1    | 1    | 379.9   | 379.9          | 10500  | 0.2    | 10500     | 8400   | 0.113 | 1186.5, 949.2   |
    // | 2    | 2    | 168.645 | 337.29         | 14606  | 0.4    | 7303      | 4381.8 | 0.111 | 810.633, 486.38 |
    // | 3    | 8    | 300     | 0 (factor 1)   | 0      | 0      | 0         | 0      | 0     | 0, 0            |
    EXPECT_EQ(last_line(t.read_file("potyield.asc")), "   10500.000    7303.000       0.000");
    EXPECT_EQ(last_line(t.read_file("actyield.asc")), "    8400.000    4381.800       0.000");
    EXPECT_EQ(last_line(t.read_file("potvalue.asc")), "    1186.500     810.633       0.000");
    EXPECT_EQ(last_line(t.read_file("actvalue.asc")), "     949.200     486.380       0.000");
    // Of slots 16 to 28, the year-end creates a layer only in the total damage slot.
    for (int slot = 16; slot <= 28; ++slot) {
        if (slot != s::total_damage) {
            EXPECT_FALSE(layer_in_slot(t.set, slot).Created) << slot;
        }
    }
    const std::string warning =
        "WARNING long term average potential transpiration of crop 8 is 0 or less: factor Tpot 1.0 used";
    const std::string log = t.log_text();
    EXPECT_NE(log.find(warning), std::string::npos);

    // A search that starts after the first warning finds no second one, even after a second year.
    t.year_end(20070101.0);  // the warning is given once per crop and run
    const std::string log2 = t.log_text();
    EXPECT_EQ(log2.find(warning, log2.find(warning) + 1), std::string::npos);
}

// The cells in parts on several threads give the grids, tables and
// warnings of one thread; the warnings come in the order of the first cell
// of each crop without a long-term transpiration (crop 8 before crop 1).
// A year of the crops `crops` with the long-term transpiration map
// `long_term` on `threads` threads; where each crop's Tpot warning stands in
// the log.
struct LongTermTpotYear : YieldRun {
    // The "gem. pot. verdamping" map gives each cell its long-term Tpot in place of the crop
    // table. In the next test, crop 1 is warned about because its map value is -1, even though its
    // table value is 379.9.
    LongTermTpotYear(const std::vector<double>& long_term, const std::vector<double>& crops, int threads)
        : YieldRun(true, true, std::string(kAllItems) + "gem. pot. verdamping = ltpot.asc\n") {
        write_file("ltpot.asc", row_grid(long_term));
        fill_slot(set, s::crop, crops);
        // The cells are shared over the threads before the year-end runs, so the update works on
        // the cells in parts.
        testing::share_on_threads(frame(), threads);
        year_end(20060101.0);
    }
    std::size_t warning_of(int crop) {
        return log_text().find("WARNING long term average potential transpiration of crop " + std::to_string(crop) +
                               " is 0 or less");
    }
};

// The one-thread run comes first in the loop. The three-thread run is then checked file by file
// against it through one_thread.
TEST(CropYieldValue, CellsInPartsOnSeveralThreadsAsOnOne) {
    std::string one_thread;
    for (const int threads : {1, 3}) {
        // The map gives 0 for the crop 8 cell and -1 for the crop 1 cell, so both crops are warned
        // about. Crop 2 gets 337.29 and no warning.
        LongTermTpotYear t({0, 337.29, -1}, {8, 2, 1}, threads);
        const auto warning_of = [&](int crop) { return t.warning_of(crop); };
        ASSERT_NE(warning_of(8), std::string::npos) << threads << " threads";
        EXPECT_LT(warning_of(8), warning_of(1)) << threads << " threads";
        testing::expect_files_as_on_one_thread(t,
                                               {"potyield.asc", "actyield.asc", "potvalue.asc", "actvalue.asc",
                                                "tables/damage.out", "tables/yield.out", "tables/value.out",
                                                "tables/keuro.out"},
                                               threads, one_thread);
    }
}

// Crops met in several parts: each crop's warning stands where its first
// cell stands, whichever part holds the crop's later cells.
TEST(CropYieldValue, TpotWarningsInTheOrderOfEachCropsFirstCell) {
    struct Row {
        std::vector<double> crops;
        int first;
        int second;
    };
    // With every long-term value at 0, every crop is warned about. In {1, 8, 1}, crop 1's later
    // cell 3 may fall in another part, yet its warning still comes before crop 8's. In {2, 8, 8},
    // crop 8 appears twice.
    for (const Row& row : {Row{{1, 8, 1}, 1, 8}, Row{{8, 1, 8}, 8, 1}, Row{{2, 8, 8}, 2, 8}}) {
        for (const int threads : {1, 3}) {
            LongTermTpotYear t({0, 0, 0}, row.crops, threads);
            const auto warning_of = [&](int crop) { return t.warning_of(crop); };
            ASSERT_NE(warning_of(row.first), std::string::npos) << threads << " threads";
            ASSERT_NE(warning_of(row.second), std::string::npos) << threads << " threads";
            EXPECT_LT(warning_of(row.first), warning_of(row.second))
                << "crops " << row.crops[0] << " " << row.crops[1] << " " << row.crops[2] << " on " << threads
                << " threads";
        }
    }
}

// Each table starts with a head that lists only the crops present and the damage components
// switched on (drought here). The head is followed by a block for the year.
TEST(CropYieldValue, DistrictTablesByteForByte) {
    YieldRun t(true, true, kAllItems);
    t.year_end(20060101.0);
    const std::string head =
        "KELVARO gewassen: \n-  1: gras\n-  2: mais\n-  8: glastuinbouw\n\n"
        "KELVARO instelling schadecomponenten: \n- droogte\n\n";
    const std::string damage_header =
        "     Gewas         Areaal        Droogte      Inundatie    Verdrassing           Zout         Totaal";
    const std::string d1 = "         1            1.0           0.10           0.00           0.00           0.00           0.20\n";
    const std::string d2 = "         2            1.0           0.40           0.00           0.00           0.00           0.40\n";
    const std::string d8 = "         8            1.0           0.00           0.00           0.00           0.00           0.00\n";
    // The damage, yield and Keuro tables print the total block first and then each district in
    // ascending order, so district 3 comes before 7. The Totaal column of the damage table is the
    // total damage fraction.
    EXPECT_EQ(t.read_file("tables/damage.out"),
              head + "------------------------------\nKELVARO dervingsfracties: 2005\n------------------------------\n" +
                  "\nTotaal\n" + damage_header + "\n" + d1 + d2 + d8 + "\nDistrict:          3\n" + damage_header +
                  "\n" + d8 + "\nDistrict:          7\n" + damage_header + "\n" + d1 + d2);

    const std::string yield_header =
        "     Gewas         Areaal   AvgOpbrengst   PotOpbrengst   ActOpbrengst        Derving";
    const std::string y1 = "         1            1.0        10500.0        10500.0         8400.0         2100.0\n";
    // The loss column is potential minus actual yield: 7303 - 4381.8 = 2921.2. AvgOpbrengst is the
    // long-term yield.
    const std::string y2 = "         2            1.0        14606.0         7303.0         4381.8         2921.2\n";
    const std::string y8 = "         8            1.0            0.0            0.0            0.0            0.0\n";
    const std::string yield_body = "\nTotaal\n" + yield_header + "\n" + y1 + y2 + y8 + "\nDistrict:          3\n" +
                                   yield_header + "\n" + y8 + "\nDistrict:          7\n" + yield_header + "\n" + y1 +
                                   y2;
    EXPECT_EQ(t.read_file("tables/yield.out"),
              head + "----------------------------\nKELVARO gewasopbrengst: 2005\n----------------------------\n" +
                  yield_body);

    const std::string value_header = "     Gewas       Prijs      Areaal   PotWaarde   ActWaarde     Derving";
    // The value table has one block with no district split and adds the price column. Its loss is
    // 1186.50 - 949.20 = 237.30.
    const std::string value_block =
        "-------------------------\nKELVARO gewaswaarde: 2005\n-------------------------\n\n" + value_header +
        "\n"
        "         1       0.113        1.00     1186.50      949.20      237.30\n"
        "         2       0.111        1.00      810.63      486.38      324.25\n"
        "         8       0.000        1.00        0.00        0.00        0.00\n";
    EXPECT_EQ(t.read_file("tables/value.out"), head + value_block);

    // Thousands of euros at the year's price: grass 10500 x 0.113 / 1000 = 1.1865.
    const std::string k1 = "         1            1.0            1.2            1.2            0.9            0.2\n";
    // For maize, 14606 × 0.111 / 1000 = 1.62 prints as 1.6, and 7303 × 0.111 / 1000 = 0.81 prints
    // as 0.8.
    const std::string k2 = "         2            1.0            1.6            0.8            0.5            0.3\n";
    const std::string k8 = "         8            1.0            0.0            0.0            0.0            0.0\n";
    EXPECT_EQ(t.read_file("tables/keuro.out"),
              head +
                  "-------------------------------------\nKELVARO gewasopbrengst in Keuro: 2005\n"
                  "-------------------------------------\n" +
                  "\nTotaal\n" + yield_header + "\n" + k1 + k2 + k8 + "\nDistrict:          3\n" + yield_header +
                  "\n" + k8 + "\nDistrict:          7\n" + yield_header + "\n" + k1 + k2);
    // Each header is a 10-character crop column followed by 15-character columns, or 12-character
    // columns in the value table: 10 + 6 × 15 = 100, 10 + 5 × 15 = 85 and 10 + 5 × 12 = 70.
    EXPECT_EQ(damage_header.size(), 100u);
    EXPECT_EQ(yield_header.size(), 85u);
    EXPECT_EQ(value_header.size(), 70u);

    const std::string log = t.log_text();
    for (const char* line : {" -Crop damagefractions for year: 2005 [-] (file: tables/damage.out)",
                             " -Crop yield information for year: 2005 [-] (file: tables/yield.out)",
                             " -Crop value information for year: 2005 [-] (file: tables/value.out)",
                             " -Crop yield information for year: 2005 [-] (file: tables/keuro.out)"}) {
        // The Keuro table is logged with the same "Crop yield information" wording as the yield
        // table.
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }

    // A later year appends two empty lines and the block.
    t.year_end(20070101.0);
    // The head is written only once. Each later year is appended after two empty lines, with its
    // own year in the title.
    std::string value_next = value_block;
    value_next.replace(value_next.find("2005"), 4, "2006");
    EXPECT_EQ(t.read_file("tables/value.out"), head + value_block + "\n\n" + value_next);
}

// The drought map "missing.asc" does not exist, yet the run does not stop, because no fraction is
// read when module_c is off.
TEST(CropYieldValue, WithoutTheDamageTableNoFractionIsReadAndNoYieldTableWritten) {
    YieldRun t(true, false,
               "pot. verdamping = tpot.asc\ndervingsfractie totaal = damage.asc\n"
               "uitv. pot. gewasopbrengst = potyield\nuitv. act. gewasopbrengst = actyield\n"
               "uitv. gewasopbrengst tabel = tables/yield\ndroogteschade = ja\n"
               "dervingsfractie droogte = missing.asc\n");
    t.year_end(20060101.0);
    EXPECT_FALSE(t.exists("tables/yield.out"));
    EXPECT_FALSE(t.state.aggregation.damage_yield.allocated);
    // Screen row 17 reaches "main (done)" without ever showing the crop value step.
    EXPECT_TRUE(t.screen().row(17).find("main (done)") != std::string::npos);
    EXPECT_FALSE(testing::wrote_row(t.screen(), 17, " KELVARO module     : main (update crop value)"));
}

// "<Date>" in a map name becomes the last day of the year being reported, 20051231. The actual
// value of cell 2 is 50 × 0.111 = 5.55.
TEST(CropYieldValue, ValueAloneReadsTheYearsYieldMaps) {
    YieldRun t(false, true,
               "pot. gewasopbrengst = py<Date>\nact. gewasopbrengst = ay<Date>\n"
               "uitv. pot. gewaswaarde = potvalue\nuitv. act. gewaswaarde = actvalue\n");
    t.write_file("py20051231.asc", row_grid({10500, 100, 0}));
    t.write_file("ay20051231.asc", row_grid({8400, 50, 0}));
    t.year_end(20060101.0);
    EXPECT_EQ(last_line(t.read_file("actvalue.asc")), "     949.200       5.550       0.000");
    EXPECT_TRUE(testing::wrote_row(t.screen(), 17, " KELVARO module     : main (update crop value)"));
    EXPECT_FALSE(testing::wrote_row(t.screen(), 17, " KELVARO module     : main (update crop yield)"));
}

// The value file gives grass an elasticity of -0.001, so the price factor becomes a huge power.
TEST(CropYieldValue, ACappedPriceGivesNoValue) {
    YieldRun t(false, true,
               "pot. gewasopbrengst = py.asc\nact. gewasopbrengst = ay.asc\n"
               "uitv. pot. gewaswaarde = potvalue\nuitv. act. gewaswaarde = actvalue\n"
               "KELVARO gewasdata waarde = prices\nuitv. gewaswaarde tabel = value\n");
    t.write_file("prices.inp", "crop price elasticity\n1 0.113 -0.001\n");
    t.write_file("py.asc", row_grid({5000, 100, 0}));
    t.write_file("ay.asc", row_grid({4000, 50, 0}));
    t.year_end(20060101.0);
    // Grass: (5000 / 10500)^(1 / -0.001) is far above the cap.
    EXPECT_EQ(last_line(t.read_file("potvalue.asc")), "       0.000      11.100       0.000");
    // The table prints the capped price as 9999.000. Its values 565 and 452 are 5000 and 4000
    // times the base price 0.113.
    EXPECT_NE(t.read_file("value.out").find("         1    9999.000        1.00      565.00      452.00      113.00"),
              std::string::npos);
}

}  // namespace
}  // namespace kelvaro
