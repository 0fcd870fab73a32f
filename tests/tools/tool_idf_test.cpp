/*
 * Checks the record layout that the tools give an IDF file: four-byte little-endian records
 * numbered from 1. Records 1 to 9 hold ncols, nrows, xmin, xmax, ymin, ymax, the lowest and
 * highest value and nodata. Record 10 holds the equidistance flag. With flag 0, records 11 and 12
 * hold the cell width and height; with flag 1, the row heights come first and then the column
 * widths. The cells follow row by row after that. Writers address records by number, so the order
 * of the calls does not matter, and readers stop with a ToolStop whose text is the message.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "idf_layout/record_file.hpp"
#include "idf_layout/tool_idf.hpp"
#include "idf_layout/tool_stop.hpp"
#include "tools_test_support.hpp"

namespace {

using tools::RecordFile;
using namespace tools_test;

TEST(ToolIdfLayout, CellRecordNumbers) {
    // 3 columns, 2 rows, flag 0: data in records 13..18, row 2 column 1 is 16.
    EXPECT_EQ(tools::idf_cell_record(1, 1, 3, 2, 0), 13);
    // With flag 0, a cell's record is 12 + (row - 1) * ncols + column, so row 2, column 1 is 12 +
    // 3 + 1 = 16.
    EXPECT_EQ(tools::idf_cell_record(2, 1, 3, 2, 0), 16);
    EXPECT_EQ(tools::idf_cell_record(2, 3, 3, 2, 0), 18);
    // Flag 1: 2 row heights and 3 column widths from record 11, data from 16.
    EXPECT_EQ(tools::idf_cell_record(1, 1, 3, 2, 1), 16);
    // With flag 1, the cell sizes take nrows + ncols records, so row 2, column 3 is 10 + 2 + 3 + 3
    // + 3 = 21.
    EXPECT_EQ(tools::idf_cell_record(2, 3, 3, 2, 1), 21);
}

TEST(ToolIdfLayout, ThreeByTwoGridHasEighteenRecords) {
    TempDir dir;
    const auto path = dir / "G.IDF";
    {
        RecordFile f(path, RecordFile::Mode::create, "G.IDF");
        const std::vector<float> widths(3, 10.0f), heights(2, 10.0f);
        tools::write_idf_dimensions(f, 3, 2);
        EXPECT_EQ(tools::write_idf_cell_sizes(f, 3, 2, widths, heights), 0);
        // The flag is read back from the file itself, so it reflects what write_idf_cell_sizes
        // stored in record 10.
        EXPECT_EQ(tools::read_idf_equidistance_flag(f), 0);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c)
                tools::write_idf_cell_value(f, r, c, 3, 2, static_cast<float>(10 * r + c), false, 0);
        std::ostringstream console;
        // The extent is written after the cells; because records are placed by number, this still
        // lands in records 3 to 6.
        tools::write_idf_extent(f, console, {0.0f, 30.0f, 0.0f, 20.0f});
        EXPECT_EQ(console.str(), "");
        tools::write_idf_value_range(f, 11.0f, 23.0f);
        tools::write_idf_nodata(f, -9999.0f);
        f.close();
    }
    const std::string bytes = read_file(path);
    // Eighteen records of four bytes each make 72 bytes: nine head records, the flag, two sizes
    // and six cells.
    ASSERT_EQ(bytes.size(), 72u);
    expect_idf_head(bytes, {3, 2, 0.0f, 30.0f, 0.0f, 20.0f, 11.0f, 23.0f, -9999.0f});
    EXPECT_EQ(record_int(bytes, 10), 0);
    EXPECT_EQ(record_real(bytes, 11), 10.0f);
    EXPECT_EQ(record_real(bytes, 12), 10.0f);
    EXPECT_EQ(record_real(bytes, 16), 21.0f);  // row 2, column 1
    EXPECT_EQ(record_real(bytes, 18), 23.0f);
    // Little-endian on disk: ncols 3 is 03 00 00 00.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x03\x00\x00\x00", 4));
}

TEST(ToolIdfLayout, UnequalSizesGiveFlagOneWithRowHeightsFirst) {
    TempDir dir;
    const auto path = dir / "F.IDF";
    {
        RecordFile f(path, RecordFile::Mode::create, "F.IDF");
        const std::vector<float> widths{1.0f, 2.0f, 3.0f}, heights{4.0f, 5.0f};
        // The widths differ, so the sizes cannot be one cell size and the function returns flag 1.
        EXPECT_EQ(tools::write_idf_cell_sizes(f, 3, 2, widths, heights), 1);
        tools::write_idf_cell_value(f, 1, 1, 3, 2, 7.0f, false, 1);
        f.close();
    }
    const std::string bytes = read_file(path);
    EXPECT_EQ(record_int(bytes, 10), 1);
    EXPECT_EQ(record_real(bytes, 11), 4.0f);
    EXPECT_EQ(record_real(bytes, 12), 5.0f);
    EXPECT_EQ(record_real(bytes, 13), 1.0f);
    EXPECT_EQ(record_real(bytes, 15), 3.0f);
    EXPECT_EQ(record_real(bytes, 16), 7.0f);
}

// An empty extent only prints a message built from two 15-wide free_real fields. Records 3 to 6
// are never written, and writing nodata to record 9 makes the file 36 bytes with those records
// reading back as zero bits.
TEST(ToolIdfLayout, EmptyExtentWritesTheMessageAndLeavesRecordsThreeToSix) {
    TempDir dir;
    const auto path = dir / "E.IDF";
    std::ostringstream console;
    {
        RecordFile f(path, RecordFile::Mode::create, "E.IDF");
        tools::write_idf_dimensions(f, 1, 1);
        tools::write_idf_extent(f, console, {5.0f, 5.0f, 0.0f, 1.0f});
        tools::write_idf_extent(f, console, {0.0f, 1.0f, 2.0f, 1.0f});
        tools::write_idf_nodata(f, -1.0f);
        f.close();
    }
    EXPECT_EQ(console.str(),
              " XMIN >= XMAX     5.00000        5.00000    \n"
              " YMIN >= YMAX     2.00000        1.00000    \n");
    const std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 36u);
    for (int r = 3; r <= 6; ++r) EXPECT_EQ(record_bits(bytes, r), 0u) << "record " << r;
}

TEST(ToolIdfLayout, IntegerModeRoundsHalfAwayFromZero) {
    TempDir dir;
    const auto path = dir / "I.IDF";
    {
        RecordFile f(path, RecordFile::Mode::create, "I.IDF");
        const float values[] = {2.5f, -2.5f, 2.4f, -2.6f};
        // In integer mode the cell is stored as a rounded int: 2.5 gives 3, -2.5 gives -3, 2.4
        // gives 2 and -2.6 gives -3.
        for (int c = 1; c <= 4; ++c) tools::write_idf_cell_value(f, 1, c, 4, 1, values[c - 1], true, 0);
        f.close();
    }
    const std::string bytes = read_file(path);
    EXPECT_EQ(record_int(bytes, 13), 3);
    EXPECT_EQ(record_int(bytes, 14), -3);
    EXPECT_EQ(record_int(bytes, 15), 2);
    EXPECT_EQ(record_int(bytes, 16), -3);
}

TEST(ToolIdfLayout, ReadersAndTheirStops) {
    TempDir dir;
    const auto good = dir / "A.IDF";
    write_file(good, RecordBuilder()
                         .i(2).i(3).r(1.0f).r(3.0f).r(4.0f).r(7.0f).r(0).r(0).r(-9999.0f)
                         .i(0).r(25.0f).r(25.0f)
                         .bytes());
    RecordFile f(good, RecordFile::Mode::read, "A.IDF");
    const auto dims = tools::read_idf_dimensions(f);
    EXPECT_EQ(dims.ncols, 2);
    EXPECT_EQ(dims.nrows, 3);
    const auto extent = tools::read_idf_extent(f);
    EXPECT_EQ(extent.xmin, 1.0f);
    EXPECT_EQ(extent.ymax, 7.0f);
    // This returns the single cell size only when the flag is 0 and the width equals the height.
    EXPECT_EQ(tools::read_idf_cell_size_checked(f), 25.0f);
    EXPECT_EQ(tools::read_idf_nodata(f), -9999.0f);
    // The file holds 12 records, so reading record 13 stops instead of returning a value.
    EXPECT_THROW(f.read_real(13), tools::ToolStop);  // past the end

    const auto flagged = dir / "B.IDF";
    // Record 10 is 1 here, which gives the equidistance stop.
    write_file(flagged, RecordBuilder().i(1).i(1).r(0).r(1).r(0).r(1).r(0).r(0).r(0).i(1).r(1).r(1).bytes());
    RecordFile g(flagged, RecordFile::Mode::read, "B.IDF");
    try {
        tools::read_idf_cell_size_checked(g);
        FAIL() << "no stop";
    } catch (const tools::ToolStop& stop) {
        EXPECT_STREQ(stop.what(), "ONLY EQUI.DIST. IDF SUSTAINED");
    }

    const auto rectangular = dir / "C.IDF";
    // The flag is 0 but the width 1 and the height 2 differ, which gives a different stop.
    write_file(rectangular, RecordBuilder().i(1).i(1).r(0).r(1).r(0).r(1).r(0).r(0).r(0).i(0).r(1).r(2).bytes());
    RecordFile h(rectangular, RecordFile::Mode::read, "C.IDF");
    try {
        tools::read_idf_cell_size_checked(h);
        FAIL() << "no stop";
    } catch (const tools::ToolStop& stop) {
        EXPECT_STREQ(stop.what(), "DX.NE.DY");
    }
}

TEST(ToolIdfLayout, MissingInputCannotBeOpened) {
    TempDir dir;
    // A missing input stops while the RecordFile is being constructed, before any record is read.
    EXPECT_THROW(RecordFile(dir / "NONE.IDF", RecordFile::Mode::read, "NONE.IDF"), tools::ToolStop);
}

}  // namespace
