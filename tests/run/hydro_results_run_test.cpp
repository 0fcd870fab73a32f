// A whole run over the generated link with the hydrological results written
// as layers and tables: every print period reports its own updates only.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "run/main_program.hpp"
#include "run/model_schedule.hpp"
#include "support/link_fixture.hpp"
#include "support/test_run.hpp"

namespace kelvaro {
namespace {

using testing::Lines;
using testing::lines_of;
using testing::LinkFixture;
using testing::TestRun;

// The generated link and a control file "run1" over January and February,
// printing monthly into tables/ and layers/.
void write_two_month_run(const TestRun& t) {
    LinkFixture{}.write(t);
    t.write_file("run1.inp", "PauseError No\nKELVARO preprocessor ja\nTimStart 20050101\nTimEnd 20050228\n"
                             "OptDelTimPrn OneMonth\nWriteLayers ja\nWriteTables ja\nDirTables tables\n"
                             "DirLayers layers\n" +
                                 LinkFixture::control_items() + LinkFixture::crop_every_decade_item());
}

// Every file of a run's folder but the log, without the lines that say when
// it was made.
std::map<std::string, std::string> files_written(const TestRun& t) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(t.dir())) {
        if (!e.is_regular_file() || e.path().extension() == ".log") continue;
        const std::string name = std::filesystem::relative(e.path(), t.dir()).string();
        std::string kept;
        for (const std::string& line : lines_of(t.read_file(name))) {
            if (line.find("File created at") == std::string::npos) kept += line + "\n";
        }
        files[name] = kept;
    }
    return files;
}

TEST(HydroResultsRun, EachPrintPeriodStartsFromZero) {
    TestRun t;
    write_two_month_run(t);
    LinkFixture::write_crop_every_decade(t);
    EXPECT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "run1"}); }), "End of program");
    EXPECT_FALSE(t.exists("run1.err"));

    // Zone 3 is one cell holding svat 3: its potential evapotranspiration is
    // the same on every day (0.25 m3 interception and 0.003 m of 200 m2), so
    // a rate over January and over February is the same 0.85 m3 a day.
    const Lines zone3 = lines_of(t.read_file("tables/Balance_SV_00000003_20050101-20050228.csv"));
    ASSERT_GE(zone3.size(), 2u);
    EXPECT_EQ(zone3[zone3.size() - 3], "DateStart,TimeStart,DateEnd,TimeEnd,Hgw,ETpot_calc");
    EXPECT_EQ(zone3[zone3.size() - 2].substr(0, 39), "2005-01-01,00:00:00,2005-02-01,00:00:00");
    EXPECT_EQ(zone3[zone3.size() - 1].substr(0, 39), "2005-02-01,00:00:00,2005-03-01,00:00:00");
    EXPECT_EQ(zone3[zone3.size() - 2].substr(54), ",          0.85");
    EXPECT_EQ(zone3[zone3.size() - 1].substr(54), ",          0.85");
    EXPECT_TRUE(t.exists("tables/Balance_SV_00000007_20050101-20050228.csv"));
    EXPECT_TRUE(t.exists("tables/Balance_SV_00000012_20050101-20050228.csv"));

    // The layers of the second month match its table line.
    const Lines grid = lines_of(t.read_file("layers/ETpot_calc_20050201-20050301.asc"));
    ASSERT_EQ(grid.size(), 8u);
    EXPECT_EQ(grid[6].substr(14, 14), "          0.85");
    const Lines legend = lines_of(t.read_file("layers/meta_layers_svat.inf"));
    ASSERT_EQ(legend.size(), 15u);
    EXPECT_EQ(legend[13].substr(0, 22), "*                  Hgw");
}

