/*
 * Drives write_model_results_tables through a run and reads back the balance table written for
 * each output zone. As the expected files show, mode 1 creates each table and writes its header,
 * mode 2 appends one line for the period ending at the simulation time, and mode 4 closes the
 * tables. A zone's file name pads its id to eight digits and spans the run's start to the day
 * before its end. Summed slots are written as millimetres over the zone's area and levels as their
 * latest state, each value in a 14-character field.
 */
#include "hydro_results/balance_tables.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/run_timers.hpp"
#include "hydro_link/output_selection.hpp"
#include "hydro_results/hydro_results_state.hpp"
#include "hydro_results/period_accumulation.hpp"
#include "hydro_results/results_fixture.hpp"
#include "hydro_results/results_test_support.hpp"

namespace kelvaro {
namespace {

using namespace testing;

// Zone 3: cells of 100 and 250 m2; zone 12: one cell of 250 m2.
HydroLinkState two_zones() {
    // The header's area is the zone's total in hectares: 100 + 250 m2 is 0.0350 ha for zone 3.
    return make_svat_link({2, 2, 0.0, 0.0, 25.0, -9999.0}, {{1, 1, 100.0, 3}, {1, 2, 250.0, 3}, {2, 1, 250.0, 12}});
}

// The tables of two_zones() with the groundwater level selected (`in_tables`:
// for the tables too): opened, its period values set to `hgw` where given,
// written on 2001-01-01 and closed.
void write_a_year_of_two_zones(TestFrame& t, bool in_tables, const std::optional<std::vector<double>>& hgw) {
    HydroLinkState link = two_zones();
    select_slot(link, kSlotHgw, "m+MSL", "m+MSL", "groundwater level", in_tables);
    ResultTablesWriter writer;
    write_model_results_tables(t.frame(), link, writer, 1);
    // The values are set after the headers are written and before the single period line, so zone
    // 3 gets the first value and zone 12 the second.
    if (hgw) period_values(link, kSlotHgw) = *hgw;
    t.frame().timers.tim_sim = 20010101.0;
    write_model_results_tables(t.frame(), link, writer, 2);
    write_model_results_tables(t.frame(), link, writer, 4);
}

// The names end 20011231, the day before the run's end of 2002-01-01 that the period lines show.
constexpr const char* kTable3 = "tables/Balance_SV_00000003_20000101-20011231.csv";
constexpr const char* kTable12 = "tables/Balance_SV_00000012_20000101-20011231.csv";

TEST(BalanceTables, HeaderAndLinesOfTwoYearlyPeriods) {
    TestFrame t;
    // The trailing backslash on the directory gives the same tables/ path as the bare name used in
    // the next test.
    use_result_run(t, "DirTables tables\\\n");
    HydroLinkState link = two_zones();
    select_slot(link, kSlotHgw, "m+MSL", "m+MSL", "groundwater level", true);
    select_slot(link, kSlotPsgw, "m3.d-1", "mm", "sprinkling from groundwater", true);
    select_slot(link, kSlotTpot, "m3.d-1", "m3.d-1", "potential transpiration", false);  // held, not written
    ResultTablesWriter writer;
    accumulate_period_layers(link, kSvatDomain, 1);
    write_model_results_tables(t.frame(), link, writer, 1);

    const std::string head = std::string("* Summary-file for id :                   3\n") +
                             "* File created at     : 2026-12-14 09:05:07\n"
                             "*\n"
                             "* Info for area:\n"
                             "* Number of gridcells :                   2 [-]\n"
                             "* Area                :              0.0350 [ha]\n"
                             "*\n"
                             "* Legend to columns:\n"
                             "* " + std::string(11, ' ') + "DateStart" + std::string(5, ' ') + "YYYY-MM-DD" +
                             std::string(30, ' ') + "Start date of period\n" +
                             "* " + std::string(11, ' ') + "TimeStart" + std::string(7, ' ') + "HH:MM:SS" +
                             std::string(30, ' ') + "Start time of period\n" +
                             "* " + std::string(13, ' ') + "DateEnd" + std::string(5, ' ') + "YYYY-MM-DD" +
                             std::string(32, ' ') + "End date of period\n" +
                             "* " + std::string(13, ' ') + "TimeEnd" + std::string(7, ' ') + "HH:MM:SS" +
                             std::string(32, ' ') + "End time of period\n" +
                             "* " + std::string(17, ' ') + "Hgw" + std::string(10, ' ') + "m+MSL" +
                             std::string(33, ' ') + "groundwater level\n" +
                             "* " + std::string(16, ' ') + "Psgw" + std::string(13, ' ') + "mm" +
                             std::string(23, ' ') + "sprinkling from groundwater\n" +
                             "*\n"
                             "* Data:\n"
                             "DateStart,TimeStart,DateEnd,TimeEnd,Hgw,Psgw\n";
    // Mode 1 leaves the tables open, so their buffers are flushed before the header is read back.
    for (const BalanceTableFile& table : writer.tables[0].tables) t.frame().files.flush(table.unit);
    EXPECT_EQ(t.read_file(kTable3), head);
    // Screen row 23 ends on the second zone's name, the last table written.
    EXPECT_TRUE(wrote_row(t.screen(), 23, " Subprocess         : writing \"Balance_SV_00000012_20000101-20011231.csv\""));

    // First year: 0.25 m3 a day in each area; the level's latest state counts.
    cell_values(link, kSlotPsgw) = {0.125, 0.125, 0.25};
    cell_values(link, kSlotHgw) = {1.0, 2.0, -0.5};
    // Zone 3's level is the mean of its cells, (1.0 + 2.0) / 2 = 1.50, and zone 12's is its one
    // cell's -0.50.
    for (int day = 0; day < 366; ++day) accumulate_period_layers(link, kSvatDomain, 2);
    t.frame().timers.tim_sim = 20010101.0;
    write_model_results_tables(t.frame(), link, writer, 2);
    // Without this reset, the second line would add the first year's 91.5 m3 to its own 5 m3.
    zero_domain_layer_values(link);
    // Second year: updates on ten days only.
    cell_values(link, kSlotPsgw) = {0.5, 0.0, 2.5};
    // Zone 3 takes 0.5 + 0.0 a day for ten days, giving 14.29 mm over 350 m2; zone 12 takes 2.5 a
    // day, giving 100.00 mm over 250 m2.
    for (int day = 0; day < 10; ++day) accumulate_period_layers(link, kSvatDomain, 2);
    t.frame().timers.tim_sim = 20020101.0;
    write_model_results_tables(t.frame(), link, writer, 2);
    close_balance_tables(t.frame(), writer.tables[0]);

    // 91.5 m3 over 350 m2 and over 250 m2; then 5 m3 and 25 m3.
    EXPECT_EQ(t.read_file(kTable3), head +
                                        "2000-01-01,00:00:00,2001-01-01,00:00:00,          1.50,        261.43\n"
                                        "2001-01-01,00:00:00,2002-01-01,00:00:00,          1.50,         14.29\n");
    const Lines lines12 = lines_of(t.read_file(kTable12));
    // Seventeen header lines with two variables, then one line per year.
    ASSERT_EQ(lines12.size(), 19u);
    EXPECT_EQ(lines12[0], "* Summary-file for id :                  12");
    EXPECT_EQ(lines12[5], "* Area                :              0.0250 [ha]");
    EXPECT_EQ(lines12[17], "2000-01-01,00:00:00,2001-01-01,00:00:00,         -0.50,        366.00");
    EXPECT_EQ(lines12[18], "2001-01-01,00:00:00,2002-01-01,00:00:00,         -0.50,        100.00");
}

TEST(BalanceTables, ValuesFillTheirFieldOrItsAsterisks) {
    TestFrame t;
    use_result_run(t, "DirTables tables\n");
    // Printed with two decimals, 1.0e13 needs more than the 14 characters of the field, so zone
    // 12's value becomes fourteen asterisks.
    write_a_year_of_two_zones(t, true, std::vector<double>{2.5, 1.0e13});
    // Mode 4 has closed both tables.
    EXPECT_TRUE(t.frame().files.open_units().size() == 3u);  // control file, log, error file
    EXPECT_EQ(lines_of(t.read_file(kTable3)).back(), "2000-01-01,00:00:00,2001-01-01,00:00:00,          2.50");
    EXPECT_EQ(lines_of(t.read_file(kTable12)).back(), "2000-01-01,00:00:00,2001-01-01,00:00:00,**************");
    EXPECT_TRUE(wrote_row(t.screen(), 23, " Subprocess         : closing \"Balance_SV_00000012_20000101-20011231.csv\""));
}

TEST(BalanceTables, WithoutOutputVariablesOnlyTheDatesAreWritten) {
    TestFrame t;
    // Without DirTables, the tables go to the working directory.
    use_result_run(t, "");
    write_a_year_of_two_zones(t, false, std::nullopt);
    const Lines lines = lines_of(t.read_file("Balance_SV_00000003_20000101-20011231.csv"));
    // Fifteen header lines for the four date columns only, then one period line.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[11], "* " + std::string(13, ' ') + "TimeEnd" + std::string(7, ' ') + "HH:MM:SS" +
                             std::string(32, ' ') + "End time of period");
    EXPECT_EQ(lines[14], "DateStart,TimeStart,DateEnd,TimeEnd");
    EXPECT_EQ(lines[15], "2000-01-01,00:00:00,2001-01-01,00:00:00");
}

TEST(BalanceTables, ZoneIdsLongerThanEightDigitsKeepThemAll) {
    TestFrame t;
    use_result_run(t, "");
    // Ids of nine digits are not cut to the eight of the padding: 123456789 keeps every digit in
    // both the name and the header.
    HydroLinkState link = make_svat_link({1, 2, 0.0, 0.0, 25.0, -9999.0},
                                         {{1, 1, 100.0, 123456789}, {1, 2, 100.0, 123456780}});
    ResultTablesWriter writer;
    write_model_results_tables(t.frame(), link, writer, 1);
    write_model_results_tables(t.frame(), link, writer, 4);
    EXPECT_TRUE(t.exists("Balance_SV_123456780_20000101-20011231.csv"));
    EXPECT_TRUE(t.exists("Balance_SV_123456789_20000101-20011231.csv"));
    EXPECT_EQ(lines_of(t.read_file("Balance_SV_123456789_20000101-20011231.csv"))[0],
              "* Summary-file for id :           123456789");
}

// 200 output areas, a monthly print step through a year, and fewer tables
// allowed open than there are areas: every table gets every line.
TEST(BalanceTables, TwoHundredAreasThroughAYearKeepEveryLine) {
    TestFrame t;
    // The run ends on 2001-01-01, so the names end 20001231 and twelve monthly prints fall before
    // the end.
    use_result_run(t, "DirTables tables\n", 20000101.0, 20010101.0, "OneMonth");
    std::vector<SvatCell> cells;
    // Each of the 200 cells is one hectare and forms its own zone, 1000 + k, laid out 20 to a row.
    for (int k = 0; k < 200; ++k) cells.push_back({k / 20 + 1, k % 20 + 1, 10000.0, 1000 + k});
    HydroLinkState link = make_svat_link({10, 20, 0.0, 0.0, 100.0, -9999.0}, cells);
    select_slot(link, kSlotPsgw, "m3.d-1", "mm", "sprinkling from groundwater", true);
    for (std::size_t k = 0; k < cells.size(); ++k) cell_values(link, kSlotPsgw)[k] = static_cast<double>(k) / 100.0;
    ResultTablesWriter writer;
    // Only 37 tables may stay open at once, far fewer than the 200 zones, so most tables are
    // reopened for each line.
    writer.tables[0].keep_open = 37;
    Frame& frame = t.frame();
    // The first print falls at the start of February, and each print moves it on by a month.
    frame.timers.tim_prn = 20000201.0;
    accumulate_period_layers(link, kSvatDomain, 1);
    write_model_results_tables(frame, link, writer, 1);
    int prints = 0;
    // Each day adds one update and then moves the clock on. A print writes the period, clears the
    // sums and sets the next print time, in that order, so the next period starts from zero.
    while (get_tim_sim(frame) < get_tim_end(frame)) {
        accumulate_period_layers(link, kSvatDomain, 2);
        advance_timer(frame, "TimSim", "OneDay");
        if (get_tim_sim(frame) >= get_tim_prn(frame)) {
            write_model_results_tables(frame, link, writer, 2);
            zero_domain_layer_values(link);
            advance_timer(frame, "TimPrn", "OneMonth");
            ++prints;
        }
    }
    ASSERT_EQ(prints, 12);
    // Besides the three run files, only the 37 held tables stay open after the last print.
    EXPECT_EQ(frame.files.open_units().size(), 3u + 37u);
    // A stop flushes and closes every table that is open.
    t.expect_stop([&] { raise_error(frame, 9901, {}, std::nullopt, "stop"); });
    for (int k = 0; k < 200; ++k) {
        const std::string name = "tables/Balance_SV_0000" + std::to_string(1000 + k) + "_20000101-20001231.csv";
        const Lines lines = lines_of(t.read_file(name));
        // Sixteen header lines with one variable, plus one line per print.
        ASSERT_EQ(lines.size(), 16u + 12u) << name;
        // February 2000: 29 days of k/100 m3 over a hectare, in mm.
        EXPECT_EQ(lines[17].substr(0, 40), "2000-02-01,00:00:00,2000-03-01,00:00:00,") << name;
        // For k = 50, this is 29 × 0.5 m3 = 14.5 m3 over 10000 m2, or 1.45 mm; the tolerance
        // allows for two-decimal rounding.
        EXPECT_NEAR(std::stod(lines[17].substr(40)), 29.0 * k / 100.0 * 1000.0 / 10000.0, 0.005 + 1e-9) << name;
        // The twelfth line covers December up to the run's end.
        EXPECT_EQ(lines[27].substr(0, 39), "2000-12-01,00:00:00,2001-01-01,00:00:00") << name;
    }
}

TEST(BalanceTables, ALineLongerThanItsRecordStopsTheRun) {
    TestFrame t;
    use_result_run(t, "");
    HydroLinkState link = two_zones();
    // Mode 1 still succeeds; the first period line, with 65 values, is too long for the table's
    // record and stops the run, naming the file.
    for (int s = 1; s <= 65; ++s) select_slot(link, s, "m+MSL", "m+MSL", "", true);
    ResultTablesWriter writer;
    write_model_results_tables(t.frame(), link, writer, 1);
    t.frame().timers.tim_sim = 20010101.0;
    t.expect_stop([&] { write_model_results_tables(t.frame(), link, writer, 2); });
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while writing file: Balance_SV_00000003_20000101-20011231.csv");
    EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR iostat:   -2");
}

}  // namespace
}  // namespace kelvaro
