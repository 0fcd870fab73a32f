#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/text_input.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/grid_test_support.hpp"
#include "grids/grid_state.hpp"
#include "grids/read_layer.hpp"
#include "grids/write_layer.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::make_grid;
using testing::open_test_run;
using testing::TestFrame;

// A 3 x 2 grid at the origin with three active cells holding 1.5, -2.7 and 1e12.
GridDefinition small_grid(const std::string& file) {
    GridDefinition g = make_grid({.nrows = 2, .ncols = 3, .xllcorner = 0.0, .yllcorner = 0.0, .cellsize = 25.0,
                                  .nodata = -9999.0},
                                 {{1, 1}, {1, 3}, {2, 2}});
    create_layer(g.layers[0], "damage", "-", std::nullopt, file, true, g);
    g.layers[0].Values = {1.5, -2.7, 1e12};
    return g;
}

TEST(AsciiGridWriter, WritesHeaderAndFixedWidthFieldsByDesignator) {
    struct Case {
        const char* designator;
        const char* rows;
    };
    const Case cases[] = {
        // 1e12 does not fit its field: written in full, a blank before it.
        {"f12.3", "       1.500   -9999.000      -2.700\n   -9999.000 1e+12   -9999.000\n"},
        {"F12.3", "       1.500   -9999.000      -2.700\n   -9999.000 1e+12   -9999.000\n"},
        {"i6", "     1 -9999    -2\n -9999 1000000000000 -9999\n"},
        {"I6", "     1 -9999    -2\n -9999 1000000000000 -9999\n"},
    };
    const std::string header =
        "ncols        3\nnrows        2\nxllcorner    0.0\nyllcorner    0.0\ncellsize     25\nNODATA_value -9999\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designator);
        TestFrame t;
        GridState grids;
        GridDefinition g = small_grid("out/grid.asc");
        EXPECT_TRUE(write_ascii_grid_layer(t.frame(), grids, 1, c.designator, &g));
        EXPECT_EQ(t.read_file("out/grid.asc"), header + c.rows);
        EXPECT_TRUE(t.frame().files.open_units().empty());
    }
}

TEST(AsciiGridWriter, AnotherLetterMakesTheDirectoryButNoFile) {
    TestFrame t;
    GridState grids;
    GridDefinition g = small_grid("out/sub/grid.asc");
    EXPECT_FALSE(write_ascii_grid_layer(t.frame(), grids, 1, "e12.4", &g));
    EXPECT_TRUE(t.exists("out/sub"));
    EXPECT_FALSE(t.exists("out/sub/grid.asc"));
}

TEST(AsciiGridWriter, ADesignatorTheFormatterCannotWriteStopsBeforeAnyFile) {
    // The array writers format by the designator whatever its letter; a layer
    // writer's f or i designator must be whole, and a real one's decimals
    // fewer than its width.
    for (const char* designator : {"e12.4", "f", "i6.x", "f12.12", "f12.2147483645", "F12.2147483647"}) {
        TestFrame t;
        GridState grids;
        open_test_run(t);
        const double values[] = {1.0, 2.0};
        t.expect_stop([&] {
            write_ascii_grid_real8(t.frame(), grids, "a.asc", 2, 1, 0.0, 0.0, 1.0, -1.0, values, designator);
        });
        EXPECT_EQ(t.frame().errors.message_lines[0],
                  std::string("ERROR format designator ") + designator + " cannot be written");
        EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR while writing file: a.asc");
        EXPECT_FALSE(t.exists("a.asc"));
    }
    for (const char* designator : {"f.3", "f3.3", "f12.2147483646"}) {
        TestFrame t;
        GridState grids;
        open_test_run(t);
        GridDefinition g = small_grid("grid.asc");
        t.expect_stop([&] { write_ascii_grid_layer(t.frame(), grids, 1, designator, &g); });
        EXPECT_EQ(t.frame().errors.message_lines[0],
                  std::string("ERROR format designator ") + designator + " cannot be written");
        EXPECT_FALSE(t.exists("grid.asc"));
    }
}

