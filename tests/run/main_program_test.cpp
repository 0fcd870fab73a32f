/*
 * Tests that start whole runs through main_program, and in the last group the built kelvaro
 * program, then check what the run leaves behind. Each test makes a TestRun, writes run1.inp into
 * its directory, runs the program through run_main, and looks at the stop text, the files on disk,
 * the frame's state, or traces gathered by the schedule's on_event and on_model_call hooks. Most
 * tests clear schedule.models_on, and the hooks still record each day, print, year end and model
 * call. A small XML checker, xml_fault, lets the XML log and index tests confirm that odd names
 * are escaped, both after a normal end and after a stop.
 */
#include "run/main_program.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/test_run.hpp"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using testing::TestRun;
using testing::Lines;
using testing::lines_of;

// expect_stop runs the call and returns the text the run stopped with. A normal end also comes
// back this way, as "End of program", so this one string tells every outcome apart. The argument
// is passed as the word after the program name.
std::string run_main(TestRun& t, const std::string& argument) {
    return t.expect_stop([&] { main_program(t.run(), {"kelvaro", argument}); });
}

// Lists every entry under dir, directories as well as files, as paths relative to dir and sorted,
// so a whole tree can be compared with one expected list. For example, a file DIR/run1.inp yields
// both "DIR" and "DIR/run1.inp".
Lines directory_listing(const std::string& dir) {
    Lines names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- A small well-formedness check: declaration, one root element, nested
// elements with quoted attributes, text, and only the predefined entities.

bool skip_reference(const std::string& s, std::size_t& i) {
    // i points at the '&'. The name runs up to the next ';' and is accepted when it is one of the
    // five predefined entities or a decimal character reference such as "#38". A hexadecimal form
    // like "#x26" is refused because 'x' is not a digit.
    const std::size_t end = s.find(';', i);
    if (end == std::string::npos) return false;
    const std::string name = s.substr(i + 1, end - i - 1);
    const bool ok = name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos" ||
                    (name.size() > 1 && name[0] == '#' &&
                     name.find_first_not_of("0123456789", 1) == std::string::npos);
    // i moves past the ';' even when the name is refused; every caller returns at once on false,
    // so the position no longer matters then.
    i = end + 1;
    return ok;
}

// Only the characters of a name are checked, not its first character, so a name such as "1a"
// passes.
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':'; }

// Returns an empty string and leaves i unchanged when s[i] cannot start a name; callers treat the
// empty name as a bad tag or attribute.
std::string read_name(const std::string& s, std::size_t& i) {
    const std::size_t start = i;
    while (i < s.size() && is_name_char(s[i])) ++i;
    return s.substr(start, i - start);
}

void skip_blanks(const std::string& s, std::size_t& i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
}

