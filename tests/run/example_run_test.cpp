// The shipped example run, as the README starts it: the built program on the
// inputs the build generated, in a copy of their directory. It must end
// normally and leave the results the README points to, with values that make
// sense for damage fractions, yields and districts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using testing::Lines;
using testing::lines_of;

// Reads the whole file in binary mode so line endings stay as written; a file that cannot be
// opened gives an empty string, which the tests then see as a mismatch rather than an exception.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The values of an ESRI ASCII grid other than its nodata value.
std::vector<double> grid_values(const std::string& text) {
    // Skips the six label-value header lines, keeping only NODATA_value; with "NODATA_value -1" a
    // cell of -1 is dropped, and with no such label -9999 is the value dropped.
    std::istringstream in(text);
    std::string label;
    double nodata = -9999.0;
    for (int i = 0; i < 6; ++i) {
        double v = 0;
        in >> label >> v;
        if (label == "NODATA_value") nodata = v;
    }
    std::vector<double> values;
    // Reads numbers until extraction fails, so an all-nodata or missing grid gives an empty
    // vector, which callers check for.
    for (double v; in >> v;) {
        if (v != nodata) values.push_back(v);
    }
    return values;
}

// The last day of each month of 2020; 2020 is a leap year, hence 29 February.
const char* const kMonthEnds[] = {"20200131", "20200229", "20200331", "20200430", "20200531", "20200630",
                                  "20200731", "20200831", "20200930", "20201031", "20201130", "20201231"};

class ExampleRun : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test reads the same run's results in one temporary
    // directory.
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "kelvaro-example-XXXXXX").string();
        // An ASSERT here only leaves this function early, so status_ stays -1 and EndsNormally
        // fails instead of the suite crashing.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        const fs::path dir = dir_;
        fs::copy_file(fs::path(KELVARO_EXAMPLE_DIR) / "example.inp", dir / "example.inp");
        fs::copy(fs::path(KELVARO_EXAMPLE_DIR) / "input", dir / "input", fs::copy_options::recursive);
        // Stdin comes from /dev/null so the program can never wait for keyboard input, and both
        // output streams go to files that the tests read back.
        const std::string command = "cd '" + dir.string() + "' && '" KELVARO_BIN "/kelvaro' example </dev/null >stdout.txt 2>stderr.txt";
        const int rc = std::system(command.c_str());
        // A run killed by a signal has no exit status; -1 makes that a failure, like any nonzero
        // code.
        status_ = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // The error_code overload keeps a failed cleanup from throwing at the end of the suite.
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    static fs::path path(const std::string& name) { return fs::path(dir_) / name; }
    static std::string read(const std::string& name) { return slurp(path(name)); }
    // A missing file records a failure but still returns, giving an empty vector from the empty
    // text.
    static std::vector<double> grid(const std::string& name) {
        EXPECT_TRUE(fs::exists(path(name))) << name;
        return grid_values(read(name));
    }

    // Shared by every test of the suite; status_ stays -1 until the run has finished.
    static std::string dir_;
    static int status_;
};

std::string ExampleRun::dir_;
int ExampleRun::status_ = -1;

TEST_F(ExampleRun, EndsNormally) {
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(read("stderr.txt"), "End of program\n");
    EXPECT_FALSE(fs::exists(path("example.err"))) << read("example.err");
    const Lines log = lines_of(read("example.log"));
    ASSERT_GE(log.size(), 7u);
    EXPECT_EQ(log[0], "Log-file of KELVARO 1.0.0");
    // rfind from position 0 is a starts-with check: 0 only if the last line begins with the
    // prefix.
    EXPECT_EQ(log.back().rfind("End of program at: ", 0), 0u);
}

