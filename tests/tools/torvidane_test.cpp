// TORVIDANE driven in-process on a temporary working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "asc_to_idf/asc_to_idf.hpp"
#include "idf_layout/tool_stop.hpp"
#include "tools_test_support.hpp"

namespace {

using namespace tools_test;

// A 3 by 2 grid with CRLF line ends and one nodata cell in row 1; with cellsize 10 its extent runs
// to 1000.5 + 3 * 10 = 1030.5 in x and 2000 + 2 * 10 = 2020 in y.
const char* const grid_3x2 =
    "ncols 3\r\n"
    "nrows 2\r\n"
    "xllcorner 1000.5\r\n"
    "yllcorner 2000\r\n"
    "cellsize 10\r\n"
    "NODATA_value -9999\r\n"
    "1 -9999 3\r\n"
    "4 5.5 -2\r\n";

// Runs TORVIDANE with the wildcard as console input; returns the console.
std::string run(const TempDir& dir, const std::string& wildcard) {
    // The wildcard is the only typed line; the newline ends it as the Enter key would.
    std::istringstream in(wildcard + "\n");
    std::ostringstream console;
    // Everything the program prints, the prompt included, lands in console, so the tests compare
    // whole console texts; a ToolStop thrown here passes on to the caller.
    tools::run_torvidane(in, console, dir.path(), true);
    return console.str();
}

TEST(Torvidane, ConvertsEveryMatchingFileAndLeavesNoListFile) {
    TempDir dir;
    write_file(dir / "A.ASC", grid_3x2);
    write_file(dir / "B.ASC", grid_3x2);
    write_file(dir / "C.TXT", "not a grid");
    // Only the two .ASC names match, each announced in turn, so C.TXT is never read as a grid.
    EXPECT_EQ(run(dir, "*.ASC"),
              " GIVE WILDCARD (*.ASC) ? \n"
              " BUSY WITH A.ASC\n"
              " BUSY WITH B.ASC\n");
    EXPECT_TRUE(fs::exists(dir / "A.IDF"));
    EXPECT_TRUE(fs::exists(dir / "B.IDF"));
    EXPECT_FALSE(fs::exists(dir / "C.IDF"));
    // No list file named DIR.TXT may remain once the batch ends.
    EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));
}

TEST(Torvidane, ThreeByTwoGridGivesEighteenRecords) {
    TempDir dir;
    write_file(dir / "G.ASC", grid_3x2);
    run(dir, "G.ASC");
    const std::string b = read_file(dir / "G.IDF");
    // 72 bytes are 18 four-byte records: 12 of header and 3 * 2 = 6 cells.
    ASSERT_EQ(b.size(), 72u);
    // The value range ignores the nodata cell.
    expect_idf_head(b, {3, 2, 1000.5f, 1030.5f, 2000.0f, 2020.0f, -2.0f, 5.5f, -9999.0f});
    // Record 10 is the integer 0, and records 11 and 12 both hold the cell size of 10.
    EXPECT_EQ(record_int(b, 10), 0);
    EXPECT_EQ(record_real(b, 11), 10.0f);
    EXPECT_EQ(record_real(b, 12), 10.0f);
    const float expected[] = {1, -9999, 3, 4, 5.5f, -2};
    // Cells follow the header row by row in file order, nodata stored as its own value: cell k of
    // the 6 is record 13 + k.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(record_real(b, 13 + k), expected[k]) << "record " << 13 + k;
    // Row 2, column 1 lies at 13 + (2 - 1) * 3 + (1 - 1) = 16.
    EXPECT_EQ(record_real(b, 16), 4.0f);  // row 2, column 1
}