// Empty when well-formed, else what is wrong and where.
std::string xml_fault(const std::string& s) {
    std::size_t i = 0;
    // The declaration is accepted only at offset 0, since rfind with position 0 is a prefix test.
    // Its content up to "?>" is skipped unchecked.
    if (s.rfind("<?xml", 0) == 0) {
        i = s.find("?>");
        if (i == std::string::npos) return "unterminated declaration";
        i += 2;
    }
    // Stack of the names of the open elements. root_done becomes true once the stack empties
    // through an end tag, or through a self-closing tag at the top level.
    Lines open;
    bool root_done = false;
    while (i < s.size()) {
        const std::string at = "at offset " + std::to_string(i);
        // Comments are allowed before, inside and after the root. Their body may not hold "--", so
        // "<!-- a -- b -->" is refused.
        if (s.compare(i, 4, "<!--") == 0) {
            const std::size_t end = s.find("-->", i + 4);
            if (end == std::string::npos) return "unterminated comment " + at;
            if (s.substr(i + 4, end - i - 4).find("--") != std::string::npos) return "-- in a comment " + at;
            i = end + 3;
            continue;
        }
        if (s[i] == '<') {
            // Any tag after the root has closed is refused; this is what rejects "<a/><b/>".
            if (root_done) return "content after the root element " + at;
            if (s.compare(i, 2, "</") == 0) {
                i += 2;
                const std::string name = read_name(s, i);
                skip_blanks(s, i);
                if (i >= s.size() || s[i] != '>') return "bad end tag " + at;
                ++i;
                // An end tag must name the innermost open element: for "<a></b>" the stack holds
                // "a" and the tag says "b".
                if (open.empty() || open.back() != name) return "end tag " + name + " does not match " + at;
                open.pop_back();
                // Becomes true only when the element just closed was the root.
                root_done = open.empty();
                continue;
            }
            ++i;
            const std::string name = read_name(s, i);
            // Markup that begins with a character outside names, such as "<!DOCTYPE" or a
            // processing instruction after the declaration, gives an empty name and is refused
            // here.
            if (name.empty()) return "bad start tag " + at;
            Lines attributes;
            for (;;) {
                skip_blanks(s, i);
                if (i >= s.size()) return "unterminated tag " + name;
                if (s.compare(i, 2, "/>") == 0) {
                    i += 2;
                    // A self-closing element is never pushed; when the stack is empty it was the
                    // root itself.
                    root_done = open.empty();
                    break;
                }
                if (s[i] == '>') {
                    ++i;
                    open.push_back(name);
                    break;
                }
                const std::string attribute = read_name(s, i);
                if (attribute.empty()) return "bad attribute in " + name + " " + at;
                // Attribute names are compared within this one tag only; the list starts empty for
                // each start tag.
                if (std::find(attributes.begin(), attributes.end(), attribute) != attributes.end())
                    return "repeated attribute " + attribute;
                attributes.push_back(attribute);
                skip_blanks(s, i);
                if (i >= s.size() || s[i] != '=') return "attribute without value " + at;
                ++i;
                skip_blanks(s, i);
                if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return "unquoted attribute " + at;
                // The value ends at the same kind of quote that opened it, so the other kind may
                // appear inside.
                const char quote = s[i++];
                while (i < s.size() && s[i] != quote) {
                    if (s[i] == '<') return "< in attribute " + attribute;
                    if (s[i] == '&') {
                        // In "a&b" no ';' follows the '&', so skip_reference fails and the
                        // attribute is refused.
                        if (!skip_reference(s, i)) return "bad reference in attribute " + attribute;
                    } else {
                        ++i;
                    }
                }
                if (i >= s.size()) return "unterminated attribute " + attribute;
                ++i;
            }
        } else if (s[i] == '&') {
            // A reference counts only inside an element; a lone '&' inside one, as in "<a>&</a>",
            // fails because no ';' follows.
            if (open.empty() || !skip_reference(s, i)) return "bad reference " + at;
        } else {
            // Only whitespace may stand outside the root, so "text<a/>" is refused at offset 0.
            if (open.empty() && !std::isspace(static_cast<unsigned char>(s[i]))) return "text outside the root " + at;
            ++i;
        }
    }
    // Reached by empty input and by a root left open, such as "<a>".
    if (!root_done) return "no complete root element";
    return {};
}

TEST(XmlCheck, TellsWellFormedFromBroken) {
    EXPECT_EQ(xml_fault(R"(<?xml version="1.0" ?>
<a x="1 &amp; 2"><b y='&lt;' />t&gt;</a>
)"),
              "");
    // Each broken input breaks a different rule: an unclosed root, a mismatched end tag, a bad
    // reference in an attribute, a '<' in an attribute, a bad reference in text, two roots, a
    // repeated attribute, and text before the root.
    for (const char* broken : {"<a>", "<a></b>", "<a x=\"a&b\" />", "<a x=\"<\" />", "<a>&</a>", "<a/><b/>",
                               "<a x=\"1\" x=\"2\" />", "text<a/>"}) {
        EXPECT_NE(xml_fault(broken), "") << broken;
    }
}

// ---- Start of the run.

constexpr const char* kOneDay = "TimStart 20200101\nTimEnd 20200101\nOptDelTimPrn OneDay\nPauseError No\n";