TEST_F(ExampleRun, WritesAMonthlyDamageGridOfEveryKindWithFractionsBetweenZeroAndOne) {
    for (const char* kind : {"survival", "drought", "inundation", "waterlogging", "salinity", "total"}) {
        for (const char* month : kMonthEnds) {
            const std::string name = std::string("results/damage/") + kind + "_" + month + ".asc";
            const std::vector<double> values = grid(name);
            ASSERT_FALSE(values.empty()) << name;
            // ASSERT stops at the first value outside [0, 1], so one bad grid does not flood the
            // output.
            for (double v : values) ASSERT_TRUE(v >= 0.0 && v <= 1.0) << name << ": " << v;
        }
    }
    for (const char* kind : {"inundation_days", "sprinkling_surface_water", "sprinkling_groundwater", "tpot", "tact"}) {
        EXPECT_TRUE(fs::exists(path(std::string("results/damage/") + kind + "_20201231.asc"))) << kind;
    }
    for (const char* map : {"landuse", "soil", "sprinkling_type", "area"}) {
        EXPECT_TRUE(fs::exists(path(std::string("results/damage/") + map + ".asc"))) << map;
    }
    // The dry part loses crop to drought over the year, the region not all of it.
    const std::vector<double> total = grid("results/damage/total_20201231.asc");
    double sum = 0;
    for (double v : total) sum += v;
    // If every cell were nodata this would be 0/0, a NaN that fails both bounds below.
    const double mean = sum / static_cast<double>(total.size());
    EXPECT_GT(mean, 0.01);
    EXPECT_LT(mean, 0.5);
}

TEST_F(ExampleRun, WritesResultLayersAndABalanceTablePerDistrict) {
    EXPECT_TRUE(fs::exists(path("results/layers/meta_layers_svat.inf")));
    for (const char* variable : {"Hgw", "Pm", "Psgw", "Pssw", "ETpot_calc", "ETact_calc", "Trel", "pelsino_con_rz"}) {
        EXPECT_TRUE(fs::exists(path(std::string("results/layers/") + variable + "_20200101-20200201.asc"))) << variable;
        EXPECT_TRUE(fs::exists(path(std::string("results/layers/") + variable + "_20201201-20210101.asc"))) << variable;
    }
    for (int district = 1; district <= 4; ++district) {
        const std::string name =
            "results/tables/Balance_SV_0000000" + std::to_string(district) + "_20200101-20201231.csv";
        const Lines lines = lines_of(read(name));
        ASSERT_GE(lines.size(), 13u) << name;
        // The last twelve lines are the monthly rows; 39 characters span the start and end
        // date-times, 10+1+8+1+10+1+8.
        EXPECT_EQ(lines[lines.size() - 12].substr(0, 39), "2020-01-01,00:00:00,2020-02-01,00:00:00") << name;
        EXPECT_EQ(lines.back().substr(0, 39), "2020-12-01,00:00:00,2021-01-01,00:00:00") << name;
    }
}

TEST_F(ExampleRun, WritesYearlyGridsWithPositiveYieldsAndDistrictTables) {
    for (const char* map : {"labour_cost", "energy_cost", "levies", "fixed_cost", "potential_value", "actual_value"}) {
        EXPECT_FALSE(grid(std::string("results/yearly/") + map + "_20201231.asc").empty()) << map;
    }
    const std::vector<double> potential = grid("results/yearly/potential_yield_20201231.asc");
    const std::vector<double> actual = grid("results/yearly/actual_yield_20201231.asc");
    ASSERT_EQ(potential.size(), actual.size());
    ASSERT_FALSE(actual.empty());
    for (std::size_t k = 0; k < actual.size(); ++k) {
        ASSERT_GT(actual[k], 0.0) << k;
        // Each cell's actual yield must be positive and no more than its potential yield in the
        // same position.
        ASSERT_LE(actual[k], potential[k]) << k;
    }
    for (const char* table : {"sprinkling", "sprinkling_cost", "damage", "yield", "value", "yield_euro"}) {
        const std::string text = read(std::string("results/districts/") + table + ".out");
        EXPECT_NE(text.find("2020"), std::string::npos) << table;
        if (std::string(table) == "value") continue;  // crop values are tabled per crop only
        for (int district = 1; district <= 4; ++district) {
            // The padding before the number must match the table's label exactly, or find misses
            // it.
            EXPECT_NE(text.find("District:          " + std::to_string(district)), std::string::npos)
                << table << " " << district;
        }
    }
}

}  // namespace
}  // namespace kelvaro