TEST(AsciiGridWriter, WritingAgainReplacesTheWholeFile) {
    TestFrame t;
    GridState grids;
    GridDefinition g = small_grid("grid.asc");
    write_ascii_grid_layer(t.frame(), grids, 1, "f14.2", &g);
    GridDefinition one = make_grid({.nrows = 1, .ncols = 1, .cellsize = 1.0, .nodata = -1.0}, {});
    create_layer(one.layers[0], "d", "-", std::nullopt, "grid.asc", true, one);
    write_ascii_grid_layer(t.frame(), grids, 1, "i3", &one);
    EXPECT_EQ(t.read_file("grid.asc"),
              "ncols        1\nnrows        1\nxllcorner    0.0\nyllcorner    0.0\ncellsize     1\n"
              "NODATA_value -1\n -1\n");
}

TEST(AsciiGridWriter, HeaderNumberTexts) {
    struct Case {
        double value;
        bool corner;
        const char* text;
    };
    const Case cases[] = {
        {25.0, false, "25"},
        {0.0, true, "0.0"},
        {-0.0, true, "0.0"},
        {0.0, false, "0"},
        {-9999.0, false, "-9999"},
        {12.5, false, "12.5"},
        {0.25, false, "0.25"},
        {-155000.125, true, "-155000.125"},
        // Exponent texts keep every digit: -1.0E+30 must not come back as -1000.
        {-1.0e30, false, "-1.00000000000000E+30"},
        {1.0e-7, false, "1.00000000000000E-07"},
        // Fifteen digits would not read back to this corner.
        {0.1 + 0.2, true, "0.30000000000000004"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ascii_header_real_text(c.value, c.corner), c.text) << c.value;
    }
}

TEST(AsciiGridHeader, ReadsByLabelWithoutRegardToCaseElseByPosition) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* text;
        GridHeader expected;
    };
    const Case cases[] = {
        {"ncols 3\nnrows 2\nxllcorner 10\nyllcorner -20.5\ncellsize 25\nNODATA_value -9999\n",
         {2, 3, 10.0, -20.5, 25.0, -9999.0}},
        // A centre lies half a cell from the corner.
        {"NCOLS,3\r\nNrOwS 2\r\nxllcenter 1.5e2\r\nYLLCENTER 2D1\r\nfoo 0.5 trailing words\r\nbar -1\r\n",
         {2, 3, 149.75, 19.75, 0.5, -1.0}},
        {"ncols\n  3\nnrows 2\nx 0\ny 0\nc 1\nn +5\n", {2, 3, 0.0, 0.0, 1.0, 5.0}},
        {"nrows 2\nncols 3\nyllcorner 7\nxllcorner 6\nnodata_value -1\ncellsize 4\n", {2, 3, 6.0, 7.0, 4.0, -1.0}},
        // Without a nodata line the first row starts the sixth line: no cell is nodata.
        {"ncols 3\nnrows 1\nx 0\ny 0\nc 1\n7 2 3\n", {1, 3, 0.0, 0.0, 1.0, none}},
        {"ncols 3\nnrows 1\nxllcorner 0\nyllcorner 0\ndx 2.5\ndy 2.5\nNODATA_value -1\n", {1, 3, 0.0, 0.0, 2.5, -1.0}},
        {"ncols 3\nnrows 1\nxllcorner 0\nyllcorner 0\ndx 2.5\ndy 2.5\n-7 1 1\n", {1, 3, 0.0, 0.0, 2.5, none}},
        // The file ends with the header, without a last line feed.
        {"ncols 3\nnrows 2\nx 1\ny 2\nc 25\nNODATA_value -9999", {2, 3, 1.0, 2.0, 25.0, -9999.0}},
    };
    for (const Case& c : cases) {
        TestFrame t;
        GridState grids;
        t.write_file("h.asc", c.text);
        GridHeader h;
        read_ascii_grid_header(t.frame(), grids, std::nullopt, "h.asc", h);
        EXPECT_EQ(h.nrows, c.expected.nrows) << c.text;
        EXPECT_EQ(h.ncols, c.expected.ncols) << c.text;
        EXPECT_EQ(h.xllcorner, c.expected.xllcorner) << c.text;
        EXPECT_EQ(h.yllcorner, c.expected.yllcorner) << c.text;
        EXPECT_EQ(h.cellsize, c.expected.cellsize) << c.text;
        if (std::isnan(c.expected.nodata)) {
            EXPECT_TRUE(std::isnan(h.nodata)) << c.text;
        } else {
            EXPECT_EQ(h.nodata, c.expected.nodata) << c.text;
        }
        EXPECT_TRUE(t.frame().files.open_units().empty());
    }
}

