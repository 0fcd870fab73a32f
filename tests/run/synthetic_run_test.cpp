// Runs of other sizes from the example's generator, as a benchmark or a user
// asks for them, go through both models to the end; the same parameters
// always write the same bytes.
#include "synthetic_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "run/main_program.hpp"
#include "run_files.hpp"
#include "support/test_run.hpp"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using example::SyntheticRunPlan;
using testing::TestRun;

// Each test starts from the example plan cut to 6 rows, 9 columns and 3 districts. The case that
// counts 2 * 6 * 9 svats depends on these sizes.
SyntheticRunPlan small_run() {
    SyntheticRunPlan s = example::example_run_plan();
    s.rows = 6;
    s.cols = 9;
    s.districts = 3;
    return s;
}

// Each case changes one copy of the small plan, writes it, and runs it. The run must stop with
// "End of program" and leave no error file. For every year end the case lists, each of the eight
// yearly maps must be present.
TEST(SyntheticRun, OtherSizesRunBothModelsToTheEnd) {
    const struct {
        const char* name;
        void (*change)(SyntheticRunPlan&);
        int svats;  // 0: not checked
        std::vector<std::string> year_ends;  // of the yearly grids the run keeps
    } cases[] = {
        {"small example", [](SyntheticRunPlan&) {}, 0, {"20201231"}},
        {"ten-day model steps", [](SyntheticRunPlan& s) { s.model_step_days = 10; }, 0, {"20201231"}},
        {"two svats in every cell of the whole grid",
         [](SyntheticRunPlan& s) {
             // Every cell of the grid is active and every cell holds two svats, so the summary
             // must count 2 * 6 * 9 = 108 svats.
             s.whole_grid_active = true;
             s.two_svat_share = 1.0;
         },
         2 * 6 * 9, {"20201231"}},
        {"two years, a salt block every ten days, yearly prints",
         [](SyntheticRunPlan& s) {
             // 2021 and 2022 have 365 days each, so 730 days run from 1 January 2021 to 31
             // December 2022. That gives the two year ends 20211231 and 20221231.
             s.first_year = 2021;
             s.days = 730;
             s.salt_step_days = 10;
             s.print_step = "OneYear";
         },
         0, {"20211231", "20221231"}},
        {"no salt, no layers or tables, one district, grass only",
         [](SyntheticRunPlan& s) {
             // This case switches off every optional input and leaves a single land use holding
             // the whole share of 1.0.
             s.salt = false;
             s.write_layers = false;
             s.write_tables = false;
             s.districts = 1;
             s.land_uses = {{1, 1.0}};
         },
         0, {"20201231"}},
    };
    // Each case starts again from small_run, so a change made by one case does not carry into the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticRunPlan plan = small_run();
        c.change(plan);
        TestRun t;
        const example::SyntheticRunSummary summary = example::write_synthetic_run(t.dir(), plan);
        // The summary's svat count is only checked where the case gives a number.
        if (c.svats > 0) {
            EXPECT_EQ(summary.svats, c.svats);
        }
        EXPECT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "example"}); }), "End of program");
        EXPECT_FALSE(t.exists("example.err")) << t.read_file("example.err");
        // Every year end writes the yearly grids of its own year beside those
        // of the years before.
        for (const char* map : {"labour_cost", "energy_cost", "levies", "fixed_cost", "potential_yield",
                                "actual_yield", "potential_value", "actual_value"}) {
            for (const std::string& end : c.year_ends) {
                EXPECT_TRUE(t.exists("results/yearly/" + std::string(map) + "_" + end + ".asc")) << map << " " << end;
            }
        }
    }
}

