// The built programs, driven through standard input as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>
#include <sys/wait.h>

#include "tools_test_support.hpp"

namespace {

using namespace tools_test;

// status stays -1 when the program did not exit normally.
struct Outcome {
    int status = -1;
    std::string console;
};

// Runs the program in dir with the typed line as standard input; the
// console file lives in a directory of its own.
Outcome run_program(const char* exe, const TempDir& dir, const std::string& typed) {
    // The console file lives in its own directory, so the wildcard typed for dir can never match
    // it.
    const TempDir io;
    const int raw = wait_for(start_program(exe, dir, io, typed));
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.console = read_file(io / "console.out");
    return o;
}

// CRLF line ends, a fractional xllcorner, a nodata cell and the large value 1234567 exercise the
// header parsing and the number formats on the way back.
const char* const grid_a =
    "ncols        3\r\n"
    "nrows        2\r\n"
    "xllcorner    155000.25\r\n"
    "yllcorner    463000\r\n"
    "cellsize     25\r\n"
    "NODATA_value -9999\r\n"
    "1 2 3.5\r\n"
    "-9999 0.125 1234567\r\n";

// LF line ends, a lowercase "nodata_value" and a single cell.
const char* const grid_b =
    "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n-0.05\n";

// Converts both grids to IDF, removes the ASC files, and converts the IDFs back; the lowercase
// "*.idf" comes back uppercase in the prompt.
TEST(EndToEnd, TorvidaneThenVelsurantRoundTrip) {
    TempDir dir;
    write_file(dir / "A.ASC", grid_a);
    write_file(dir / "B.ASC", grid_b);
    Outcome t = run_program(TORVIDANE_EXE, dir, "*.ASC\n");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.console, " GIVE WILDCARD (*.ASC) ? \n BUSY WITH A.ASC\n BUSY WITH B.ASC\n");
    // 72 bytes is 12 four-byte header records plus 6 cells; B's 52 bytes is the same header plus 1
    // cell.
    EXPECT_EQ(read_file(dir / "A.IDF").size(), 72u);
    EXPECT_EQ(read_file(dir / "B.IDF").size(), 52u);
    EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));

    fs::remove(dir / "A.ASC");
    fs::remove(dir / "B.ASC");
    Outcome v = run_program(VELSURANT_EXE, dir, "*.idf\n");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.console, " GIVE WILDCARD (*.IDF) ? \n BUSY WITH A.IDF\n BUSY WITH B.IDF\n");
    EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));
    // Each value is written on its own line; 1234567 comes back as 0.123457E+07, so the round trip
    // keeps six digits.
    EXPECT_EQ(read_file(dir / "A.ASC"),
              "NCOLS                  3\r\n"
              "NROWS                  2\r\n"
              "XLLCORNER      155000.25\r\n"
              "YLLCORNER      463000.00\r\n"
              "CELLSIZE           25.00\r\n"
              "NODATA_VALUE    -9999.00\r\n"
              "     1.00000    \r\n"
              "     2.00000    \r\n"
              "     3.50000    \r\n"
              "    -9999.00    \r\n"
              "    0.125000    \r\n"
              "    0.123457E+07\r\n");
    EXPECT_EQ(read_file(dir / "B.ASC"),
              "NCOLS                  1\r\n"
              "NROWS                  1\r\n"
              "XLLCORNER           0.00\r\n"
              "YLLCORNER           0.00\r\n"
              "CELLSIZE            1.00\r\n"
              "NODATA_VALUE    -9999.00\r\n"
              "   -0.500000E-01\r\n");
}