TEST(Torvidane, AllNodataGridStoresTheStartRange) {
    TempDir dir;
    write_file(dir / "N.ASC", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -1\n-1 -1\n");
    run(dir, "N.ASC");
    const std::string b = read_file(dir / "N.IDF");
    // With no cell but nodata, the minimum and maximum keep their starting values, 1.0e10 and
    // -1.0e10, so the stored range is inverted.
    EXPECT_EQ(record_real(b, 7), 1.0e10f);
    EXPECT_EQ(record_real(b, 8), -1.0e10f);
}

TEST(Torvidane, HeaderInFixedOrderWhateverTheKeywordsAndRowsOverLines) {
    TempDir dir;
    // xllcenter is taken as xllcorner; the keywords are not looked at; a row
    // is split over two lines; surplus values of a line are lost.
    write_file(dir / "H.ASC",
               "NCOLS 3\nNROWS 2\nxllcenter 5\nyllcenter 7\ncellsize 2\nnodata_value -9999\n"
               "1 2\n3\n4 5 6 99 98\n");
    run(dir, "H.ASC");
    const std::string b = read_file(dir / "H.IDF");
    // The third header value becomes xmin whether its keyword says corner or center; ymax is 7 + 2
    // rows * 2 = 11.
    EXPECT_EQ(record_real(b, 3), 5.0f);
    EXPECT_EQ(record_real(b, 5), 7.0f);
    EXPECT_EQ(record_real(b, 6), 11.0f);
    // Rows are filled value by value across lines: 1 2 on one line and 3 on the next make row 1.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(record_real(b, 13 + k), static_cast<float>(k + 1));
    // A maximum of 6 rather than 99 shows that 99 and 98, left over on the last line, were never
    // read as cells.
    EXPECT_EQ(record_real(b, 8), 6.0f);
}

TEST(Torvidane, EmptyExtentShowsTheMessageAndGoesOn) {
    TempDir dir;
    write_file(dir / "Z.ASC", "ncols 1\nnrows 1\nxllcorner 3\nyllcorner 0\ncellsize 0\nnodata 0\n8\n");
    // A cellsize of 0 makes xmax = 3 + 1 * 0 = 3, so the message is printed, yet the run goes on
    // and the file is still written.
    EXPECT_EQ(run(dir, "Z.ASC"),
              " GIVE WILDCARD (*.ASC) ? \n"
              " BUSY WITH Z.ASC\n"
              " XMIN >= XMAX     3.00000        3.00000    \n");
    const std::string b = read_file(dir / "Z.IDF");
    // 52 bytes are the 12 header records and the one cell; the four extent records hold all-zero
    // bits rather than the extent the header gives.
    ASSERT_EQ(b.size(), 52u);
    for (int r = 3; r <= 6; ++r) EXPECT_EQ(record_bits(b, r), 0u);
    EXPECT_EQ(record_real(b, 13), 8.0f);
    EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));
}

TEST(Torvidane, InputErrorsEndTheProgramAndLeaveNoListFile) {
    // A count with a fraction, and a second row cut off after one value, both end the whole run,
    // not just that file.
    for (const char* bad : {"ncols 3.5\nnrows 1\nx 0\ny 0\nc 1\nn 0\n1 2 3\n",
                            "ncols 3\nnrows 2\nx 0\ny 0\nc 1\nn 0\n1 2 3\n4\n"}) {
        TempDir dir;
        write_file(dir / "A.ASC", bad);
        write_file(dir / "B.ASC", grid_3x2);
        // B.ASC is converted after A.ASC, so a missing B.IDF shows the stop ends the batch before
        // the next match.
        EXPECT_THROW(run(dir, "*.ASC"), tools::ToolStop) << bad;
        EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));
        EXPECT_FALSE(fs::exists(dir / "B.IDF"));
    }
}