// The run's files stand beside the control file, and the normal end leaves
// no error file, also where a backslash separates the run's directories.
TEST(MainProgram, RunsTheControlFileNamedOnTheCommandLine) {
    // The cases show that the run keeps forward slashes in its control file name only before the
    // file itself. "DIR\SUB\run1" is kept as "DIR\SUB/run1.inp", while its files lie on disk in
    // DIR/SUB.
    const struct {
        const char* argument;
        const char* control_file;  // as the run names it
        std::string directory;     // where it stands on disk
    } cases[] = {
        {"DIR/run1", "DIR/run1.inp", "DIR"},
        {R"(DIR\run1)", "DIR/run1.inp", "DIR"},
        {R"("DIR\run1.inp")", "DIR/run1.inp", "DIR"},
        {R"(DIR\SUB\run1)", R"(DIR\SUB/run1.inp)", "DIR/SUB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        TestRun t;
        const std::string& dir = c.directory;
        // The control file is written where it stands on disk, not under the name the run keeps.
        t.write_file(dir + "/run1.inp", kOneDay);
        EXPECT_EQ(run_main(t, c.argument), "End of program");
        EXPECT_EQ(t.frame().state.files.control_file, c.control_file);
        // directory_listing recurses, so the directories themselves are part of the expected list.
        // No run1.err appears after a normal end.
        Lines files{dir + "/run1.inp", dir + "/run1.log", "DIR"};
        if (dir != "DIR") files.push_back(dir);
        std::sort(files.begin(), files.end());
        EXPECT_EQ(directory_listing(t.dir()), files);
        EXPECT_NE(t.read_file(dir + "/run1.log").find("\nEnd of program at: 2026-12-14  09:05:07\n"),
                  std::string::npos);
    }
}

TEST(MainProgram, AByteOrderMarkInFrontOfTheControlFileIsSkipped) {
    TestRun t;
    // The mark's bytes come right before the first item; reading tim_start as 20200101 below shows
    // that the TimStart line was still recognised.
    t.write_file("run1.inp", std::string("\xEF\xBB\xBF") + kOneDay);
    EXPECT_EQ(run_main(t, "run1"), "End of program") << t.read_file("run1.err");
    EXPECT_EQ(t.frame().timers.tim_start, 20200101.0);
}

// The yearly evaluation works at year ends: a run that reaches none says so
// in the log and, above the stop text, on the screen.
TEST(MainProgram, ARunWithoutAYearEndSaysSoWhenTheYearlyEvaluationIsOn) {
    const struct {
        const char* items;
        bool warned;
    } cases[] = {
        {"KELVARO main ja\nTimStart 20200401\nTimEnd 20200930\n", true},
        {"KELVARO main ja\nKELVARO preprocessor ja\nTimStart 20200401\nTimEnd 20200930\n", true},
        {"KELVARO main ja\nTimStart 20200401\nTimEnd 20210331\n", false},
        {"KELVARO main ja\nTimStart 20200101\nTimEnd 20201231\n", false},
        {"KELVARO preprocessor ja\nTimStart 20200401\nTimEnd 20200930\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        TestRun t;
        t.run().schedule.models_on = false;
        t.write_file("run1.inp", std::string(c.items) + "OptDelTimPrn OneDay\nPauseError No\n");
        EXPECT_EQ(run_main(t, "run1"), "End of program") << t.read_file("run1.err");
        const std::string warning = std::string(kNoYearEndWarning) + "\n";
        // err_text is what reached the screen; exactly the warning line appears there, or nothing
        // at all.
        EXPECT_EQ(t.err_text(), c.warned ? warning : "");
        EXPECT_EQ(t.read_file("run1.log").find(warning) != std::string::npos, c.warned);
    }
}

// A misspelled item reads as absent: its line gets a warning in the log and,
// above the stop text, on the screen; a line of any known item gets none.
TEST(MainProgram, ALineBeginningWithNoItemNameIsNamedInTheLogAndOnTheScreen) {
    const struct {
        const char* line;
        const char* warning;  // none when empty
    } cases[] = {
        {"droogte schade ja", "WARNING line 5 of the control file begins with no item name the program knows: "
                              "droogte schade ja"},
        {"droogteschade ja", ""},
        {"uitv. gem. gewaswaarde tabel out", ""},
        {"GLGcm glg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TestRun t;
        t.run().schedule.models_on = false;
        t.write_file("run1.inp", std::string(kOneDay) + c.line + "\n");
        EXPECT_EQ(run_main(t, "run1"), "End of program") << t.read_file("run1.err");
        const std::string warning = *c.warning ? std::string(c.warning) + "\n" : "";
        EXPECT_EQ(t.err_text(), warning);
        // The log holds a WARNING line only in the case that expects one.
        EXPECT_EQ(t.read_file("run1.log").find("WARNING") != std::string::npos, *c.warning != '\0');
        if (*c.warning) {
            EXPECT_NE(t.read_file("run1.log").find(warning), std::string::npos);
        }
    }
}

TEST(MainProgram, WithoutAReadableControlFileNothingIsWritten) {
    TestRun missing;
    // With no control file, the run stops with kIllegalRunId before it creates a log or an error
    // file.
    EXPECT_EQ(run_main(missing, "run1"), kIllegalRunId);
    EXPECT_TRUE(fs::is_empty(missing.dir()));

    TestRun unreadable;  // opens, but cannot be read
    // A directory named run1.inp can be opened but not read; afterwards the listing holds only
    // that directory.
    fs::create_directory(fs::path(unreadable.dir()) / "run1.inp");
    EXPECT_EQ(run_main(unreadable, "run1"), kIllegalRunId);
    EXPECT_EQ(directory_listing(unreadable.dir()), Lines{"run1.inp"});
}

TEST(MainProgram, ImpossibleStartDateEndsThroughTheStopWithoutWaiting) {
    // 2010 is not a leap year, so 30 February exceeds the 28 days of the month. With empty
    // standard input and no PauseError item, the stop must still return instead of waiting.
    TestRun t;  // standard input is empty and there is no PauseError item
    t.write_file("run1.inp", "TimStart 20100230\nTimEnd 20101231\n");
    EXPECT_EQ(run_main(t, "run1"), "An error occurred - program stopped");
    EXPECT_EQ(t.read_file("run1.err"),
              "ERROR Day in start or end of simulation is greater length of month\n"
              "ERROR time format: yyyymmdd\n");
    EXPECT_EQ(lines_of(t.read_file("run1.log")).back(), "Program failed");
}

TEST(MainProgram, MemoryRunningOutEndsThroughTheStop) {
    // Whatever asks for more memory than there is, the run ends with its
    // message in the error file and the log closed, never with an abort.
    // Also when it happens in a part of shared work that a helper of the
    // run's team runs: the caller's part waits until a helper has one.
    using Failure = std::function<void(Frame&)>;
    const Failure bad_alloc = [](Frame&) { throw std::bad_alloc(); };
    // std::vector throws std::length_error when a size exceeds max_size. The expected error file
    // shows that the run reports this case with the same kOutOfMemory message.
    const Failure length_error = [](Frame&) { throw std::length_error("vector::_M_default_append"); };
    const Failure on_a_helper = [](Frame& frame) {
        frame.use_team_of(2);
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<bool> helper_began{false};
        // Without the spinning wait, the caller could run both parts itself, and no helper would
        // ever throw.
        for_each_part(&frame.team(), 2, 2, [&](int) {
            if (std::this_thread::get_id() != caller) {
                helper_began.store(true);
                throw std::bad_alloc();
            }
            while (!helper_began.load()) std::this_thread::yield();
        });
    };
    for (const Failure& fail : {bad_alloc, length_error, on_a_helper}) {
        TestRun t;
        // The run covers 30 December 2010 to 2 January 2011, so exactly one year end falls inside;
        // each failure is raised there.
        t.write_file("run1.inp", "PauseError No\nOptDelTimPrn OneDay\nTimStart 20101230\nTimEnd 20110102\n");
        t.run().schedule.on_event = [&](ScheduleEvent e, int) {
            if (e == ScheduleEvent::year_end) fail(t.run().frame);
        };
        EXPECT_EQ(run_main(t, "run1"), "An error occurred - program stopped");
        EXPECT_EQ(t.read_file("run1.err"), std::string(kOutOfMemory) + "\n");
        EXPECT_EQ(lines_of(t.read_file("run1.log")).back(), "Program failed");
    }
}

TEST(MainProgram, RefusedItemValuesStopThroughTheItemReader) {
    // "Format log" is read before the log and the error file exist: nothing is left behind.
    TestRun t;
    // "txt" is not among the values of "Format log"; the listing shows that neither a log nor an
    // error file was made.
    t.write_file("run1.inp", std::string("Format log txt\n") + kOneDay);
    EXPECT_EQ(run_main(t, "run1"), "An error occurred - program stopped");
    EXPECT_EQ(directory_listing(t.dir()), Lines{"run1.inp"});
    EXPECT_NE(t.err_text().find("Format log"), std::string::npos);

    for (const char* item : {"OptDelTimPrn OneHour", "MapStack Ja", "KELVARO main 1", "Format output asc"}) {
        SCOPED_TRACE(item);
        TestRun r;
        r.write_file("run1.inp", item + std::string("\n") + kOneDay);
        EXPECT_EQ(run_main(r, "run1"), "An error occurred - program stopped");
        // The item name is the text up to the last space: "KELVARO main 1" gives "KELVARO main",
        // and "Format output asc" gives "Format output".
        const std::string name = std::string(item).substr(0, std::string(item).rfind(' '));
        // "MapStack" is read before the error file exists: its lines go to standard error.
        const std::string report = r.read_file("run1.err") + r.err_text();
        EXPECT_NE(report.find("item: " + name + " should have one of the following options:"), std::string::npos)
            << report;
    }
}

TEST(MainProgram, LogAndIndexFilesFollowTheirItems) {
    const struct {
        const char* items;
        Lines files;
    } cases[] = {
        {"", {"run1.inp", "run1.log"}},
        {"MapStack nee\nFormat log log\n", {"run1.inp", "run1.log"}},
        {"MapStack no\n", {"run1.inp", "run1.log"}},
        {"MapStack ja\n", {"run1.inp", "run1.log", "run1_MapStack.log"}},
        {"MapStack yes\nFormat log xml\n", {"run1.inp", "run1.xml", "run1_MapStack.xml"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        TestRun t;
        t.write_file("run1.inp", std::string(kOneDay) + c.items);
        EXPECT_EQ(run_main(t, "run1"), "End of program");
        EXPECT_EQ(directory_listing(t.dir()), c.files);
    }
}

TEST(MainProgram, RunSwitchesFromTheirItems) {
    struct Expected {
        bool pre, main, a, b, c, d, e;
        GridFormat format;
        bool layers, tables;
    };
    const struct {
        const char* items;
        Expected x;
    } cases[] = {
        {"", {false, false, true, true, true, true, true, GridFormat::esri_ascii, false, false}},
        {"KELVARO preprocessor ja\nKELVARO main yes\n", {true, true, true, true, true, true, true, GridFormat::esri_ascii, false, false}},
        {"KELVARO preprocessor nee\nKELVARO main nee\n", {false, false, true, true, true, true, true, GridFormat::esri_ascii, false, false}},
        {"KELVARO rekenmodules BD\n", {false, false, false, true, false, true, false, GridFormat::esri_ascii, false, false}},
        {"KELVARO rekenmodules a c\n", {false, false, true, false, false, false, false, GridFormat::esri_ascii, false, false}},
        {"KELVARO rekenmodules xyz\n", {false, false, false, false, false, false, false, GridFormat::esri_ascii, false, false}},
        {"Format output idf\nWriteLayers yes\nWriteTables ja\n",
         {false, false, true, true, true, true, true, GridFormat::idf, true, true}},
        {"WriteLayers nee\nWriteTables no\n", {false, false, true, true, true, true, true, GridFormat::esri_ascii, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        TestRun t;
        t.run().schedule.models_on = false;
        t.write_file("run1.inp", std::string(kOneDay) + c.items);
        ASSERT_EQ(run_main(t, "run1"), "End of program");
        const RunState& st = t.frame().state;
        const EvaluationSwitches& ev = st.evaluation;
        EXPECT_EQ(ev.preprocessor_on, c.x.pre);
        EXPECT_EQ(ev.main_on, c.x.main);
        EXPECT_EQ((std::array{ev.module_a, ev.module_b, ev.module_c, ev.module_d, ev.module_e}),
                  (std::array{c.x.a, c.x.b, c.x.c, c.x.d, c.x.e}));
        EXPECT_EQ(st.output_format, c.x.format);
        EXPECT_EQ(st.write_layers_on, c.x.layers);
        EXPECT_EQ(st.write_tables_on, c.x.tables);
        EXPECT_EQ(st.run_mode, 1);
        EXPECT_EQ(st.model_step, "OneDay");
    }
}

// ---- The day loop, seen through the model schedule.

struct LoopTrace {
    Lines events;  // "P<TimSim>" at print work, "Y<TimSim>" at year-end work
    std::vector<int> decades;  // one per day work
};

// PauseError No is appended so that a stop never waits. When a print hook fires, TimSim already
// holds the next day, so the print after 29 February 2020 is recorded as P20200301.
LoopTrace trace_run(TestRun& t, const std::string& control) {
    LoopTrace trace;
    t.write_file("run1.inp", control + "PauseError No\n");
    kelvaro::Run& run = t.run();
    run.schedule.models_on = false;
    run.schedule.on_event = [&](ScheduleEvent e, int decade) {
        const std::string when = std::to_string(static_cast<long long>(get_tim_sim(run.frame)));
        if (e == ScheduleEvent::day) trace.decades.push_back(decade);
        if (e == ScheduleEvent::print) trace.events.push_back("P" + when);
        if (e == ScheduleEvent::year_end) trace.events.push_back("Y" + when);
    };
    EXPECT_EQ(run_main(t, "run1"), "End of program");
    return trace;
}

TEST(DayLoop, PrintTimesAndYearEndsOfEachPrintStep) {
    const struct {
        const char* name;
        const char* control;
        std::size_t days;
        int first_decade, last_decade;
        Lines events;
    } cases[] = {
        {"one day", "OptDelTimPrn OneDay\nTimStart 20200229\nTimEnd 20200229\n", 1, 6, 6, {"P20200301"}},
        {"across the leap day", "OptDelTimPrn OneDay\nTimStart 20200227\nTimEnd 20200301\n", 4, 6, 7,
         {"P20200228", "P20200229", "P20200301", "P20200302"}},
        {"one day at the year end", "OptDelTimPrn OneDay\nTimStart 20201231\nTimEnd 20201231\n", 1, 36, 36,
         {"P20210101", "Y20210101"}},
        {"decades across February", "OptDelTimPrn OneDecade\nTimStart 20200211\nTimEnd 20200310\n", 29, 5, 7,
         {"P20200221", "P20200301", "P20200311"}},
        {"months of a leap year", "OptDelTimPrn OneMonth\nTimStart 20200101\nTimEnd 20201231\n", 366, 1, 36,
         {"P20200201", "P20200301", "P20200401", "P20200501", "P20200601", "P20200701", "P20200801",
          "P20200901", "P20201001", "P20201101", "P20201201", "P20210101", "Y20210101"}},
        {"two years", "TimStart 20190101\nTimEnd 20201231\n", 731, 1, 36,
         {"P20200101", "Y20200101", "P20210101", "Y20210101"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRun t;
        const LoopTrace trace = trace_run(t, std::string("KELVARO preprocessor ja\n") + c.control);
        EXPECT_EQ(trace.events, c.events);
        ASSERT_EQ(trace.decades.size(), c.days);
        EXPECT_EQ(trace.decades.front(), c.first_decade);
        EXPECT_EQ(trace.decades.back(), c.last_decade);
        // After the last day, the simulated time equals the end time that the frame holds.
        EXPECT_EQ(get_tim_sim(t.frame()), get_tim_end(t.frame()));
    }
}

TEST(DayLoop, WithoutThePerStepModelOnlyYearEndsFall) {
    TestRun t;
    const LoopTrace trace =
        trace_run(t, "KELVARO main ja\nOptDelTimPrn OneDay\nTimStart 20191230\nTimEnd 20200102\n");
    // With the main evaluation alone, no day work is called; only the year end at 20200101 falls
    // between 30 December and 2 January.
    EXPECT_EQ(trace.events, Lines{"Y20200101"});
    EXPECT_TRUE(trace.decades.empty());
    EXPECT_EQ(get_tim_prn(t.frame()), 20191231.0);  // never advanced
    // The next reset lies at the year end after the one just passed.
    EXPECT_EQ(get_tim_reset(t.frame()), 20210101.0);
    // The progress row still showed every day.
    int progress = 0;
    for (const auto& [row, text] : t.screen().written) progress += text.rfind(" Time of simulation", 0) == 0;
    // The run covers four days, 30 and 31 December and 1 and 2 January, and each wrote one
    // progress row.
    EXPECT_EQ(progress, 4);
}

TEST(ModelSchedule, CallsTheModelsTheSwitchesAsk) {
    using M = ModelCall;
    const struct {
        const char* items;
        // The run is the single day of 31 December, so each day, print and year-end call appears
        // once. With no switch on there is no call at all; the write items add the layer and table
        // calls at set-up and at the print.
        std::vector<M> calls;
    } cases[] = {
        {"", {}},
        {"KELVARO main ja\n", {M::evaluation_setup, M::yearly_evaluation}},
        {"KELVARO preprocessor ja\n",
         {M::hydro_link_setup, M::damage_model_setup, M::static_damage_layers, M::hydro_link_update,
          M::period_sums_and_damage, M::damage_results, M::period_reset, M::damage_reset}},
        {"KELVARO preprocessor ja\nKELVARO main ja\nWriteLayers ja\nWriteTables ja\n",
         {M::hydro_link_setup, M::damage_model_setup, M::static_damage_layers, M::static_result_layers,
          M::result_tables_setup, M::evaluation_setup, M::hydro_link_update, M::period_sums_and_damage,
          M::damage_results, M::period_result_layers, M::result_table_lines, M::period_reset, M::damage_reset,
          M::yearly_evaluation}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        TestRun t;
        std::vector<M> calls;
        t.run().schedule.models_on = false;
        t.run().schedule.on_model_call = [&](M m) { calls.push_back(m); };
        t.write_file("run1.inp", std::string(c.items) + "TimStart 20201231\nTimEnd 20201231\nOptDelTimPrn OneDay\n");
        EXPECT_EQ(run_main(t, "run1"), "End of program");
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(ModelSchedule, ADecadeWithoutCropSkipsTheDayWorkOnly) {
    using M = ModelCall;
    TestRun t;
    std::vector<std::string> calls;  // the day work of each day, then the print and year-end work
    kelvaro::Run& run = t.run();
    // Index 35 is decade 36, as the expected calls show: the flags are indexed by the decade minus
    // one.
    run.schedule.update_flags[35] = false;
    run.schedule.models_on = false;
    run.schedule.on_model_call = [&](M m) {
        const std::string day = std::to_string(static_cast<long long>(get_tim_sim(run.frame))) + " ";
        if (m == M::hydro_link_update) calls.push_back(day + "read");
        if (m == M::period_sums_and_damage) calls.push_back(day + "damage");
        if (m == M::damage_results) calls.push_back(day + "print");
        if (m == M::damage_reset) calls.push_back(day + "reset");
        if (m == M::yearly_evaluation) calls.push_back(day + "evaluation");
    };
    t.write_file("run1.inp", "KELVARO preprocessor ja\nKELVARO main ja\nTimStart 20201220\nTimEnd 20201231\n"
                             "OptDelTimPrn OneDay\n");
    EXPECT_EQ(run_main(t, "run1"), "End of program");
    // 20 December (decade 35) is updated; from 21 December (decade 36) on
    // nothing is read or computed, while every print and the year end still come.
    Lines expected{"20201220 read", "20201220 damage"};
    // The 12 days from 20 to 31 December give 12 prints, each recorded under the day after, from
    // 21 December to 1 January. The damage reset comes only at the year end.
    for (int day = 21; day <= 31; ++day) expected.push_back("202012" + std::to_string(day) + " print");
    expected.insert(expected.end(), {"20210101 print", "20210101 reset", "20210101 evaluation"});
    EXPECT_EQ(calls, expected);
}

TEST(ModelSchedule, BothModelsRefuseAPrintStepThatMissesAYearEnd) {
    const struct {
        const char* items;
        bool refused;
    } cases[] = {
        // 2021 has 365 days: every second day misses its year end.
        {"KELVARO preprocessor ja\nKELVARO main ja\nOptDelTimPrn OneDay\nFacDelTimPrn 2\n", true},
        {"KELVARO preprocessor ja\nKELVARO main ja\nOptDelTimPrn OneDay\n", false},
        {"KELVARO preprocessor ja\nKELVARO main ja\nOptDelTimPrn OneMonth\n", false},
        // One model alone never reads the grids of another print time.
        {"KELVARO preprocessor ja\nOptDelTimPrn OneDay\nFacDelTimPrn 2\n", false},
        {"KELVARO main ja\nOptDelTimPrn OneDay\nFacDelTimPrn 2\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        TestRun t;
        std::vector<ModelCall> calls;
        t.run().schedule.models_on = false;
        t.run().schedule.on_model_call = [&](ModelCall m) { calls.push_back(m); };
        t.write_file("run1.inp", std::string(c.items) + "TimStart 20210101\nTimEnd 20211231\nPauseError No\n");
        EXPECT_EQ(run_main(t, "run1"), c.refused ? "An error occurred - program stopped" : "End of program");
        if (c.refused) {
            EXPECT_EQ(t.read_file("run1.err"),
                      "ERROR Mismatch between year end and OptDelTimPrn times FacDelTimPrn\n"
                      "ERROR Check OptDelTimPrn or FacDelTimPrn\n");
            EXPECT_TRUE(calls.empty());  // refused before any model is set up
        } else {
            EXPECT_FALSE(t.exists("run1.err"));
        }
    }
}

// ---- XML files that stay readable whatever names reach them.

TEST(MainProgram, XmlLogAndIndexParseAfterNormalEndAndAfterStop) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "normal end");
        TestRun t;
        t.write_file("run1.inp",
                     "Format log xml\nMapStack ja\nKELVARO preprocessor ja\nOptDelTimPrn OneMonth\n"
                     "TimStart 20200101\nTimEnd 20200331\nPauseError No\n");
        kelvaro::Run& run = t.run();
        run.schedule.models_on = false;
        run.schedule.on_event = [&](ScheduleEvent e, int decade) {
            // The map stack entry is written at the first print, on 1 February. The stop is raised
            // during decade 5, from 11 to 20 February, so the index already holds the entry when
            // the run stops.
            if (e == ScheduleEvent::print && get_tim_sim(run.frame) == 20200201.0)
                write_map_stack_entry(run.frame, R"(Hgw & "<level>" (m))", R"(out/a&b<c>"_0000.asc)", "m<>", "OneMonth");
            if (stop && e == ScheduleEvent::day && decade == 5) raise_error(run.frame, 1001, R"(in/x&y<z>".asc)");
        };
        EXPECT_EQ(run_main(t, "run1"), stop ? "An error occurred - program stopped" : "End of program");
        const std::string log = t.read_file("run1.xml");
        const std::string index = t.read_file("run1_MapStack.xml");
        EXPECT_EQ(xml_fault(log), "") << log;
        EXPECT_EQ(xml_fault(index), "") << index;
        // The test expects every &, ", < and > of the parameter name to appear as a predefined
        // entity.
        EXPECT_NE(index.find("<parameterId>Hgw &amp; &quot;&lt;level&gt;&quot; (m)</parameterId>"), std::string::npos);
        EXPECT_EQ(t.exists("run1.err"), stop);
        if (stop) {
            EXPECT_NE(log.find(R"(<line level="0" description="ERROR file: in/x&amp;y&lt;z&gt;&quot;.asc does not exist" />)"),
                      std::string::npos);
            EXPECT_NE(log.find(R"(<line level="0" description="Program failed" />)"), std::string::npos);
        }
    }
}

// ---- The built program, as a user starts it (standard input closed).

struct Outcome {
    // Stays -1 when the process did not exit normally, for example when a signal ended it.
    int status = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened yields an empty string, since the iterator range is then empty.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Outcome run_kelvaro(const std::string& dir, const std::string& arguments) {
    // Standard output and standard error go to files beside dir rather than inside it, so the
    // tests can still find dir empty afterwards.
    const fs::path out = fs::path(dir).parent_path() / (fs::path(dir).filename().string() + ".stdout");
    const fs::path err = fs::path(dir).parent_path() / (fs::path(dir).filename().string() + ".stderr");
    // KELVARO_BIN is joined to the literals at compile time. The arguments are passed unquoted to
    // the shell, so a test can hand the program double quotes of its own, and standard input comes
    // from /dev/null.
    const std::string command = "cd '" + dir + "' && '" KELVARO_BIN "/kelvaro' " + arguments + " </dev/null >'" +
                                out.string() + "' 2>'" + err.string() + "'";
    Outcome o;
    const int rc = std::system(command.c_str());
    // WEXITSTATUS is read only after WIFEXITED has confirmed a normal exit.
    o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    o.out = slurp(out);
    o.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return o;
}

TEST(KelvaroProgram, WithoutArgumentShowsTheUsage) {
    TestRun t;
    const Outcome o = run_kelvaro(t.dir(), "");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "Please specify a RunID\n");
    EXPECT_NE(o.out.find("* Error: Improper model call. Model should be called as follows:"), std::string::npos);
    // Showing the usage leaves the working directory empty.
    EXPECT_TRUE(fs::is_empty(t.dir()));

    const Outcome bad = run_kelvaro(t.dir(), "run.1");
    EXPECT_EQ(bad.status, 0);
    // The test expects "run.1" to be refused for its extension, again with exit status 0.
    EXPECT_EQ(bad.err, "Invalid extension\n");
}

TEST(KelvaroProgram, ImpossibleStartDateStopsWithoutHanging) {
    TestRun t;
    t.write_file("run1.inp", "TimStart 20100230\nTimEnd 20101231\n");
    // The shell strips the double quotes, so the program receives run1.inp with its extension.
    // With standard input closed, the stop must still return.
    const Outcome o = run_kelvaro(t.dir(), R"("run1.inp")");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "An error occurred - program stopped\n");
    EXPECT_EQ(lines_of(t.read_file("run1.err")),
              (Lines{"ERROR Day in start or end of simulation is greater length of month",
                     "ERROR time format: yyyymmdd"}));
    EXPECT_EQ(lines_of(t.read_file("run1.log")).back(), "Program failed");
}

}  // namespace
}  // namespace kelvaro
