// velsurant driven in-process on a temporary working directory.
#include <gtest/gtest.h>

#include <sstream>
#include <utility>

#include "asc_to_idf/asc_to_idf.hpp"
#include "idf_layout/tool_stop.hpp"
#include "idf_to_asc/idf_to_asc.hpp"
#include "tools_test_support.hpp"

namespace {

using namespace tools_test;

// The Part's 2 x 2 example as TORVIDANE lays it out.
std::string example_idf(std::int32_t flag = 0, float dx = 25.0f, float dy = 25.0f,
                        float xmin = 155000.0f) {
    // Sixteen records, 64 bytes: counts, extent, value range, nodata, the integer flag, dy then
    // dx, and the four cells row by row; xmax is xmin + 50 whatever dx is passed.
    return RecordBuilder()
        .i(2).i(2)
        .r(xmin).r(xmin + 50.0f).r(463000.0f).r(463050.0f)
        .r(1.0f).r(3.5f).r(-9999.0f)
        .i(flag).r(dy).r(dx)
        .r(1.0f).r(2.0f).r(3.5f).r(-9999.0f)
        .bytes();
}

// Six header lines, then one cell per line in a 16-character field, every line ended by CRLF; the
// nodata cell is written as -9999.00.
const char* const example_ascii =
    "NCOLS                  2\r\n"
    "NROWS                  2\r\n"
    "XLLCORNER      155000.00\r\n"
    "YLLCORNER      463000.00\r\n"
    "CELLSIZE           25.00\r\n"
    "NODATA_VALUE    -9999.00\r\n"
    "     1.00000    \r\n"
    "     2.00000    \r\n"
    "     3.50000    \r\n"
    "    -9999.00    \r\n";

std::string run(const TempDir& dir, const std::string& wildcard) {
    std::istringstream in(wildcard + "\n");
    std::ostringstream console;
    tools::run_velsurant(in, console, dir.path(), true);
    return console.str();
}

// Returns the stop's text, or "(no stop)" when the run ends normally, so a test can compare either
// outcome as a string.
std::string stop_text(const TempDir& dir, const std::string& wildcard) {
    try {
        run(dir, wildcard);
    } catch (const tools::ToolStop& stop) {
        return stop.what();
    }
    return "(no stop)";
}

TEST(Velsurant, TenLineExampleByteForByte) {
    TempDir dir;
    write_file(dir / "EXAMPLE.IDF", example_idf());
    EXPECT_EQ(run(dir, "*.IDF"), " GIVE WILDCARD (*.IDF) ? \n BUSY WITH EXAMPLE.IDF\n");
    // The whole file is compared, CRLF ends and padding included.
    EXPECT_EQ(read_file(dir / "EXAMPLE.ASC"), example_ascii);
    EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));
}

TEST(Velsurant, NotEquidistantStopsBeforeAnyOutput) {
    TempDir dir;
    write_file(dir / "A.IDF", example_idf(1));
    write_file(dir / "B.IDF", example_idf());
    // A.IDF is read first and its flag of 1 stops the run, so B.IDF, though valid, is never
    // converted.
    EXPECT_EQ(stop_text(dir, "*.IDF"), "ONLY EQUI.DIST. IDF SUSTAINED");
    EXPECT_FALSE(fs::exists(dir / "A.ASC"));
    EXPECT_FALSE(fs::exists(dir / "B.ASC"));
    EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));
}

TEST(Velsurant, NonSquareCellsStop) {
    TempDir dir;
    write_file(dir / "A.IDF", example_idf(0, 25.0f, 20.0f));
    EXPECT_EQ(stop_text(dir, "*.IDF"), "DX.NE.DY");
    // read_file gives an empty text for a missing file too, so this passes whether A.ASC was never
    // made or made empty.
    EXPECT_EQ(read_file(dir / "A.ASC"), "");
    EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));
}

TEST(Velsurant, ShortFileIsAReadErrorThatEndsTheProgram) {
    TempDir dir;
    // 60 bytes are 15 records, one cell short of the 16 records the counts need.
    write_file(dir / "A.IDF", example_idf().substr(0, 60));
    const std::string text = stop_text(dir, "*.IDF");
    EXPECT_NE(text.find("A.IDF"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir / "DIR.TXT"));
}

// The input is checked before the output is made: a grid of the output's
// name (the one the IDF was made from) is left as it was by every stop.
TEST(Velsurant, AStopOnTheInputLeavesTheGridOfTheSameNameAsItWas) {
    std::string no_cells = example_idf();
    // ncols 0 keeps the file at full length yet leaves no cells to convert.
    set_record_int(no_cells, 1, 0);
    const std::pair<const char*, std::string> inputs[] = {
        {"not equidistant", example_idf(1)},
        {"dx and dy differ", example_idf(0, 25.0f, 20.0f)},
        {"no cells", no_cells},
        {"a record short", example_idf().substr(0, 60)},
        {"a byte short", example_idf().substr(0, 63)},
    };
    for (const auto& [name, idf] : inputs) {
        SCOPED_TRACE(name);
        TempDir dir;
        write_file(dir / "A.IDF", idf);
        write_file(dir / "A.ASC", example_ascii);
        // Each case must stop, and the grid named A.ASC, the output's name, must stay byte for
        // byte.
        EXPECT_NE(stop_text(dir, "A.IDF"), "(no stop)");
        EXPECT_EQ(read_file(dir / "A.ASC"), example_ascii);
    }
}