// Every run the generator agrees to write, kelvaro runs; a run it refuses,
// its message says which numbers of days would do, and they do. The cases
// are the options a user types.
TEST(SyntheticRun, EveryRunTheGeneratorWritesKelvaroRunsToTheEnd) {
    // When written is false, check_plan must refuse the options as typed. The run then goes ahead
    // with a number of days taken from the refusal.
    const struct {
        std::vector<std::string> options;
        bool written;  // as asked, or only with the days the refusal names
    } cases[] = {
        {{"days=365"}, false},  // 2020 is a leap year: the last day is 30 December
        {{"days=366", "format=idf"}, true},
        {{"first_year=2021", "days=365", "model_step=7", "salt_step=10"}, true},
        {{"days=31", "model_step=10"}, true},
        {{"print_step=OneYear", "days=365"}, false},
        {{"print_step=OneYear", "first_year=2019", "days=731", "salt=no"}, true},  // 2020 inside
        {{"print_step=OneDecade", "days=1"}, false},
        {{"print_step=OneDecade", "days=58"}, false},  // 27 February
        {{"print_step=OneDecade", "days=60", "model_step=3", "salt_step=7"}, true},  // 29 February
        {{"print_step=OneDecade", "first_year=2021", "days=59", "format=idf"}, true},  // 28 February
        {{"print_step=OneDecade", "first_year=2021", "days=375"}, true},  // 10 January of the next year
        {{"print_step=OneDay", "days=1"}, true},
        {{"print_step=OneDay", "days=400", "model_step=30", "salt_step=3", "format=idf"}, true},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const std::string& o : c.options) name += o + " ";
        SCOPED_TRACE(name);
        SyntheticRunPlan plan = small_run();
        // The options are applied in the order given, over the small plan.
        for (const std::string& o : c.options) example::apply_option(plan, o);
        // The refusal stays empty when check_plan accepts the plan. The assertion compares that
        // with what the case expects.
        std::string refusal;
        try {
            example::check_plan(plan);
        } catch (const std::invalid_argument& e) {
            refusal = e.what();
        }
        ASSERT_EQ(refusal.empty(), c.written) << refusal;
        if (!refusal.empty()) {
            // The refusal names one or two numbers of days; each of them would do.
            std::vector<int> offered;
            // The scan starts at the first "take days=" and then moves to each later " days=".
            // Starting from at + 1 moves past the match just found. For each match, stoi reads the
            // digits after its '=' and stops at the first character that is not a digit.
            for (std::size_t at = refusal.find("take days="); at != std::string::npos;
                 at = refusal.find(" days=", at + 1)) {
                offered.push_back(std::stoi(refusal.substr(refusal.find('=', at) + 1)));
            }
            ASSERT_FALSE(offered.empty()) << refusal;
            // The refusal must also name print_step=OneDay as a way to keep the asked days.
            EXPECT_NE(refusal.find("print_step=OneDay"), std::string::npos) << refusal;
            // Each offered number is checked on a copy, so plan keeps its refused days until the
            // next step.
            for (int days : offered) {
                SyntheticRunPlan other = plan;
                other.days = days;
                EXPECT_NO_THROW(example::check_plan(other)) << days;
            }
            // The run goes ahead with the last number found, so refused cases must also run to the
            // end.
            plan.days = offered.back();
        }
        TestRun t;
        example::write_synthetic_run(t.dir(), plan);
        EXPECT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "example"}); }), "End of program");
        EXPECT_FALSE(t.exists("example.err")) << t.read_file("example.err");
    }
    // Only the print steps kelvaro takes are offered.
    for (const char* step : {"OneQuarter", "OneHour", "Period", "onemonth"}) {
        SyntheticRunPlan plan = small_run();
        plan.print_step = step;
        try {
            example::check_plan(plan);
            // This line is reached only when check_plan accepted a step it must refuse.
            ADD_FAILURE() << step;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("OneDay, OneDecade, OneMonth or OneYear"), std::string::npos);
        }
    }
}

// The file is read whole in binary mode, so the comparisons see the exact bytes with no line-end
// translation.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Folders a and b get the same plan. Folder c gets the same plan with the seed raised by one.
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
    // Directory iteration has no set order, so the names are sorted before being compared with the
    // expected list.
    std::sort(names.begin(), names.end());
    // The generator must write exactly these nine files, with nothing more below the folder.
    EXPECT_EQ(names, (std::vector<std::string>{"example.inp", "input/area_svat.inp", "input/districts.asc",
                                               "input/mod2svat.inp", "input/salt.csv.int", "input/scap_svat.inp",
                                               "input/svat.bda", "input/svat.key", "input/svat.tim"}));
    for (const std::string& name : names) {
        EXPECT_EQ(slurp(t.dir() + "/a/" + name), slurp(t.dir() + "/b/" + name)) << name;
    }
    // Only svat.bda is required to change with the seed; the other files may match.
    EXPECT_NE(slurp(t.dir() + "/a/input/svat.bda"), slurp(t.dir() + "/c/input/svat.bda"));
}

// A national run numbers its svats past 99999: every number in its files
// must read as the integer it is.
TEST(SyntheticRun, LargeSvatNumbersAndDaysAreWrittenAsIntegers) {
    // The day is written with one decimal, the svat as a plain integer, then 0.0 and the
    // concentration with four decimals. So 100000 comes out as "100000.0" and "100000", not in
    // exponent form.
    EXPECT_EQ(example::salt_line(100000.0, 100000, 0.5), "100000.0,100000,0.0,0.5000\n");
    EXPECT_EQ(example::salt_line(2.5, 1200000, 0.25), "2.5,1200000,0.0,0.2500\n");
}