TEST(AsciiGridHeader, RefusedHeadersNameTheFile) {
    struct Case {
        const char* text;
        const char* line2;
    };
    const Case cases[] = {
        {"ncols 3\nnrows 1\nxllcorner 0\nyllcorner 0\ndx 2.5\ndy 5\nNODATA_value -1\n", "ERROR dx and dy should be equal"},
        {"ncols 3\nnrows 2\n", "ERROR iostat:   -1"},  // ends after two lines
        {"k\n21", "ERROR iostat:   -1"},              // ends inside a number, without a line feed
        {"ncols -3\nnrows 2\nx 0\ny 0\nc 1\nn -1\n", "ERROR iostat: 5010"},
        {"ncols 3\nnrows -2147483648\nx 0\ny 0\nc 1\nn -1\n", "ERROR iostat: 5010"},
        {"ncols 3\nnrows 2\nx 0\n1 2 3\n", "ERROR iostat: 5010"},
    };
    for (const Case& c : cases) {
        for (bool check : {false, true}) {
            TestFrame t;
            GridState grids;
            open_test_run(t);
            t.write_file("bad.asc", c.text);
            GridHeader h{.nrows = 2, .ncols = 3};
            t.expect_stop([&] { read_ascii_grid_header(t.frame(), grids, std::nullopt, "bad.asc", h, check); });
            EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while reading file: bad.asc") << c.text;
            EXPECT_EQ(t.frame().errors.message_lines[1], c.line2) << c.text;
        }
    }
}

TEST(AsciiGridHeader, UnreadableNumbersStopWithTheReadError) {
    for (const char* text : {"ncols 100.0\nnrows 2\nx 0\ny 0\nc 1\nn -1\n",
                             "ncols 3\nnrows 2\nx 0\ny 0\ncellsize abc\nn -1\n"}) {
        TestFrame t;
        GridState grids;
        open_test_run(t);
        t.write_file("bad.asc", text);
        GridHeader h;
        t.expect_stop([&] { read_ascii_grid_header(t.frame(), grids, std::nullopt, "bad.asc", h); });
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while reading file: bad.asc") << text;
        EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR iostat: 5010") << text;
    }
}

TEST(AsciiGridHeader, CheckModeComparesGeometryButNotNodata) {
    TestFrame t;
    GridState grids;
    open_test_run(t);
    t.write_file("g.asc", "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 25\nNODATA_value -1\n");
    GridHeader expected{.nrows = 2, .ncols = 3, .xllcorner = 10.0, .yllcorner = 20.0, .cellsize = 25.0,
                        .nodata = -9999.0};
    read_ascii_grid_header(t.frame(), grids, std::nullopt, "g.asc", expected, true);
    EXPECT_EQ(expected.nodata, -9999.0);  // the header is left as it was

    expected.xllcorner = 10.000001;
    t.expect_stop([&] { read_ascii_grid_header(t.frame(), grids, std::nullopt, "g.asc", expected, true); });
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR Ascii files have different setup");
    EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR Check file: g.asc");
}

TEST(AsciiGridHeader, ByItemTakesTheNameFromTheControlFileAndOpenFilesStayOpen) {
    TestFrame t;
    GridState grids;
    open_test_run(t, "Zonal zones.asc\n");
    t.write_file("zones.asc", "ncols 2\nnrows 1\nx 0\ny 0\nc 1\nn -1\n4 5\n");
    std::string name;
    GridHeader h;
    read_ascii_grid_header_by_item(t.frame(), grids, std::nullopt, name, "Zonal", h);
    EXPECT_EQ(name, "zones.asc");
    EXPECT_EQ(h.ncols, 2);

    const int unit = open_file(t.frame(), "zones.asc", "OLD");
    read_ascii_grid_header(t.frame(), grids, unit, "zones.asc", h);
    read_ascii_grid_header(t.frame(), grids, unit, "zones.asc", h);  // rewinds first
    skip_ascii_grid_header(t.frame(), unit);
    double row[2] = {0, 0};
    EXPECT_EQ(read_ascii_grid_row(t.frame(), unit, "zones.asc", row), 2);
    EXPECT_EQ(row[1], 5.0);
    EXPECT_TRUE(t.frame().files.is_open(unit));
}

