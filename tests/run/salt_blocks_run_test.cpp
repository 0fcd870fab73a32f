// A salt model that writes a block every few days describes the same salt as
// one that writes every day and repeats its blocks in between: both runs must
// leave the same results, to the byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run/main_program.hpp"
#include "run_files.hpp"
#include "support/test_run.hpp"
#include "synthetic_run.hpp"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using testing::TestRun;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The generator's table: its head line, and its blocks by day (svat,
// concentration), the concentrations raised into the range where crops suffer.
using SaltBlocks = std::map<double, std::vector<std::pair<int, double>>>;
SaltBlocks salt_blocks(const std::string& generated, std::string& head) {
    constexpr double kRaise = 10.0;
    std::istringstream in(generated);
    std::getline(in, head);
    head += "\n";
    SaltBlocks blocks;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string day, svat, unused, concentration;
        std::getline(fields, day, ',');
        std::getline(fields, svat, ',');
        std::getline(fields, unused, ',');
        std::getline(fields, concentration, ',');
        blocks[std::stod(day)].emplace_back(std::stoi(svat), kRaise * std::stod(concentration));
    }
    return blocks;
}

// The records of a block stamped `on`, but those of svat `left_out`.
void write_block(std::string& text, double on, const std::vector<std::pair<int, double>>& records,
                 int left_out = 0) {
    for (const auto& [svat, concentration] : records) {
        if (svat != left_out) text += example::salt_line(on, svat, concentration);
    }
}

// The generator's table with, with `every_day`, every block also one day
// before its own day, so that every day has a block. The driver reads a
// block once the day of the block before it has come: the block read on a
// day of the daily table is then the very block the sparse table has due on
// that day.
std::string salt_table(const std::string& generated, bool every_day) {
    std::string text;
    for (const auto& [day, records] : salt_blocks(generated, text)) {
        if (every_day && day >= 1.0) write_block(text, day - 1.0, records);
        write_block(text, day, records);
    }
    return text;
}

// The generator's daily table, whose last block lies one day after the run's
// last day, without that block (`repeat` false), or with it holding the
// concentrations of the block before it; with `leave_out_last`, the key's
// last svat has no line in any block.
std::string table_ending_on_the_last_day(const std::string& generated, bool repeat, bool leave_out_last = false) {
    std::string text;
    const SaltBlocks blocks = salt_blocks(generated, text);
    const int left_out = leave_out_last ? blocks.begin()->second.back().first : 0;
    for (auto b = blocks.begin(); b != std::prev(blocks.end()); ++b) write_block(text, b->first, b->second, left_out);
    if (repeat) write_block(text, blocks.rbegin()->first, std::prev(blocks.end(), 2)->second, left_out);
    return text;
}

double largest_value(const std::string& grid) {
    std::istringstream in(grid);
    std::string header;
    for (int i = 0; i < 6; ++i) std::getline(in, header);
    double largest = 0.0;
    for (double v; in >> v;) largest = std::max(largest, v);
    return largest;
}

struct RunResults {
    std::map<std::string, std::string> files;  // every file below "results", by its relative name
    std::string log;
};

// The run of `plan` with its salt table made from the generator's by `table`.
template <class Table>
RunResults run_results(const example::SyntheticRunPlan& plan, Table table) {
    TestRun t;
    example::write_synthetic_run(t.dir(), plan);
    const std::string salt = t.dir() + "/input/salt.csv.int";
    const std::string text = table(slurp(salt));
    std::ofstream(salt, std::ios::binary) << text;
    EXPECT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "example"}); }), "End of program");
    EXPECT_FALSE(t.exists("example.err")) << t.read_file("example.err");
    RunResults r;
    const fs::path results = fs::path(t.dir()) / "results";
    for (const auto& e : fs::recursive_directory_iterator(results)) {
        if (e.is_regular_file()) r.files[fs::relative(e.path(), results).string()] = slurp(e.path());
    }
    r.log = t.read_file("example.log");
    return r;
}

std::map<std::string, std::string> run_results(const example::SyntheticRunPlan& plan, bool daily_salt) {
    return run_results(plan, [&](const std::string& generated) { return salt_table(generated, daily_salt); }).files;
}

void expect_same_files(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, text] : a) {
        ASSERT_TRUE(b.count(name)) << name;
        EXPECT_EQ(text, b.at(name)) << name;
    }
}

TEST(SaltBlocksRun, BlocksEveryTwoDaysGiveTheResultsOfTheSameBlocksOnEveryDay) {
    example::SyntheticRunPlan plan = example::example_run_plan();
    plan.rows = 2;
    plan.cols = 4;
    plan.districts = 2;
    plan.days = 182;
    plan.salt_step_days = 2;
    plan.print_step = "OneMonth";
    const std::map<std::string, std::string> sparse = run_results(plan, false);
    const std::map<std::string, std::string> daily = run_results(plan, true);
    // The salt must reach the damage for the damage grids to tell.
    ASSERT_TRUE(sparse.count("damage/salinity_20200630.asc"));
    EXPECT_GT(largest_value(sparse.at("damage/salinity_20200630.asc")), 0.01);
    expect_same_files(sparse, daily);
}

// A table whose last block is stamped on the run's last day: the run needs
// no block after it, its last block holds, and the run ends with the grids
// of its last print time, as a run whose table repeats that block a day on.
// So it does when every block leaves out a svat: its blocks hold fewer
// records than the key lists svats, the last one as well.
TEST(SaltBlocksRun, ATableThatEndsOnTheRunsLastDayHoldsItsLastBlock) {
    struct Case {
        const char* name;
        int rows;
        int cols;
        int districts;
        int days;
        bool leave_out_last;
        const char* last_grid;  // of the last print time
        const char* end_line;
    };
    const Case cases[] = {
        // 1 January to 30 June 2020: crops on the land, whose days read the salt.
        {"every svat in every block", 2, 4, 2, 182, false, "damage/salinity_20200630.asc",
         "salt table input/salt.csv.int has no block after 2020-06-30 00:00:00"},
        // The generator's run of 10 x 12 cells and 244 days, as it comes.
        {"the key's last svat left out of every block", 10, 12, 4, 244, true, "damage/total_20200831.asc",
         "salt table input/salt.csv.int has no block after 2020-08-31 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        example::SyntheticRunPlan plan = example::example_run_plan();
        plan.rows = c.rows;
        plan.cols = c.cols;
        plan.districts = c.districts;
        plan.days = c.days;
        plan.salt_step_days = 1;
        plan.print_step = "OneMonth";
        const RunResults ended = run_results(
            plan, [&](const std::string& g) { return table_ending_on_the_last_day(g, false, c.leave_out_last); });
        const RunResults held = run_results(
            plan, [&](const std::string& g) { return table_ending_on_the_last_day(g, true, c.leave_out_last); });
        EXPECT_TRUE(ended.files.count(c.last_grid));
        expect_same_files(ended.files, held.files);
        EXPECT_NE(ended.log.find(c.end_line), std::string::npos) << ended.log;
        EXPECT_EQ(held.log.find("has no block after"), std::string::npos);
    }
}

}  // namespace
}  // namespace kelvaro