// A second run generated into the folder of a first would replace the
// first one's inputs, and the first would then run on the second's data.
TEST(SyntheticRun, RefusesAFolderThatHoldsARunAndLeavesItAsItWas) {
    // The helper maps each file's path relative to dir to its content, so the folder before and
    // after can be compared byte for byte.
    const auto files_below = [](const fs::path& dir) {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = slurp(e.path());
        }
        return files;
    };
    const struct {
        const char* name;
        void (*prepare)(TestRun& t);  // what its folder holds before
        bool refused;
    } cases[] = {
        {"a generated run", [](TestRun& t) { example::write_synthetic_run(t.dir(), small_run()); }, true},
        {"a generated run that has run",
         [](TestRun& t) {
             example::write_synthetic_run(t.dir(), small_run());
             EXPECT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "example"}); }), "End of program");
         },
         true},
        {"a control file of another name", [](TestRun& t) { t.write_file("mine.INP", "*\n"); }, true},
        {"inputs without a control file", [](TestRun& t) { t.write_file("input/svat.key", ""); }, true},
        {"other files",
         [](TestRun& t) {
             // Loose notes and an old result grid do not make the folder a run, so the second run
             // is written into it.
             t.write_file("notes.txt", "x\n");
             t.write_file("results/old.asc", "x\n");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRun t;
        c.prepare(t);
        // The snapshot is taken after prepare, so a refused write must leave exactly what prepare
        // left.
        const auto before = files_below(t.dir());
        SyntheticRunPlan second = small_run();
        // The second plan differs in run id and seed, so any overwrite would show up as changed
        // bytes.
        second.run_id = "second";
        second.seed += 1;
        // An accepted write adds files, so this case only checks that no exception is thrown and
        // skips the comparison.
        if (!c.refused) {
            EXPECT_NO_THROW(example::write_synthetic_run(t.dir(), second));
            continue;
        }
        try {
            example::write_synthetic_run(t.dir(), second);
            ADD_FAILURE() << "written";
        } catch (const example::UsedFolder& e) {
            EXPECT_NE(std::string(e.what()).find("a folder of its own"), std::string::npos) << e.what();
        }
        EXPECT_EQ(files_below(t.dir()), before);
    }
}

// A refused number of districts comes with the numbers that would do, and
// they do.
TEST(SyntheticRun, RefusedDistrictsSayWhatWouldDo) {
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> offered;
    } cases[] = {
        {{"rows=1", "cols=1"}, {"districts=1", "cols=4"}},
        {{"cols=3", "districts=0"}, {"districts=1", "districts=3"}},
        {{"cols=5", "districts=6"}, {"districts=5", "cols=6"}},
    };
    for (const auto& c : cases) {
        SyntheticRunPlan plan = example::example_run_plan();
        for (const std::string& o : c.options) example::apply_option(plan, o);
        // The trace names the case by its first and last option.
        SCOPED_TRACE(c.options.front() + " " + c.options.back());
        std::string refusal;
        try {
            example::check_plan(plan);
        } catch (const std::invalid_argument& e) {
            refusal = e.what();
        }
        ASSERT_FALSE(refusal.empty());
        // Each offered option must appear in the refusal's text. Applied alone to the refused
        // plan, that option must be enough for check_plan to accept it.
        for (const std::string& option : c.offered) {
            EXPECT_NE(refusal.find(option), std::string::npos) << refusal;
            SyntheticRunPlan other = plan;
            example::apply_option(other, option);
            EXPECT_NO_THROW(example::check_plan(other)) << option;
        }
    }
}

// Each case makes one parameter impossible. write_synthetic_run must throw invalid_argument.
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
        {"cell area beyond the columns of area_svat", [](SyntheticRunPlan& s) { s.cell_size = 10000.0; }},
        {"an output format kelvaro does not write", [](SyntheticRunPlan& s) { s.output_format = "netcdf"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticRunPlan plan = small_run();
        c.change(plan);
        TestRun t;
        EXPECT_THROW(example::write_synthetic_run(t.dir(), plan), std::invalid_argument);
        // The folder must still be empty, so the plan is checked before any file or subfolder is
        // created.
        EXPECT_TRUE(fs::is_empty(t.dir()));
    }
}

}  // namespace
}  // namespace kelvaro