// A row is one free-form read from where the stream stands: it goes on over
// as many lines as it needs, drops the rest of its last line and leaves the
// stream at the next line, for the next row or for a reader of lines.
TEST(AsciiGridRow, ReadsOverLinesDropsTheRestAndLeavesTheStreamAtTheNextLine) {
    std::string long_line;
    for (int k = 0; k < 3000; ++k) long_line += "0.25 ";  // longer than a piece of the read
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> widths;               // of the rows read in turn
        std::vector<std::vector<double>> rows;         // what each gives (shorter at the end of the file)
        const char* next_line;                         // what a reader of lines gets then; nullptr: the end
    };
    const Case cases[] = {
        {"a row a line", "1 2 3\n4 5 6\nrest\n", {3, 3}, {{1, 2, 3}, {4, 5, 6}}, "rest"},
        {"a row over lines", "1 2\n3 4 5\n6\n", {3, 3}, {{1, 2, 3}, {6}}, nullptr},
        {"separators and blank lines", "1,2\t3\r\n  \r\n4 , 5 6\r\nx\r\n", {3, 3}, {{1, 2, 3}, {4, 5, 6}}, "x"},
        {"free-form numbers", "+1.5d2 -.5 2E-1 7\n", {3}, {{150, -0.5, 0.2}}, nullptr},
        {"no last line feed", "7 8", {2, 1}, {{7, 8}, {}}, nullptr},
        {"a long line", long_line + "9\n7 8\ntail\n", {3000, 1}, {std::vector<double>(3000, 0.25), {7}}, "tail"},
    };
    for (const Case& c : cases) {
        TestFrame t;
        open_test_run(t);
        t.write_file("g.asc", "ncols 3\nnrows 2\nx 0\ny 0\nc 1\nn -1\n" + c.text);
        const int unit = open_file(t.frame(), "g.asc", "OLD");
        skip_ascii_grid_header(t.frame(), unit);
        for (std::size_t r = 0; r < c.widths.size(); ++r) {
            std::vector<double> row(c.widths[r], -1.0);
            const int n = read_ascii_grid_row(t.frame(), unit, "g.asc", row);
            row.resize(static_cast<std::size_t>(n));
            EXPECT_EQ(row, c.rows[r]) << c.name << ", row " << r;
        }
        std::string line;
        const LineStatus s = LineReader(t.frame().files.stream(unit)).next(line);
        if (c.next_line == nullptr) {
            EXPECT_EQ(s, LineStatus::end) << c.name;
        } else {
            EXPECT_EQ(line, c.next_line) << c.name;
        }
    }
}

TEST(AsciiGridRow, AWordThatIsNoNumberIsTheReadError) {
    TestFrame t;
    open_test_run(t);
    t.write_file("g.asc", "1 x 3\n");
    const int unit = open_file(t.frame(), "g.asc", "OLD");
    double row[3] = {};
    t.expect_stop([&] { read_ascii_grid_row(t.frame(), unit, "g.asc", row); });
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while reading file: g.asc");
    EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR iostat: 5010");
}