// A unit of "Table Items" the period values cannot be written in stops the
// run at its set-up, naming the row, before a day of it; a run that writes
// neither layers nor tables converts nothing and goes on.
TEST(HydroResultsRun, ATableItemsUnitWithoutAConversionStopsBeforeTheFirstDay) {
    const struct {
        const char* name;
        const char* writes;
        bool stops;
    } cases[] = {
        {"layers", "WriteLayers ja\n", true},
        {"tables", "WriteTables ja\n", true},
        {"neither", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRun t;
        LinkFixture{}.write(t);
        LinkFixture::write_crop_every_decade(t);
        std::string items = LinkFixture::control_items();
        items.replace(items.find("sv_Hgw  [m+MSL]"), 15, "sv_Hgw  [m-mv]");
        t.write_file("run1.inp", std::string("PauseError No\nKELVARO preprocessor ja\nTimStart 20050101\n"
                                             "TimEnd 20050228\nOptDelTimPrn OneMonth\nDirTables tables\n"
                                             "DirLayers layers\n") +
                                     c.writes + items + LinkFixture::crop_every_decade_item());
        int days = 0;
        t.run().schedule.on_event = [&days](ScheduleEvent e, int) { days += e == ScheduleEvent::day ? 1 : 0; };
        const std::string stop = t.expect_stop([&] { main_program(t.run(), {"kelvaro", "run1"}); });
        if (!c.stops) {
            EXPECT_EQ(stop, "End of program") << t.read_file("run1.err");
            continue;
        }
        EXPECT_EQ(stop, "An error occurred - program stopped");
        EXPECT_EQ(days, 0);
        EXPECT_EQ(t.read_file("run1.err"),
                  "ERROR unable to convert unit of layer to unit: m-mv\nERROR check item: sv_Hgw in Table Items\n");
    }
}

// The whole run on a team of several threads, every piece of work shared as
// far as its few cells allow (the salt table read in windows of a few lines),
// writes the files of a run on one thread, byte for byte.
TEST(HydroResultsRun, ThreadsWriteTheFilesOfOneThread) {
    const auto run = [](int threads) {
        TestRun t;
        write_two_month_run(t);
        // Every crop on the land in every decade: each crop cell's damage is computed.
        std::string remaining = "decade crop fraction\n";
        for (int d = 1; d <= 36; ++d) {
            for (int crop = 1; crop <= 15; ++crop) {
                char record[40];
                std::snprintf(record, sizeof record, "%10d%10d%10.2f\n", d, crop, 0.5 + 0.03 * crop);
                remaining += record;
            }
        }
        t.write_file("crop_every_decade.inp", remaining);
        kelvaro::Run& r = t.run();
        testing::share_on_threads(r.frame, threads);
        r.hydro_link.salt_reader.read_bytes = 40;
        EXPECT_EQ(t.expect_stop([&] { main_program(r, {"kelvaro", "run1"}); }), "End of program");
        return files_written(t);
    };
    const auto one = run(1);
    EXPECT_GT(one.count("layers/ETpot_calc_20050201-20050301.asc"), 0u);
    for (int threads : {2, 3}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(run(threads), one);
    }
}

// The model step is one day whatever "OptDelTimMdl" and "FacDelTimMdl" say:
// the layers, tables and damage grids are those of a run without them, and
// one log line tells of a step that is not taken.
TEST(HydroResultsRun, TheModelStepIsOneDayWhateverTheControlFileSays) {
    const auto run = [](const std::string& items) {
        TestRun t;
        write_two_month_run(t);
        LinkFixture::write_crop_every_decade(t);
        t.write_file("run1.inp", items + t.read_file("run1.inp"));
        EXPECT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "run1"}); }), "End of program")
            << t.read_file("run1.err");
        std::map<std::string, std::string> files = files_written(t);
        files.erase("run1.inp");
        return std::pair{files, t.log_text()};
    };
    const auto [one_day, one_day_log] = run("");
    EXPECT_GT(one_day.count("layers/ETpot_calc_20050201-20050301.asc"), 0u);
    struct Case {
        const char* items;
        const char* log_line;  // none when empty
    };
    const Case cases[] = {
        {"OptDelTimMdl OneHour\n", "WARNING OptDelTimMdl OneHour not used: the model step is one day"},
        {"OptDelTimMdl OneSecond\nFacDelTimMdl 2\n",
         "WARNING OptDelTimMdl OneSecond and FacDelTimMdl 2 not used: the model step is one day"},
        {"FacDelTimMdl 0.5\n", "WARNING FacDelTimMdl 0.5 not used: the model step is one day"},
        {"OptDelTimMdl OneMonth\n", "WARNING OptDelTimMdl OneMonth not used: the model step is one day"},
        {"OptDelTimMdl OneDay\nFacDelTimMdl abc\n",
         "WARNING OptDelTimMdl OneDay and FacDelTimMdl abc not used: the model step is one day"},
        {"OptDelTimMdl OneDay\nFacDelTimMdl 1\n", ""},
        {"OptDelTimMdl OneHour\nFacDelTimMdl 24\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        const auto [files, log] = run(c.items);
        ASSERT_EQ(files.size(), one_day.size());
        for (const auto& [name, text] : one_day) {
            ASSERT_EQ(files.count(name), 1u) << name;
            EXPECT_EQ(files.at(name), text) << name;
        }
        const std::size_t at = log.find("not used: the model step");
        if (*c.log_line) {
            EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
            EXPECT_EQ(log.find("not used: the model step", at + 1), std::string::npos) << "more than once";
        } else {
            EXPECT_EQ(at, std::string::npos) << log;
        }
    }
}

}  // namespace
}  // namespace kelvaro