// Velsurant reports a grid it will not convert on the console and still exits with status 0.
TEST(EndToEnd, VelsurantStopsEndWithStatusZeroAndLeaveNoListFile) {
    const struct {
        std::int32_t flag;
        float dy;
        const char* text;
    } cases[] = {{1, 25.0f, "ONLY EQUI.DIST. IDF SUSTAINED"}, {0, 20.0f, "DX.NE.DY"}};
    for (const auto& c : cases) {
        TempDir dir;
        // A 1x1 IDF of 13 records, in which only the tenth (the case's flag) and the eleventh (its
        // dy) differ between the cases.
        write_file(dir / "A.IDF", RecordBuilder()
                                      .i(1).i(1).r(0).r(25).r(0).r(25).r(1).r(1).r(-9999)
                                      .i(c.flag).r(c.dy).r(25).r(1)
                                      .bytes());
        Outcome v = run_program(VELSURANT_EXE, dir, "*.IDF\n");
        EXPECT_EQ(v.status, 0);
        EXPECT_EQ(v.console, std::string(" GIVE WILDCARD (*.IDF) ? \n BUSY WITH A.IDF\n") + c.text + "\n");
        EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));
        // The stopped conversion leaves A.ASC with no content.
        EXPECT_EQ(read_file(dir / "A.ASC"), "");
    }
}

// "x" where ncols needs an integer stops the batch at the header of the first file.
TEST(EndToEnd, TorvidaneInputErrorEndsWithStatusZeroAndLeavesNoListFile) {
    TempDir dir;
    write_file(dir / "A.ASC", "ncols x\n");
    Outcome t = run_program(TORVIDANE_EXE, dir, "*.ASC\n");
    EXPECT_EQ(t.status, 0);
    EXPECT_NE(t.console.find("ERROR READING HEADER OF A.ASC"), std::string::npos) << t.console;
    EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));
}

// "*" takes RAIN.2006.ASC, RAIN.2007.ASC and X.IDF in this order. Both RAIN files map to RAIN.IDF,
// so the second one is skipped. X.IDF would be written over itself, so it is skipped and keeps its
// bytes.
TEST(EndToEnd, MendedFaults) {
    TempDir dir;
    write_file(dir / "X.IDF", "not to be destroyed");
    write_file(dir / "RAIN.2006.ASC", grid_a);
    write_file(dir / "RAIN.2007.ASC", grid_b);
    Outcome t = run_program(TORVIDANE_EXE, dir, "*\n");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.console,
              " GIVE WILDCARD (*.ASC) ? \n"
              " BUSY WITH RAIN.2006.ASC\n"
              " BUSY WITH RAIN.2007.ASC\n"
              " SKIPPED RAIN.2007.ASC: RAIN.IDF WAS ALREADY WRITTEN IN THIS BATCH\n"
              " BUSY WITH X.IDF\n"
              " SKIPPED X.IDF: ITS OUTPUT NAME X.IDF IS ITS OWN NAME\n");
    EXPECT_EQ(read_file(dir / "X.IDF"), "not to be destroyed");
    // 72 bytes is grid_a's size, so the first file of the pair is the one kept.
    EXPECT_EQ(read_file(dir / "RAIN.IDF").size(), 72u);  // from RAIN.2006.ASC
    EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));
}

// The pair of failures: TORVIDANE stopped by a grid cut short leaves no IDF,
// and velsurant given an IDF left half-written leaves the grid of its name,
// the one to be restored, as it was.
TEST(EndToEnd, AFailedConversionLeavesNoGridBehindAndEmptiesNone) {
    // Cuts before the last "-9999", the one that starts the second data row, so the file ends
    // after row 1.
    const std::string cut = std::string(grid_a).substr(0, std::string(grid_a).rfind("-9999"));
    TempDir dir;
    write_file(dir / "A.ASC", cut);
    Outcome t = run_program(TORVIDANE_EXE, dir, "A.ASC\n");
    EXPECT_EQ(t.status, 0);
    EXPECT_NE(t.console.find("ERROR READING ROW 2 OF A.ASC"), std::string::npos) << t.console;
    EXPECT_FALSE(fs::exists(dir / "A.IDF"));

    // What a conversion stopped in the second row would have left: every
    // record up to the first row's cells.
    write_file(dir / "WHOLE.ASC", grid_a);
    run_program(TORVIDANE_EXE, dir, "WHOLE.ASC\n");
    // 4*15 bytes are the 12 header records and row 1's 3 cells, so reading fails at record 16, the
    // first cell of row 2.
    write_file(dir / "A.IDF", read_file(dir / "WHOLE.IDF").substr(0, 4 * 15));
    Outcome v = run_program(VELSURANT_EXE, dir, "A.IDF\n");
    EXPECT_EQ(v.status, 0);
    EXPECT_NE(v.console.find("ERROR READING RECORD 16 OF A.IDF"), std::string::npos) << v.console;
    // A.ASC still holds the cut grid written above; the failed conversion has not replaced or
    // emptied it.
    EXPECT_EQ(read_file(dir / "A.ASC"), cut);
}