TEST(ActiveCellMask, ZeroAndNodataCellsAreInactiveNegativeOnesActive) {
    TestFrame t;
    GridState grids;
    open_test_run(t, "Zonal " KELVARO_FIXTURES "/grids/mask_2x3.asc\nSetMaskBy layer_asc\n");
    build_active_cell_mask(t.frame(), grids);
    const GridDefinition& g = grids.default_grid;
    EXPECT_EQ(g.layers.size(), 10u);
    EXPECT_EQ(g.ncell, 3);
    EXPECT_EQ(g.irow, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(g.icol, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(g.header.xllcorner, -50.5);
    EXPECT_EQ(grids.data_unit, 0);
}

// A mask without a nodata line marks no cell as nodata, but whatever is
// written over its cells carries the system's nodata, in the header and in
// the inactive cells, never NaN.
TEST(ActiveCellMask, WithoutANodataTheWrittenGridsCarryTheSystemsNodata) {
    for (const char* format : {"ascii", "idf"}) {
        SCOPED_TRACE(format);
        TestFrame t;
        GridState grids;
        t.write_file("mask.asc", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 25\n"
                                 "0 -9999 7\n0 1.5 0\n");
        open_test_run(t, "Zonal mask.asc\nSetMaskBy layer_asc\n");
        t.frame().state.output_format = grid_format_named(format);
        build_active_cell_mask(t.frame(), grids);
        GridDefinition& g = grids.default_grid;
        EXPECT_EQ(g.ncell, 3);
        create_layer(g.layers[0], "d", "-", std::nullopt, std::string("out.") + (format[0] == 'a' ? "asc" : "idf"), true, g);
        g.layers[0].Values = {1.0, 2.0, 3.0};
        write_layer(t.frame(), grids, 1, "f6.1", g);
        GridDefinition back = testing::make_full_grid({.nrows = 2, .ncols = 3, .cellsize = 25.0, .nodata = -1.0});
        if (format[0] == 'a') {
            const std::string text = t.read_file("out.asc");
            EXPECT_NE(text.find("NODATA_value -9999\n"), std::string::npos) << text;
            EXPECT_EQ(text.find_first_of("nN", text.find("NODATA_value") + 1), std::string::npos) << text;
        } else {
            EXPECT_EQ(testing::real_record(t.read_file("out.idf"), 10), -9999.0f);
        }
        read_layer(t.frame(), grids, back.layers[0], {.Description = "b", .ReadUnit = "-", .FileName = g.layers[0].FileName,
                                                      .WriteOutput = false, .NoDataError = false, .grid = &back});
        EXPECT_EQ(back.layers[0].Values, (std::vector<double>{-1.0, 1.0, 2.0, -1.0, 3.0, -1.0}));
    }
}

TEST(ActiveCellMask, ListKeepsThePreviousModeAndBuildsNothing) {
    TestFrame t;
    GridState grids;
    open_test_run(t, "Zonal " KELVARO_FIXTURES "/grids/mask_2x3.asc\nSetMaskBy list\n");
    build_active_cell_mask(t.frame(), grids);
    EXPECT_EQ(grids.default_grid.ncell, 0);
    EXPECT_TRUE(grids.default_grid.layers.empty());
}

TEST(AsciiGridArrays, WrittenArrayReadsBack) {
    TestFrame t;
    GridState grids;
    const std::int32_t values[] = {1, -2, 3, 40000, 5, 6};
    write_ascii_grid_int4(t.frame(), grids, "a.asc", 3, 2, 0.0, 0.0, 1.0, -9999.0, values, "i6");
    EXPECT_EQ(t.read_file("a.asc").substr(t.read_file("a.asc").find("-9999\n") + 6), "     1    -2     3\n 40000     5     6\n");
    std::vector<std::int32_t> back;
    GridHeader h;
    read_ascii_grid_int_array_logged(t.frame(), grids, "a.asc", back, h);
    EXPECT_EQ(back, std::vector<std::int32_t>(std::begin(values), std::end(values)));
    EXPECT_EQ(t.screen().row(23), " Subprocess         : done");
}

// An array shorter than its grid is padded with nodata: the end of the row
// it stops in and the rows it leaves out are as a full array holding nodata
// there writes them, also where the nodata text fills its field (a blank
// before it only after another cell).
TEST(AsciiGridArrays, AShortArrayIsPaddedAsAFullArrayOfNodata) {
    const std::vector<std::int32_t> given = {1, -2, 3, 40};
    std::vector<std::int32_t> full = given;
    full.resize(9, -9999);
    for (const char* designator : {"i5", "i6", "f5.0"}) {
        SCOPED_TRACE(designator);
        TestFrame t;
        GridState grids;
        write_ascii_grid_int4(t.frame(), grids, "short.asc", 3, 3, 0.0, 0.0, 1.0, -9999.0, given, designator);
        write_ascii_grid_int4(t.frame(), grids, "full.asc", 3, 3, 0.0, 0.0, 1.0, -9999.0, full, designator);
        const std::vector<double> reals(given.begin(), given.end());
        const std::vector<double> full_reals(full.begin(), full.end());
        write_ascii_grid_real8(t.frame(), grids, "short_real.asc", 3, 3, 0.0, 0.0, 1.0, -9999.0, reals, designator);
        write_ascii_grid_real8(t.frame(), grids, "full_real.asc", 3, 3, 0.0, 0.0, 1.0, -9999.0, full_reals,
                               designator);
        EXPECT_EQ(t.read_file("short.asc"), t.read_file("full.asc"));
        EXPECT_EQ(t.read_file("short_real.asc"), t.read_file("full_real.asc"));
    }
}

// The whole-array readers read a large grid in parts of its lines on several
// threads where every row stands alone on a line, and scan it on one thread
// otherwise; both give what a scan of one record of all the cells gives: the
// values whatever lines they stand on, and the first word that does not read.
TEST(AsciiGridArrays, ReadInPartsOnSeveralThreadsReadAsOnOne) {
    constexpr int kRows = 40;
    constexpr int kCols = 30;
    const std::string head = "ncols 30\nnrows 40\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    const auto value = [](int r, int c) { return r * kCols + c - 100; };
    // The cells as text: `word(r, c)` gives each word, `gap(r, c)` what goes before it.
    const auto cells = [&](auto word, auto gap) {
        std::string text;
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kCols; ++c) {
                text += gap(r, c);
                text += word(r, c);
            }
        }
        return text + "\n";
    };
    const auto number = [&](int r, int c) { return std::to_string(value(r, c)); };
    const auto rows = [](int r, int c) { return std::string(c > 0 ? " " : r > 0 ? "\n" : ""); };
    const auto word_at = [&](int row, int column, const char* w) {
        return [=](int r, int c) { return r == row && c == column ? std::string(w) : number(r, c); };
    };
    const std::string plain = head + cells(number, rows);
    struct Case {
        const char* name;
        std::string text;
        bool same_values;           // the values of one row a line
        const char* int_stop = "";  // the iostat line of the stop of each reader; empty: none
        const char* real_stop = "";
    };
    const Case cases[] = {
        {"one row a line", plain, true},
        {"tabs, commas and carriage returns",
         head + cells(number, [](int r, int c) { return std::string(c > 0 ? (c % 3 ? "," : "\t") : r > 0 ? " \r\n" : ""); }),
         true},
        {"no line feed at the end", plain.substr(0, plain.size() - 1), true},
        {"words past the cells", plain + "x 1\n", true},
        {"a row over two lines", head + cells(number, [&](int r, int c) { return std::string(r == 20 && c == 10 ? "\n" : rows(r, c)); }),
         true},
        {"a row's first value at the end of the line before",
         head + cells(number, [&](int r, int c) { return std::string(r == 21 && c == 0 ? " " : r == 21 && c == 1 ? "\n" : rows(r, c)); }),
         true},
        {"an empty line among the rows", head + cells(number, [&](int r, int c) { return std::string(r == 17 && c == 0 ? "\n\n" : rows(r, c)); }),
         true},
        {"every cell on one line", head + cells(number, [](int, int) { return std::string(" "); }), true},
        {"a real among the integers", head + cells(word_at(33, 2, "2.5"), rows), false, "ERROR iostat: 5010"},
        {"a word that is no number", head + cells(word_at(31, 4, "x"), rows), false, "ERROR iostat: 5010",
         "ERROR iostat: 5010"},
        {"a row short", plain.substr(0, plain.size() - 40), false, "ERROR iostat:   -1", "ERROR iostat:   -1"},
    };
    std::vector<std::int32_t> expected;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) expected.push_back(value(r, c));
    }
    for (const Case& c : cases) {
        for (const bool integers : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (integers ? ", integers" : ", reals"));
            const std::string stop = integers ? c.int_stop : c.real_stop;
            std::vector<double> one_thread;
            for (const int threads : {1, 3, 5}) {
                TestFrame t;
                open_test_run(t);
                t.write_file("a.asc", c.text);
                GridState grids;
                testing::share_on_threads(t.frame(), threads);
                GridHeader h;
                std::vector<double> back;
                const auto read = [&] {
                    if (integers) {
                        std::vector<std::int32_t> ints;
                        read_ascii_grid_int_array(t.frame(), grids, "a.asc", ints, h);
                        back.assign(ints.begin(), ints.end());
                    } else {
                        read_ascii_grid_real_array(t.frame(), grids, "a.asc", back, h);
                    }
                };
                if (!stop.empty()) {
                    t.expect_stop(read);
                    ASSERT_GE(t.frame().errors.message_lines.size(), 2u);
                    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while reading file: a.asc") << threads;
                    EXPECT_EQ(t.frame().errors.message_lines[1], stop) << threads << " threads";
                    continue;
                }
                read();
                EXPECT_EQ(h.ncols, kCols);
                if (threads == 1) {
                    one_thread = back;
                    if (c.same_values) {
                        EXPECT_EQ(back, std::vector<double>(expected.begin(), expected.end()));
                    }
                    continue;
                }
                EXPECT_EQ(back, one_thread) << threads << " threads";
            }
        }
    }
}

