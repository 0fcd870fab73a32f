/*
 * Checks that a set of balance tables keeps at most keep_open of them open, reopening the others
 * for each line while every file still ends with its header and all its lines, and that a negative
 * limit is replaced by the frame's own limit when a table is created.
 */
#include "hydro_results/balance_table_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/frame.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

// Table k is named tK.csv inside out with a backslash separator, and the first test reads it back
// through a forward slash.
BalanceTableSet make_set(int tables, int keep_open) {
    BalanceTableSet set;
    set.keep_open = keep_open;
    for (int k = 0; k < tables; ++k) {
        BalanceTableFile t;
        t.shown_name = std::string("t").append(std::to_string(k)).append(".csv");
        t.file_name = std::string("out\\").append(t.shown_name);
        set.tables.push_back(t);
    }
    return set;
}

TEST(BalanceTableFiles, TablesBeyondTheOpenLimitAreReopenedAndKeepEveryLine) {
    TestFrame t;
    // Written before the tables are created, so the expected contents at the end show that
    // creating table 3 replaces it.
    t.write_file("out/t3.csv", "an older table that is replaced\nwith two lines\n");
    BalanceTableSet set = make_set(5, 2);
    const std::vector<std::string> header = {"* head", "DateStart"};
    for (std::size_t k = 0; k < set.tables.size(); ++k) create_balance_table(t.frame(), set, k, header);
    EXPECT_NE(set.tables[0].unit, 0);
    EXPECT_NE(set.tables[1].unit, 0);
    EXPECT_EQ(set.tables[2].unit, 0);
    EXPECT_EQ(set.tables[4].unit, 0);
    for (int line = 1; line <= 3; ++line) {
        for (std::size_t k = 0; k < set.tables.size(); ++k) {
            append_balance_line(t.frame(), set, k, "line " + std::to_string(line));
        }
    }
    // After three rounds of five lines, only the two held tables remain open.
    EXPECT_EQ(t.frame().files.open_units().size(), 2u);
    close_balance_tables(t.frame(), set);
    EXPECT_TRUE(t.frame().files.open_units().empty());
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(t.read_file("out/t" + std::to_string(k) + ".csv"), "* head\nDateStart\nline 1\nline 2\nline 3\n")
            << k;
    }
}

TEST(BalanceTableFiles, TheLimitLeavesRoomForTheRunsOtherFiles) {
    TestFrame t;
    const int keep = balance_tables_to_keep_open(t.frame());
    EXPECT_GT(keep, 0);
    BalanceTableSet set = make_set(1, -1);
    create_balance_table(t.frame(), set, 0, {});
    EXPECT_EQ(set.keep_open, keep);
    EXPECT_NE(set.tables[0].unit, 0);
}

}  // namespace
}  // namespace kelvaro
