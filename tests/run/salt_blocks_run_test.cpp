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

// The generator's table with its concentrations raised into the range where
// crops suffer, and, with `every_day`, every block also one day before its
// own day, so that every day has a block. The driver reads a block once the
// day of the block before it has come: the block read on a day of the daily
// table is then the very block the sparse table has due on that day.
std::string salt_table(const std::string& generated, bool every_day) {
    constexpr double kRaise = 10.0;
    std::istringstream in(generated);
    std::string text;
    std::getline(in, text);
    text += "\n";
    std::map<double, std::vector<std::pair<int, double>>> blocks;  // day -> svat, concentration
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string day, svat, unused, concentration;
        std::getline(fields, day, ',');
        std::getline(fields, svat, ',');
        std::getline(fields, unused, ',');
        std::getline(fields, concentration, ',');
        blocks[std::stod(day)].emplace_back(std::stoi(svat), kRaise * std::stod(concentration));
    }
    for (const auto& [day, records] : blocks) {
        const auto write_on = [&, &records = records](double on) {
            for (const auto& [svat, concentration] : records) text += example::salt_line(on, svat, concentration);
        };
        if (every_day && day >= 1.0) write_on(day - 1.0);
        write_on(day);
    }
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

// The run's results: every file below "results", by its relative name.
std::map<std::string, std::string> run_results(const example::SyntheticRunPlan& plan, bool daily_salt) {
    TestRun t;
    example::write_synthetic_run(t.dir(), plan);
    const std::string salt = t.dir() + "/input/salt.csv.int";
    const std::string table = salt_table(slurp(salt), daily_salt);
    std::ofstream(salt, std::ios::binary) << table;
    EXPECT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "example"}); }), "End of program");
    EXPECT_FALSE(t.exists("example.err")) << t.read_file("example.err");
    std::map<std::string, std::string> files;
    const fs::path results = fs::path(t.dir()) / "results";
    for (const auto& e : fs::recursive_directory_iterator(results)) {
        if (e.is_regular_file()) files[fs::relative(e.path(), results).string()] = slurp(e.path());
    }
    return files;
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
    ASSERT_EQ(sparse.size(), daily.size());
    for (const auto& [name, text] : sparse) {
        ASSERT_TRUE(daily.count(name)) << name;
        EXPECT_EQ(text, daily.at(name)) << name;
    }
}

}  // namespace
}  // namespace kelvaro