// A stop on the input leaves no IDF behind, and an IDF of that name from
// before as it was, whether the stop comes in the header or among the cells.
TEST(Torvidane, AStopOnTheInputLeavesNoOutputThatLooksConverted) {
    // Stops at a missing second row, at a row count the file cannot fill, at a word among the
    // cells, and at a header that ends before its nodata line.
    const char* const grids[] = {
        "ncols 3\nnrows 2\nx 0\ny 0\nc 1\nn 0\n1 2 3\n",
        "ncols 3\nnrows 2000000000\nx 0\ny 0\nc 1\nn 0\n1 2 3\n4 5 6\n",
        "ncols 3\nnrows 2\nx 0\ny 0\nc 1\nn 0\n1 2 3\n4 five 6\n",
        "ncols 3\nnrows 2\nx 0\ny 0\nc 1\n",
    };
    for (const char* grid : grids) {
        for (const bool earlier : {false, true}) {
            // The trace names the grid and whether an earlier A.IDF was there, since one loop
            // covers eight runs.
            SCOPED_TRACE(std::string(grid) + (earlier ? " over an earlier output" : ""));
            TempDir dir;
            write_file(dir / "A.ASC", grid);
            if (earlier) write_file(dir / "A.IDF", "earlier");
            EXPECT_THROW(run(dir, "A.ASC"), tools::ToolStop);
            std::vector<std::string> names;
            // Listing the whole folder catches any other file a stopped run might leave, not just
            // A.IDF.
            for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            if (earlier) {
                EXPECT_EQ(read_file(dir / "A.IDF"), "earlier");
                EXPECT_EQ(names, (std::vector<std::string>{"A.ASC", "A.IDF"}));
            } else {
                EXPECT_EQ(names, (std::vector<std::string>{"A.ASC"}));
            }
        }
    }
}

TEST(Torvidane, HeaderCountsNeverSizeATableNorOverflow) {
    // A few bytes that promise billions of cells end with the file; counts
    // of -2147483648 give an empty extent and no cells.
    struct Case {
        const char* grid;
        const char* stop;  // empty: converted
    };
    // The first two grids run out of values inside the row the stop names, so reading ends at end
    // of file instead of going through billions of cells; the last two convert with no cells.
    const Case cases[] = {
        {"ncols 2147483647\nnrows 2147483647\nx 0\ny 0\nc 1\nn -9999\n1 2\n",
         "ERROR READING ROW 1 OF A.ASC AT LINE 7: end of file"},
        {"ncols 3\nnrows 2000000000\nx 0\ny 0\nc 1\nn -9999\n1 2 3\n",
         "ERROR READING ROW 2 OF A.ASC AT LINE 7: end of file"},
        {"ncols -2147483648\nnrows -2147483648\nx 0\ny 0\nc 1\nn -9999\n", ""},
        {"ncols 0\nnrows 2147483647\nx 0\ny 0\nc 1\nn -9999\n", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "A.ASC", c.grid);
        std::string stop;
        try {
            run(dir, "A.ASC");
        } catch (const tools::ToolStop& e) {
            stop = e.what();
        }
        EXPECT_EQ(stop, c.stop) << c.grid;
        if (stop.empty()) {
            // At most 52 bytes, 13 records: the file carries no cells for these counts.
            EXPECT_LE(read_file(dir / "A.IDF").size(), 52u) << c.grid;
        }
    }
}

TEST(Torvidane, LowerEdgeOfTenThousandRowsOfATenthIsTheCorner) {
    TempDir dir;
    // 10000 rows of cellsize 0.1 must give ymax = 10000 * 0.1 = 1000 and ymin the given corner 0,
    // both compared as exact floats.
    std::string grid = "ncols 1\nnrows 10000\nxllcorner 0\nyllcorner 0\ncellsize 0.1\nNODATA_value -9999\n";
    for (int r = 0; r < 10000; ++r) grid += "1\n";
    write_file(dir / "T.ASC", grid);
    run(dir, "T.ASC");
    const std::string b = read_file(dir / "T.IDF");
    EXPECT_EQ(record_real(b, 5), 0.0f);
    EXPECT_EQ(record_real(b, 6), 1000.0f);
    // Record 4, xmax, is 0 + 1 * 0.1 = 0.1 for the one column.
    EXPECT_EQ(record_real(b, 4), 0.1f);
}

TEST(Torvidane, NoMatchEndsQuietly) {
    TempDir dir;
    // With no match only the prompt is printed.
    EXPECT_EQ(run(dir, "*.ASC"), " GIVE WILDCARD (*.ASC) ? \n");
    EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));
}

