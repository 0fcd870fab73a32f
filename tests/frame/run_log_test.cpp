/*
 * Tests the run log and the MapStack index. open_log sets up a text or XML run, opens its files
 * and optionally the index, then sets the run period. Each test writes through the log functions,
 * closes every open unit and compares the files read back with the expected lines.
 */
#include "frame/run_log.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;
using testing::Lines;
using testing::lines_of;

// A run with its log (text or XML) and, when asked, its MapStack index open,
// over the run period [start, end).
void open_log(TestFrame& t, bool xml, bool map_stack, const std::string& control = "PauseError No\n",
              double start = 20200101, double end = 20210101) {
    // xml_log and log_extension are set before open_run_files so the log opens as run.log or
    // run.xml.
    t.use_control_file(control);
    RunFiles& f = t.frame().state.files;
    f.xml_log = xml;
    f.log_extension = xml ? ".xml" : ".log";
    t.open_run_files();
    f.map_stack_on = map_stack;
    if (map_stack) {
        // The index gets its own unit from recreate_file before open_map_stack_index writes its
        // header.
        f.map_stack_unit = recreate_file(t.frame(), f.map_stack_file);
        open_map_stack_index(t.frame());
    }
    // The period is set after opening, and the index reads it when its first entry is written.
    t.frame().timers.tim_start = start;
    t.frame().timers.tim_end = end;
}

// An XML file of the log: its declaration, its root element `root`, the
// lines of the program and then `body`.
Lines xml_file(const std::string& root, const std::string& file_type, const Lines& body) {
    // Every XML file starts with the same declaration and program lines, so an expected file is
    // this prefix plus the differing body.
    Lines lines{
        R"(<?xml version="1.0" encoding="UTF-8" ?>)",
        root,
        R"(<line level="3" description="Type of file : )" + file_type + R"(" />)",
        R"(<line level="3" description="Name of model: KELVARO 1.0.0" />)",
        R"(<line level="3" description="Release date : 2026-12-14" />)",
        R"(<line level="3" description="Developed by : Morvane" />)",
    };
    lines.insert(lines.end(), body.begin(), body.end());
    return lines;
}

void close_files(TestFrame& t) {
    // Each open unit is closed so the files are complete before read_file reads them.
    for (int unit : t.frame().files.open_units()) t.frame().files.close(unit, true);
}