// A grid formatted in bands on several threads must have the bytes of one
// written on one thread: rows in order, a band ending inside the grid, cells
// of raster order and of any order, every kind of cell text.
TEST(AsciiGridWriter, RowsFormattedInBandsOnSeveralThreadsHaveTheBytesOfOne) {
    GridDefinition in_order = testing::make_full_grid({.nrows = 13, .ncols = 7, .cellsize = 10.0, .nodata = -9999.0});
    GridDefinition shuffled = make_grid({.nrows = 13, .ncols = 7, .cellsize = 10.0, .nodata = -9999.0}, {});
    for (int k = 0; k < 13 * 7; k += 2) {
        shuffled.irow.push_back(13 - k / 7);
        shuffled.icol.push_back(1 + k % 7);
    }
    shuffled.ncell = static_cast<int>(shuffled.irow.size());
    // Raster order with cells outside the raster among them and a spot listed twice.
    GridDefinition odd = make_grid({.nrows = 13, .ncols = 7, .cellsize = 10.0, .nodata = -9999.0},
                                   {{0, 3}, {1, 2}, {1, 7}, {3, 3}, {3, 3}, {3, 8}, {4, 1}, {6, 5}, {14, 1}, {6, 6},
                                    {13, 7}, {-1, -1}});
    for (GridDefinition* g : {&in_order, &shuffled, &odd}) {
        create_layer(g->layers[0], "d", "-", std::nullopt, "grid.asc", true, *g);
        for (std::size_t k = 0; k < g->layers[0].Values.size(); ++k) {
            const double x = static_cast<double>(k);
            g->layers[0].Values[k] = k % 5 == 0 ? -9999.0 : k % 7 == 0 ? 1e13 * x : (x - 40.0) / 3.0;
        }
    }
    for (const char* designator : {"f12.3", "i6", "f8.0"}) {
        for (GridDefinition* g : {&in_order, &shuffled, &odd}) {
            SCOPED_TRACE(designator);
            TestFrame t;
            GridState alone;
            t.frame().sharing.grid_bands.max_threads = 1;
            ASSERT_TRUE(write_ascii_grid_layer(t.frame(), alone, 1, designator, g));
            const std::string expected = t.read_file("grid.asc");
            for (const int threads : {2, 3}) {
                GridState grids;
                testing::share_on_threads(t.frame(), threads);
                t.frame().sharing.grid_bands.piece_bytes = 2 * (7 * 33 + 1);  // bands of two rows of 33-byte cells
                ASSERT_TRUE(write_ascii_grid_layer(t.frame(), grids, 1, designator, g));
                EXPECT_FALSE(grids.band_pieces.texts.empty());
                EXPECT_EQ(t.read_file("grid.asc"), expected) << threads;
            }
        }
    }
    // Bands larger than the writer's buffer go to the file past it.
    GridDefinition large = testing::make_full_grid({.nrows = 300, .ncols = 400, .cellsize = 1.0, .nodata = -1.0});
    create_layer(large.layers[0], "d", "-", std::nullopt, "large.asc", true, large);
    for (std::size_t k = 0; k < large.layers[0].Values.size(); ++k) large.layers[0].Values[k] = 0.001 * static_cast<double>(k);
    TestFrame t;
    WorkSharing& bands = t.frame().sharing.grid_bands;
    GridState alone;
    bands.max_threads = 1;
    ASSERT_TRUE(write_ascii_grid_layer(t.frame(), alone, 1, "f14.3", &large));
    const std::string expected = t.read_file("large.asc");
    GridState grids;
    testing::share_on_threads(t.frame(), 3);
    bands.piece_bytes = 200 * (400 * 33 + 1);  // a band of 1.1 MB, then one of 0.6 MB
    ASSERT_TRUE(write_ascii_grid_layer(t.frame(), grids, 1, "f14.3", &large));
    EXPECT_EQ(t.read_file("large.asc"), expected);

    // A row wider than a band is a band of its own.
    GridDefinition wide = testing::make_full_grid({.nrows = 3, .ncols = 16385, .cellsize = 1.0, .nodata = -1.0});
    create_layer(wide.layers[0], "d", "-", std::nullopt, "wide.asc", true, wide);
    for (std::size_t k = 0; k < wide.layers[0].Values.size(); ++k) wide.layers[0].Values[k] = static_cast<double>(k % 97);
    bands = SharingPolicy{}.grid_bands;
    bands.max_threads = 1;
    ASSERT_TRUE(write_ascii_grid_layer(t.frame(), alone, 1, "i3", &wide));
    const std::string one_thread = t.read_file("wide.asc");
    GridState narrow;
    bands.max_threads = 3;
    bands.min_per_thread = 1;
    bands.piece_bytes = 16384;
    ASSERT_TRUE(write_ascii_grid_layer(t.frame(), narrow, 1, "i3", &wide));
    EXPECT_EQ(t.read_file("wide.asc"), one_thread);
}