TEST(Velsurant, HeaderNumbersReadBackToTheValuesTheFileHolds) {
    // Ten wide with two decimals where that reads back; else the shortest
    // text that does, never "0.00" for a small cell or asterisks.
    TempDir dir;
    // A cell size of 0.001 would print as 0.00 with two decimals, and 12000000.00 would not fit
    // ten places, so both take the shortest text that reads back; nodata -1e30 likewise.
    std::string idf = example_idf(0, 0.001f, 0.001f, 12000000.0f);
    set_record_real(idf, 9, -1e30f);
    write_file(dir / "A.IDF", idf);
    run(dir, "A.IDF");
    const std::string text = read_file(dir / "A.ASC");
    // The header ends where the first cell line begins; each value fills a ten-wide field after a
    // fourteen-character label.
    EXPECT_EQ(text.substr(0, text.find("     1.00000")),
              "NCOLS                  2\r\n"
              "NROWS                  2\r\n"
              "XLLCORNER     " "   1.2e+07\r\n"
              "YLLCORNER     " " 463000.00\r\n"
              "CELLSIZE      " "     0.001\r\n"
              "NODATA_VALUE  " "    -1e+30\r\n");
}

TEST(Velsurant, HeaderCountsTheFileCannotHoldStopBeforeAnyLine) {
    struct Case {
        std::int32_t ncols, nrows;
        const char* stop;
    };
    // Counts of zero or less stop with NO CELLS; counts the file cannot hold stop at record 17,
    // the first past its 16, as 2 * 3 = 6 cells need records 13 to 18.
    const Case cases[] = {
        {0, 2147483647, "NO CELLS IN A.IDF: NCOLS 0, NROWS 2147483647"},
        {-3, 2, "NO CELLS IN A.IDF: NCOLS -3, NROWS 2"},
        {2147483647, 2147483647, "ERROR READING RECORD 17 OF A.IDF"},
        {2, 3, "ERROR READING RECORD 17 OF A.IDF"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string idf = example_idf();
        set_record_int(idf, 1, c.ncols);
        set_record_int(idf, 2, c.nrows);
        write_file(dir / "A.IDF", idf);
        EXPECT_EQ(stop_text(dir, "A.IDF"), c.stop);
        // Empty or absent: no line of the grid is written before the stop.
        EXPECT_EQ(read_file(dir / "A.ASC"), "");
    }
}

TEST(Velsurant, OutputNamedAsItsInputIsSkipped) {
    TempDir dir;
    write_file(dir / "X.ASC", "keep me");
    write_file(dir / "Y.IDF", example_idf());
    // The wildcard * matches X.ASC, whose output would be itself, so it is skipped and Y.IDF is
    // still converted.
    EXPECT_EQ(run(dir, "*"),
              " GIVE WILDCARD (*.IDF) ? \n"
              " BUSY WITH X.ASC\n"
              " SKIPPED X.ASC: ITS OUTPUT NAME X.ASC IS ITS OWN NAME\n"
              " BUSY WITH Y.IDF\n");
    EXPECT_EQ(read_file(dir / "X.ASC"), "keep me");
    EXPECT_EQ(read_file(dir / "Y.ASC"), example_ascii);
}

TEST(Velsurant, AnOutputNameIsWrittenOnlyOncePerBatch) {
    TempDir dir;
    write_file(dir / "RAIN.2006.IDF", example_idf());
    write_file(dir / "RAIN.2007.IDF", example_idf(0, 30.0f, 30.0f));
    // RAIN.2006.IDF and RAIN.2007.IDF both map to RAIN.ASC; the second, with cells of 30, is
    // skipped.
    const std::string console = run(dir, "RAIN*");
    EXPECT_NE(console.find(" SKIPPED RAIN.2007.IDF: RAIN.ASC WAS ALREADY WRITTEN IN THIS BATCH\n"),
              std::string::npos)
        << console;
    // A cell size of 25 in the kept grid shows the first file's output stayed.
    EXPECT_EQ(read_file(dir / "RAIN.ASC"), example_ascii);
}

TEST(Velsurant, RoundTripReproducesHeaderAndValues) {
    TempDir dir;
    write_file(dir / "R.ASC",
               "ncols 3\nnrows 2\nxllcorner 155000.25\nyllcorner 463000.5\ncellsize 12.5\n"
               "nodata_value -9999\n0.1 12345.678 -9999\n1e-3 -42.5 7\n");
    {
        std::istringstream in("R.ASC\n");
        std::ostringstream console;
        // TORVIDANE makes R.IDF from the text grid first.
        tools::run_torvidane(in, console, dir.path(), true);
    }
    // R.ASC is removed so the file read below can only be velsurant's output.
    fs::remove(dir / "R.ASC");
    run(dir, "R.IDF");
    // Header values keep two decimals and cells six significant digits: 12345.678 comes back as
    // 12345.7 and 0.001 in E form, so values return rounded, not exact.
    EXPECT_EQ(read_file(dir / "R.ASC"),
              "NCOLS                  3\r\n"
              "NROWS                  2\r\n"
              "XLLCORNER      155000.25\r\n"
              "YLLCORNER      463000.50\r\n"
              "CELLSIZE           12.50\r\n"
              "NODATA_VALUE    -9999.00\r\n"
              "    0.100000    \r\n"
              "     12345.7    \r\n"
              "    -9999.00    \r\n"
              "    0.100000E-02\r\n"
              "    -42.5000    \r\n"
              "     7.00000    \r\n");
}

}  // namespace