// A list file that an earlier batch stopped by an error left in the folder
// (or a file of the user's of that name) is no grid: the wildcard "*" does
// not take it, and neither a batch that ends nor one that stops writes or
// removes it.
TEST(EndToEnd, AListFileInTheFolderIsNoGridAndStaysAsItWas) {
    // A valid 1x1 IDF with flag 0 and a dy of 25, which velsurant converts.
    const std::string idf = RecordBuilder()
                                .i(1).i(1).r(0).r(25).r(0).r(25).r(1).r(1).r(-9999)
                                .i(0).r(25).r(25).r(1)
                                .bytes();
    // The content the pre-existing list file must still have afterwards.
    const std::string leftover = "OLD.ASC\r\n";
    const struct {
        const char* name;
        const char* exe;
        const char* list_file;
        std::vector<std::pair<std::string, std::string>> inputs;
        const char* typed;
        std::string console;
        std::vector<std::string> names_after;
    } cases[] = {
        {"torvidane", TORVIDANE_EXE, "DIR.TXT", {{"A.ASC", grid_a}, {"B.ASC", grid_b}}, "*\n",
         " GIVE WILDCARD (*.ASC) ? \n BUSY WITH A.ASC\n BUSY WITH B.ASC\n",
         {"A.ASC", "A.IDF", "B.ASC", "B.IDF", "DIR.TXT"}},
        {"velsurant", VELSURANT_EXE, "dir.txt", {{"A.IDF", idf}, {"B.IDF", idf}}, "*\n",
         " GIVE WILDCARD (*.IDF) ? \n BUSY WITH A.IDF\n BUSY WITH B.IDF\n",
         {"A.ASC", "A.IDF", "B.ASC", "B.IDF", "dir.txt"}},
        {"torvidane stopped by its input", TORVIDANE_EXE, "DIR.TXT", {{"A.ASC", "ncols x\n"}, {"B.ASC", grid_b}},
         "*.ASC\n",
         " GIVE WILDCARD (*.ASC) ? \n BUSY WITH A.ASC\n"
         "ERROR READING HEADER OF A.ASC AT LINE 1: \"x\" is not an integer\n",
         {"A.ASC", "B.ASC", "DIR.TXT"}},
    };
    // Torvidane's list file is uppercase DIR.TXT and velsurant's lowercase dir.txt. In the third
    // case the error in A.ASC stops the batch, so B.ASC is never converted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& [name, bytes] : c.inputs) write_file(dir / name, bytes);
        write_file(dir / c.list_file, leftover);
        Outcome o = run_program(c.exe, dir, c.typed);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.console, c.console);
        std::vector<std::string> names;
        // The directory listing is sorted so it can be compared with names_after.
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names_after);
        EXPECT_EQ(read_file(dir / c.list_file), leftover);
    }
}

TEST(EndToEnd, ShellTextInTheWildcardIsNeverRun) {
    TempDir dir;
    // The whole typed line is taken as a wildcard; the missing HACKED.ASC shows that no shell ran
    // the text after "&".
    Outcome t = run_program(TORVIDANE_EXE, dir, "*.ASC & echo HACKED > HACKED.ASC\n");
    EXPECT_EQ(t.status, 0);
    EXPECT_FALSE(fs::exists(dir / "HACKED.ASC"));
    EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));
}

}  // namespace