TEST(Torvidane, NamesFromAnotherDirectoryAreLookedForInTheCurrentOne) {
    TempDir dir;
    fs::create_directories(dir / "in");
    write_file(dir / "in" / "A.ASC", grid_3x2);
    try {
        // The wildcard matches in/A.ASC, but only the bare name A.ASC is opened in the working
        // directory, where it does not exist yet; the stop names that file.
        run(dir, "in/*.ASC");
        FAIL() << "no stop";
    } catch (const tools::ToolStop& stop) {
        EXPECT_NE(std::string(stop.what()).find("A.ASC"), std::string::npos);
    }
    write_file(dir / "A.ASC", grid_3x2);
    // Once A.ASC lies in the working directory, the same wildcard converts it there and writes
    // A.IDF beside it.
    run(dir, "in/*.ASC");
    EXPECT_TRUE(fs::exists(dir / "A.IDF"));
}

TEST(Torvidane, OutputNamedAsItsInputIsSkipped) {
    TempDir dir;
    const std::string idf = "precious bytes";
    write_file(dir / "X.IDF", idf);
    write_file(dir / "A.ASC", grid_3x2);
    // The wildcard * also matches X.IDF, whose output name is its own; the run skips it with a
    // message and goes on.
    EXPECT_EQ(run(dir, "*"),
              " GIVE WILDCARD (*.ASC) ? \n"
              " BUSY WITH A.ASC\n"
              " BUSY WITH X.IDF\n"
              " SKIPPED X.IDF: ITS OUTPUT NAME X.IDF IS ITS OWN NAME\n");
    EXPECT_EQ(read_file(dir / "X.IDF"), idf);
    EXPECT_TRUE(fs::exists(dir / "A.IDF"));
    EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));
}

TEST(Torvidane, AnOutputNameIsWrittenOnlyOncePerBatch) {
    TempDir dir;
    write_file(dir / "RAIN.2006.ASC", grid_3x2);
    write_file(dir / "RAIN.2007.ASC",
               "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata -9999\n42\n");
    // Both names cut at the first dot give RAIN.IDF, so the second is skipped instead of
    // overwriting the first.
    EXPECT_EQ(run(dir, "RAIN.*.ASC"),
              " GIVE WILDCARD (*.ASC) ? \n"
              " BUSY WITH RAIN.2006.ASC\n"
              " BUSY WITH RAIN.2007.ASC\n"
              " SKIPPED RAIN.2007.ASC: RAIN.IDF WAS ALREADY WRITTEN IN THIS BATCH\n");
    const std::string b = read_file(dir / "RAIN.IDF");
    EXPECT_EQ(record_int(b, 1), 3);  // the 2006 grid remains
    EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));
}

TEST(Torvidane, LineWithoutDotGivesTheBareExtension) {
    // The name is cut at its first dot, not its last, so .2006 is dropped along with .ASC.
    EXPECT_EQ(tools::output_name_for("RAIN.2006.ASC", ".IDF"), "RAIN.IDF");
    // A name without a dot yields only the extension.
    EXPECT_EQ(tools::output_name_for("GRID", ".IDF"), ".IDF");
    EXPECT_EQ(tools::output_name_for("a.b", ".ASC"), "a.ASC");
}

TEST(Torvidane, FixtureWithCrLfAndSplitRow) {
    TempDir dir;
    // TOOLS_FIXTURES is the fixture folder given to the build; the lowercase .asc name still gives
    // an output ending in upper case .IDF.
    fs::copy_file(fs::path(TOOLS_FIXTURES) / "grid_4x3.asc", dir / "grid_4x3.asc");
    run(dir, "*.asc");
    const std::string b = read_file(dir / "grid_4x3.IDF");
    // 12 header records and 4 * 3 = 12 cells make 96 bytes; record 24 is the last cell.
    ASSERT_EQ(b.size(), (12u + 12u) * 4u);
    expect_idf_head(b, {4, 3, 155000.0f, 155100.0f, 463000.0f, 463075.0f, -1.25f, 12.0f, -9999.0f});
    EXPECT_EQ(record_real(b, 24), 12.0f);
}

}  // namespace
