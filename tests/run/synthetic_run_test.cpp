// Runs of other sizes from the example's generator, as a benchmark or a user
// asks for them, go through both models to the end; the same parameters
// always write the same bytes.
#include "synthetic_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "run/main_program.hpp"
#include "run_files.hpp"
#include "support/test_run.hpp"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using example::SyntheticRunPlan;
using testing::TestRun;

SyntheticRunPlan small_run() {
    SyntheticRunPlan s = example::example_run_plan();
    s.rows = 6;
    s.cols = 9;
    s.districts = 3;
    return s;
}

TEST(SyntheticRun, OtherSizesRunBothModelsToTheEnd) {
    const struct {
        const char* name;
        void (*change)(SyntheticRunPlan&);
        int svats;  // 0: not checked
    } cases[] = {
        {"small example", [](SyntheticRunPlan&) {}, 0},
        {"ten-day model steps", [](SyntheticRunPlan& s) { s.model_step_days = 10; }, 0},
        {"two svats in every cell of the whole grid",
         [](SyntheticRunPlan& s) {
             s.whole_grid_active = true;
             s.two_svat_share = 1.0;
         },
         2 * 6 * 9},
        {"two years, a salt block every ten days, yearly prints",
         [](SyntheticRunPlan& s) {
             s.first_year = 2021;
             s.days = 730;
             s.salt_step_days = 10;
             s.print_step = "OneYear";
         },
         0},
        {"no salt, no layers or tables, one district, grass only",
         [](SyntheticRunPlan& s) {
             s.salt = false;
             s.write_layers = false;
             s.write_tables = false;
             s.districts = 1;
             s.land_uses = {{1, 1.0}};
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticRunPlan plan = small_run();
        c.change(plan);
        TestRun t;
        const example::SyntheticRunSummary summary = example::write_synthetic_run(t.dir(), plan);
        if (c.svats > 0) {
            EXPECT_EQ(summary.svats, c.svats);
        }
        EXPECT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "example"}); }), "End of program");
        EXPECT_FALSE(t.exists("example.err")) << t.read_file("example.err");
        EXPECT_TRUE(t.exists("results/yearly/actual_yield.asc"));
    }
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SyntheticRun, SameParametersWriteTheSameBytesAndAnotherSeedOtherOnes) {
    TestRun t;
    SyntheticRunPlan plan = small_run();
    example::write_synthetic_run(t.dir() + "/a", plan);
    example::write_synthetic_run(t.dir() + "/b", plan);
    plan.seed += 1;
    example::write_synthetic_run(t.dir() + "/c", plan);
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(t.dir() + "/a")) {
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), t.dir() + "/a").string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"example.inp", "input/area_svat.inp", "input/districts.asc",
                                               "input/mod2svat.inp", "input/salt.csv.int", "input/scap_svat.inp",
                                               "input/svat.bda", "input/svat.key", "input/svat.tim"}));
    for (const std::string& name : names) {
        EXPECT_EQ(slurp(t.dir() + "/a/" + name), slurp(t.dir() + "/b/" + name)) << name;
    }
    EXPECT_NE(slurp(t.dir() + "/a/input/svat.bda"), slurp(t.dir() + "/c/input/svat.bda"));
}

// A national run numbers its svats past 99999: every number in its files
// must read as the integer it is.
TEST(SyntheticRun, LargeSvatNumbersAndDaysAreWrittenAsIntegers) {
    EXPECT_EQ(example::salt_line(100000.0, 100000, 0.5), "100000.0,100000,0.0,0.5000\n");
    EXPECT_EQ(example::salt_line(2.5, 1200000, 0.25), "2.5,1200000,0.0,0.2500\n");
}

TEST(SyntheticRun, RefusesImpossibleParameters) {
    const struct {
        const char* name;
        void (*change)(SyntheticRunPlan&);
    } cases[] = {
        {"no rows", [](SyntheticRunPlan& s) { s.rows = 0; }},
        {"no days", [](SyntheticRunPlan& s) { s.days = 0; }},
        {"model step of no days", [](SyntheticRunPlan& s) { s.model_step_days = 0; }},
        {"more districts than columns", [](SyntheticRunPlan& s) { s.districts = 10; }},
        {"share above 1", [](SyntheticRunPlan& s) { s.two_svat_share = 1.5; }},
        {"land use outside the classes", [](SyntheticRunPlan& s) { s.land_uses = {{47, 1.0}}; }},
        {"run id with a path", [](SyntheticRunPlan& s) { s.run_id = "../x"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticRunPlan plan = small_run();
        c.change(plan);
        TestRun t;
        EXPECT_THROW(example::write_synthetic_run(t.dir(), plan), std::invalid_argument);
        EXPECT_TRUE(fs::is_empty(t.dir()));
    }
}

}  // namespace
}  // namespace kelvaro