// Only &, <, > and the double quote are replaced; the apostrophe stays, and an existing entity is
// escaped again.
TEST(XmlEscape, EscapesTheFourSpecialCharactersOnly) {
    EXPECT_EQ(xml_escape(R"(a&b<c>"d')"), "a&amp;b&lt;c&gt;&quot;d'");
    EXPECT_EQ(xml_escape("out/sv_Hgw_0000.asc"), "out/sv_Hgw_0000.asc");
    EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
    EXPECT_EQ(xml_escape(""), "");
}

// In the text log trailing blanks are cut and an all-blank line is written empty.
// write_log_element writes its text unescaped, and a true footer flag adds 'Program failed'. The
// header and start line come from opening the run files.
TEST(RunLog, TextLogFromHeaderToFailedFooter) {
    TestFrame t;
    open_log(t, false, false);
    log_xml_line(t.frame(), "a body line   ");
    log_xml_line(t.frame(), "   ");
    write_log_element(t.frame(), 0, "ERROR a<b");
    write_log_footer(t.frame(), "2026-12-14  09:06:00", true);
    close_files(t);
    EXPECT_EQ(lines_of(t.read_file("run.log")), (Lines{
                                                    "Log-file of KELVARO 1.0.0",
                                                    "Release date: 2026-12-14",
                                                    "Developed by: Morvane",
                                                    "",
                                                    "Start program at: 2026-12-14  09:05:07",
                                                    "",
                                                    "a body line",
                                                    "",
                                                    "ERROR a<b",
                                                    "End of program at: 2026-12-14  09:06:00",
                                                    "Program failed",
                                                }));
}

// In XML, log_xml_line writes level 4 and write_log_element writes the level given. Descriptions
// are escaped, the blank line is dropped, and the footer closes the root.
TEST(RunLog, XmlLogEscapesItsDescriptions) {
    TestFrame t;
    open_log(t, true, false);
    log_xml_line(t.frame(), "file a&b<1>.asc");
    log_xml_line(t.frame(), "   ");
    write_log_element(t.frame(), 0, R"(ERROR file: "x" does not exist)");
    write_log_footer(t.frame(), "2026-12-14  09:06:00", false);
    close_files(t);
    EXPECT_EQ(lines_of(t.read_file("run.xml")),
              xml_file(R"(<Diag xmlns="urn:kelvaro:diag:1.0" version="1.0">)", "logfile",
                       {
                           R"(<line level="3" description="Start program at: 2026-12-14  09:05:07" />)",
                           R"(<line level="4" description="file a&amp;b&lt;1&gt;.asc" />)",
                           R"(<line level="0" description="ERROR file: &quot;x&quot; does not exist" />)",
                           R"(<line level="3" description="End of program at: 2026-12-14  09:06:00" />)",
                           R"(</Diag>)",
                       }));
}

// With no log open, the footer goes to standard error in text form.
TEST(RunLog, FooterBeforeTheLogIsOpenGoesToStandardError) {
    TestFrame t;
    write_log_footer(t.frame(), "2026-12-14  09:06:00", true);
    EXPECT_EQ(t.err_text(), "End of program at: 2026-12-14  09:06:00\nProgram failed\n");
}

TEST(MapStackIndex, FirstFileOfASeriesGivesOneEntryAndEveryFileALogLine) {
    TestFrame t;
    open_log(t, false, true);
    write_map_stack_entry(t.frame(), "Hgw (groundwater level)", "out/sv_Hgw_0000.asc", "m", "OneMonth");
    write_map_stack_entry(t.frame(), "Hgw (groundwater level)", "out/sv_Hgw_0001.asc", "m", "OneMonth");
    write_map_stack_entry(t.frame(), "yield", "tables/yield.out", "-");
    close_map_stack_index(t.frame());
    close_files(t);
    const Lines log = lines_of(t.read_file("run.log"));
    EXPECT_EQ(Lines(log.begin() + 6, log.end()), (Lines{
                                                     " -Hgw [m] (file: out/sv_Hgw_0000.asc)",
                                                     " -Hgw [m] (file: out/sv_Hgw_0001.asc)",
                                                     " -yield [-] (file: tables/yield.out)",
                                                 }));
    EXPECT_EQ(lines_of(t.read_file("run_MapStack.log")),
              xml_file(R"(<MapStacks xmlns="urn:kelvaro:mapstacks:1.0" version="1.0">)", "MapStack",
                       {
                           R"(<geoDatum>Rijksdriehoekstelsel</geoDatum>)",
                           R"(<mapStack>)",
                           R"(<locationId></locationId>)",
                           R"(<parameterId>Hgw (groundwater level)</parameterId>)",
                           R"(<timeStep unit="month" multiplier="12" />)",
                           R"(<startDate date="2020-01-01" time=" 00:00" />)",
                           R"(<endDate date="2021-01-01" time=" 00:00" /> )",
                           R"(<file>)",
                           R"(<ascii file="sv_Hgw_????.asc" /> )",
                           R"(<!-- ???? is the file number in four digits; from 10000 on it has all its digits -->)",
                           R"(</file>)",
                           R"(</mapStack>)",
                           R"(</MapStacks>)",
                       }));
}

// Names with 0000 inside a longer number, or not directly before the extension, open no further
// entry.
TEST(MapStackIndex, LongSeriesKeepOneEntry) {
    TestFrame t;
    open_log(t, false, true);
    // A daily series passes 9999 after 27 years: 10000 and 20000 hold "0000"
    // but are no first files.
    for (const char* name : {"out/damage_0000.asc", "out/damage_9999.asc", "out/damage_10000.asc",
                             "out/damage_20000.asc", "out/y20000101.asc", "out/x_0000_b.asc"}) {
        write_map_stack_entry(t.frame(), "damage", name, "-", "OneDay");
    }
    close_map_stack_index(t.frame());
    close_files(t);
    const std::string index = t.read_file("run_MapStack.log");
    std::size_t entries = 0;
    for (std::size_t at = index.find("<mapStack>"); at != std::string::npos; at = index.find("<mapStack>", at + 1)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << index;
    EXPECT_NE(index.find(R"(<ascii file="damage_????.asc" /> )"), std::string::npos) << index;
}

// The log line names the file as it is named on disk, '/' for a backslash.
TEST(MapStackIndex, EscapesParameterPatternAndDatumAndUsesTheOutputFormat) {
    TestFrame t;
    open_log(t, true, true, "geoDatum RD&<x>\n");
    // output_format idf makes the pattern an idf element instead of ascii. The geoDatum from the
    // control file is escaped, like the parameter and the pattern.
    t.frame().state.output_format = GridFormat::idf;
    write_map_stack_entry(t.frame(), "a<b>&c (x)", "out\\q\"&_0000.idf", "m", "OneYear");
    close_files(t);
    const std::string index = t.read_file("run_MapStack.xml");
    EXPECT_NE(index.find("<geoDatum>RD&amp;&lt;x&gt;</geoDatum>\n"), std::string::npos);
    EXPECT_NE(index.find("<parameterId>a&lt;b&gt;&amp;c (x)</parameterId>\n"), std::string::npos);
    EXPECT_NE(index.find("<idf file=\"q&quot;&amp;_????.idf\" /> \n"), std::string::npos);
    EXPECT_NE(t.read_file("run.xml").find(R"x(description=" -a&lt;b&gt;&amp;c [m] (file: out/q&quot;&amp;_0000.idf)")x"),
              std::string::npos);
}

// The multiplier counts steps in the period: leap year 2020 gives 366 days, and 20181211 to
// 20200221 gives 43 decades. From 10000 steps on, and for OneHour, no timeStep line is written.
TEST(MapStackIndex, TimeStepOfEachPrintStep) {
    const struct {
        const char* step;
        double start, end;
        const char* line;  // nullptr: no timeStep line
    } cases[] = {
        {"OneYear", 20200101, 20210101, R"(<timeStep unit="year" multiplier="1" />)"},
        {"OneMonth", 20200101, 20210101, R"(<timeStep unit="month" multiplier="12" />)"},
        {"OneDecade", 20200101, 20210101, R"(<timeStep unit="decade" multiplier="36" />)"},
        {"OneDay", 20200101, 20210101, R"(<timeStep unit="day" multiplier="366" />)"},
        {"OneDay", 20190101, 20200101, R"(<timeStep unit="day" multiplier="365" />)"},
        {"OneDecade", 20181211, 20200221, R"(<timeStep unit="decade" multiplier="43" />)"},
        {"OneDay", 19900101, 20170518, R"(<timeStep unit="day" multiplier="9999" />)"},
        {"OneDay", 19900101, 20170519, nullptr},
        {"OneHour", 20200101, 20210101, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " from " + std::to_string(c.start));
        TestFrame t;
        open_log(t, false, true, "PauseError No\n", c.start, c.end);
        write_map_stack_entry(t.frame(), "Hgw", "sv_Hgw_0000.asc", "m", c.step);
        close_files(t);
        const std::string index = t.read_file("run_MapStack.log");
        if (c.line) {
            EXPECT_NE(index.find(std::string(c.line) + "\n"), std::string::npos) << index;
        } else {
            EXPECT_EQ(index.find("<timeStep"), std::string::npos) << index;
        }
    }
}

// The period is fixed when the first entry is written, so a later tim_end is ignored. The OneHour
// entry repeats the previous entry's month step.
TEST(MapStackIndex, StepWithoutAUnitRepeatsThePreviousEntry) {
    TestFrame t;
    open_log(t, false, true);
    write_map_stack_entry(t.frame(), "A", "a_0000.asc", "m", "OneMonth");
    t.frame().timers.tim_end = 20300101;  // the period is fixed at the first entry
    write_map_stack_entry(t.frame(), "B", "b_0000.asc", "m", "OneHour");
    close_files(t);
    const std::string index = t.read_file("run_MapStack.log");
    const std::string month = R"(<timeStep unit="month" multiplier="12" />)";
    const std::size_t first = index.find(month);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(index.find(month, first + 1), std::string::npos);
    EXPECT_EQ(index.find("2030"), std::string::npos);
}

// With the index off, no index file is created, but the log line is still written.
TEST(MapStackIndex, OffOrWithoutTimeStepWritesTheLogLineOnly) {
    TestFrame t;
    open_log(t, false, false);
    write_map_stack_entry(t.frame(), "Hgw", "sv_Hgw_0000.asc", "m", "OneYear");
    close_files(t);
    EXPECT_FALSE(t.exists("run_MapStack.log"));
    EXPECT_NE(t.read_file("run.log").find(" -Hgw [m] (file: sv_Hgw_0000.asc)\n"), std::string::npos);
}

}  // namespace
}  // namespace kelvaro