// Where a grid's cells lie is found once for its cell list; a list reordered
// in place, in the same storage, must still be written as it now stands, by
// one thread and by several, whether its new order is raster order or not.
TEST(AsciiGridWriter, ACellListChangedInPlaceIsWrittenAsItNowStands) {
    for (const bool raster_order : {true, false}) {
        SCOPED_TRACE(raster_order ? "raster order" : "rows swapped");
        GridDefinition g = testing::make_full_grid({.nrows = 9, .ncols = 4, .cellsize = 10.0, .nodata = -9999.0});
        create_layer(g.layers[0], "d", "-", std::nullopt, "grid.asc", true, g);
        for (std::size_t k = 0; k < g.layers[0].Values.size(); ++k) g.layers[0].Values[k] = 0.5 * static_cast<double>(k);
        TestFrame t;
        testing::share_on_threads(t.frame(), 3);
        WorkSharing& bands = t.frame().sharing.grid_bands;
        bands.piece_bytes = 2 * (4 * 33 + 1);  // bands of two rows of 33-byte cells
        GridState grids;
        ASSERT_TRUE(write_ascii_grid_layer(t.frame(), grids, 1, "f8.1", &g));
        // Past the first round of bands, rows 8 and 9 one down (the last off
        // the raster) or swapped.
        const int* storage = g.irow.data();
        for (int& row : g.irow) row = row < 8 ? row : raster_order ? row + 1 : 17 - row;
        ASSERT_EQ(g.irow.data(), storage);
        GridState alone;
        bands.max_threads = 1;
        ASSERT_TRUE(write_ascii_grid_layer(t.frame(), alone, 1, "f8.1", &g));
        const std::string expected = t.read_file("grid.asc");
        bands.max_threads = 3;
        ASSERT_TRUE(write_ascii_grid_layer(t.frame(), grids, 1, "f8.1", &g));
        EXPECT_EQ(t.read_file("grid.asc"), expected);
    }
}

}  // namespace
}  // namespace kelvaro
