/*
 * Tests the DOKA damage tables: how a table file name is built from a directory, crop, soil and
 * kind; how depths become whole centimetres; and how each (crop, soil) pair gets its layer
 * numbers. A run first calls number_doka_table_pairs, then open_doka_set, which reads the index
 * grids and sizes the set, then load_doka_tables for a pair. twr_table_lookup then turns GLG and
 * GHG into a table row and column and returns the fraction with its flags. release_doka_set
 * empties the set again. The helpers from doka_test_support write synthetic index grids and tables
 * whose value at each row and column is known.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "evaluation/doka_tables.hpp"
#include "evaluation/doka_test_support.hpp"
#include "frame/frame.hpp"
#include "grids/grid_state.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::doka_grid_text;
using testing::doka_position_value;
using testing::kDokaCols;
using testing::kDokaRows;
using testing::TestFrame;

// Opens the run files of a control file holding only the PauseError item. Every test calls this
// before it touches DOKA.
void start(TestFrame& t) {
    t.use_control_file("PauseError No\n");
    t.open_run_files();
}

// The set in `directory` numbered with the one pair (crop, soil), which is
// opened and loaded.
void load_one_pair(TestFrame& t, GridState& grids, DokaTables& tables, const std::string& directory, int crop,
                   int soil) {
    const std::vector<double> crops{static_cast<double>(crop)};
    const std::vector<double> soils{static_cast<double>(soil)};
    // The pairs are numbered first so that each has its layer numbers. Opening reads the index
    // grids, and only then are the pair's two tables loaded.
    number_doka_table_pairs(tables, directory, crops, soils);
    open_doka_set(t.frame(), grids, tables, crop, soil);
    load_doka_tables(t.frame(), grids, tables, crop, soil);
}

// One pair (crop 3, soil 12) opened and loaded over the synthetic set in "doka".
struct OpenSet {
    explicit OpenSet(TestFrame& t) {
        start(t);
        testing::write_identity_index_grids(t, "doka");
        testing::write_doka_tables(t, "doka", 3, 12);
        // The trailing backslash of "doka\\" is dropped, so the files are read from doka/, as the
        // FileName check in TwoCellsOfOnePairReadItsTablesOnce shows.
        load_one_pair(t, grids, tables, "doka\\", 3, 12);
    }
    GridState grids;
    DokaTables tables;
};

// Trailing spaces are trimmed and one trailing slash or backslash is dropped. Then
// "/dka<crop>-<soil>-<kind>.asc" is added, with the numbers unpadded.
TEST(DokaFileNames, OneTrailingSeparatorDroppedNumbersAsWide) {
    struct Case {
        const char* directory;
        int crop, soil, kind;
        const char* name;
    };
    const Case cases[] = {
        {"D:\\tabel\\", 3, 12, 2, "D:\\tabel/dka3-12-2.asc"},
        {"D:\\tabel", 3, 12, 2, "D:\\tabel/dka3-12-2.asc"},
        {"D:\\tabel\\   ", 3, 12, 2, "D:\\tabel/dka3-12-2.asc"},
        {"tabel/", 14, 72, 1, "tabel/dka14-72-1.asc"},
        {"tabel//", 1, 1, 1, "tabel//dka1-1-1.asc"},  // only one separator goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        EXPECT_EQ(doka_table_file_name(doka_directory(c.directory), c.crop, c.soil, c.kind), c.name);
    }
}

// A value in metres is multiplied by 100 first: 0.356 becomes 35.6, which rounds to 36. A value of
// ±1e300 is held at ±1000000000, and NaN gives -1000000000.
TEST(DokaDepths, CentimetresRoundedHalfAwayFromZero) {
    struct Case {
        double value;
        bool metres;
        long long cm;
    };
    const Case cases[] = {
        {0.356, true, 36}, {35.5, false, 36}, {-0.5, false, -1}, {12.5, false, 13},   {12.49, false, 12},
        {-12.5, false, -13}, {0.0, false, 0}, {-0.004, true, 0}, {1e300, false, 1000000000},
        {-1e300, true, -1000000000}, {std::numeric_limits<double>::quiet_NaN(), false, -1000000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(depth_in_centimetres(c.value, c.metres), c.cm);
    }
}

// Crops and soils are truncated, so 3.9 and 12.7 both join pair (3, 12). The first four layers are
// the index grids, and the k-th new pair, counted from 0, takes layers 5 + 2k for kind 1 and 6 +
// 2k for kind 2. That gives (3, 12) layers 5 and 6, (1, 2) layers 7 and 8, and (14, 72) layers 9
// and 10. Crops outside 1 to 14 and soil 0 take no pair, and an unknown pair or kind gives layer
// 0.
TEST(DokaPairs, NumberedInTheOrderOfTheirFirstCellCropsAndSoilsTruncated) {
    DokaTables t;
    const std::vector<double> crops{3.9, 1.0, 3.0, 14.0, -9999.0, 15.0, 1.0};
    const std::vector<double> soils{12.0, 2.5, 12.7, 72.0, 5.0, 5.0, 0.0};
    number_doka_table_pairs(t, "d", crops, soils);
    EXPECT_EQ(t.highest_crop, 14);
    EXPECT_EQ(t.highest_soil, 72);
    EXPECT_EQ(t.layer_of(3, 12, 1), 5);
    EXPECT_EQ(t.layer_of(3, 12, 2), 6);
    EXPECT_EQ(t.layer_of(1, 2, 1), 7);
    EXPECT_EQ(t.layer_of(14, 72, 2), 10);
    EXPECT_EQ(t.layer_count, 10);  // crop 15, crop -9999 and soil 0 take no pair
    EXPECT_EQ(t.layer_of(1, 1, 1), 0);
    EXPECT_EQ(t.layer_of(15, 5, 1), 0);
    EXPECT_EQ(t.layer_of(3, 12, 3), 0);

    // With no cells, only the four index layers are left.
    number_doka_table_pairs(t, "d", {}, {});
    EXPECT_EQ(t.highest_crop, 0);
    EXPECT_EQ(t.layer_count, 4);
}

TEST(DokaLookup, PositionsClampedOntoThePlaneAndFlagged) {
    TestFrame t;
    OpenSet s(t);
    // Layer 5 is the wet table of the only pair.
    const int wet = s.tables.layer_of(3, 12, 1);
    struct Case {
        long long glg, ghg;
        int row, column;
        bool flag;
    };
    // 14 rows, 5 columns: GLG g is row 15 - g, GHG h is column h + 1.
    const Case cases[] = {
        {1, 0, 14, 1, false},  {13, 3, 2, 4, false},  {7, 2, 8, 3, false},
        {0, 0, 14, 1, true},   {-40, 1, 14, 2, true},   // GLG at or below 0: the bottom row
        {14, 0, 2, 1, true},   {500, 0, 2, 1, true},    // at or beyond the rows: row 2
        {1, -1, 14, 1, true},  {1, -300, 14, 1, true},  // water above surface: column 1
        {1, 4, 14, 4, true},   {1, 90, 14, 4, true},    // at or beyond the columns: ncols - 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("GLG " + std::to_string(c.glg) + " GHG " + std::to_string(c.ghg));
        // The last argument is the kind: 1 for the wet table and 2 for drought, as the layer
        // descriptions show. The fraction is the table value divided by 100.
        const DokaLookup got = twr_table_lookup(s.tables, wet, c.glg, c.ghg, 1);
        EXPECT_DOUBLE_EQ(got.fraction, doka_position_value(c.row, c.column) / 100.0);
        EXPECT_EQ(got.out_of_range, c.flag);
        EXPECT_FALSE(got.no_value);
    }
    // Kind 2 goes through its own index grids and table.
    const DokaLookup drought = twr_table_lookup(s.tables, s.tables.layer_of(3, 12, 2), 1, 0, 2);
    EXPECT_DOUBLE_EQ(drought.fraction, doka_position_value(14, 1, 50.0) / 100.0);
    // Another kind gives no fraction.
    const DokaLookup none = twr_table_lookup(s.tables, wet, 1, 0, 3);
    EXPECT_EQ(none.fraction, 0.0);
    EXPECT_FALSE(none.out_of_range);
}

TEST(DokaLookup, IndexValuesTruncatedNodataInTheTableFlagsOnly) {
    TestFrame t;
    start(t);
    // At row 3, column 2 (GLG 12, GHG 1): the row index reads 12.9, the column
    // index 4.99, and the wet table holds its nodata there.
    // At row 4, column 2 (GLG 11) the row index points at that nodata.
    t.write_file("d/dka-row-1.asc", doka_grid_text([](int r, int c) {
                     if (r == 4 && c == 2) return 3.0;
                     return r == 3 && c == 2 ? 12.9 : r;
                 }));
    t.write_file("d/dka-col-1.asc", doka_grid_text([](int r, int c) { return r == 3 && c == 2 ? 4.99 : c; }));
    t.write_file("d/dka-row-2.asc", doka_grid_text([](int r, int) { return r; }));
    t.write_file("d/dka-col-2.asc", doka_grid_text([](int, int c) { return c; }));
    t.write_file("d/dka1-1-1.asc",
                 doka_grid_text([](int r, int c) { return r == 3 && c == 2 ? -9999.0 : doka_position_value(r, c); }));
    t.write_file("d/dka1-1-2.asc", doka_grid_text([](int r, int c) { return doka_position_value(r, c); }));
    GridState grids;
    DokaTables tables;
    load_one_pair(t, grids, tables, "d", 1, 1);

    // GLG 12 and GHG 1 meet the index values 12.9 and 4.99, which truncate to row 12 and column 4.
    // A fraction is still found there, but the index values that were not whole set out_of_range.
    const DokaLookup got = twr_table_lookup(tables, 5, 12, 1, 1);
    EXPECT_DOUBLE_EQ(got.fraction, doka_position_value(12, 4) / 100.0);
    EXPECT_TRUE(got.out_of_range);
    EXPECT_FALSE(got.no_value);

    // GLG 11 gives row 4 and column 2, where the indices point at the nodata that the wet table
    // holds at row 3, column 2. The result is a fraction of 0 with both flags set.
    const DokaLookup nodata = twr_table_lookup(tables, 5, 11, 1, 1);
    EXPECT_EQ(nodata.fraction, 0.0);
    EXPECT_TRUE(nodata.out_of_range);
    EXPECT_TRUE(nodata.no_value);
}

TEST(DokaLookup, IndexOutsideTheTableFlagsAndGivesZero) {
    struct Case {
        const char* what;
        double row_index;
        double column_index;
    };
    // A column index of 0.5 truncates to 0, and 15 and 6 lie past the 14 rows and 5 columns. All
    // of these, like nodata, give a fraction of 0 with both flags set.
    const Case cases[] = {
        {"row index nodata", -9999.0, 2.0}, {"column index nodata", 3.0, -9999.0},
        {"row index 0", 0.0, 2.0},         {"row index beyond the rows", 15.0, 2.0},
        {"column index beyond", 3.0, 6.0}, {"column index 0.5", 3.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFrame t;
        start(t);
        t.write_file("d/dka-row-1.asc",
                     doka_grid_text([&](int r, int col) { return r == 3 && col == 2 ? c.row_index : r; }));
        t.write_file("d/dka-col-1.asc",
                     doka_grid_text([&](int r, int col) { return r == 3 && col == 2 ? c.column_index : col; }));
        t.write_file("d/dka-row-2.asc", doka_grid_text([](int r, int) { return r; }));
        t.write_file("d/dka-col-2.asc", doka_grid_text([](int, int col) { return col; }));
        testing::write_doka_tables(t, "d", 1, 1);
        GridState grids;
        DokaTables tables;
        load_one_pair(t, grids, tables, "d", 1, 1);

        const DokaLookup got = twr_table_lookup(tables, 5, 12, 1, 1);
        EXPECT_EQ(got.fraction, 0.0);
        EXPECT_TRUE(got.out_of_range);
        EXPECT_TRUE(got.no_value);
        // Its neighbour is untouched.
        const DokaLookup next = twr_table_lookup(tables, 5, 12, 2, 1);
        EXPECT_DOUBLE_EQ(next.fraction, doka_position_value(3, 3) / 100.0);
        EXPECT_FALSE(next.out_of_range);
    }
}

TEST(DokaSet, TwoCellsOfOnePairReadItsTablesOnce) {
    TestFrame t;
    OpenSet s(t);
    // The set holds one table plane per layer: four index grids, then the wet and the drought
    // table.
    EXPECT_EQ(s.tables.set.ncell, kDokaRows * kDokaCols);
    EXPECT_EQ(s.tables.set.layers.size(), 6u);
    EXPECT_EQ(s.tables.set.layers[0].Description, "Index for rownumber TWR table (wet)");
    EXPECT_EQ(s.tables.set.layers[3].Description, "Index for columnnumber TWR table (drought)");
    EXPECT_EQ(s.tables.set.layers[4].Description, "TWR table (wet)");
    EXPECT_EQ(s.tables.set.layers[5].Description, "TWR table (drought)");
    EXPECT_EQ(s.tables.set.layers[5].FileName, "doka/dka3-12-2.asc");
    // The second cell of the pair finds its tables in: the files are not opened again.
    std::filesystem::remove(t.dir() + "/doka/dka3-12-1.asc");
    std::filesystem::remove(t.dir() + "/doka/dka3-12-2.asc");
    // Both table files are gone, yet loading the same pair again succeeds, because tables already
    // loaded are not read again.
    load_doka_tables(t.frame(), s.grids, s.tables, 3, 12);
    EXPECT_DOUBLE_EQ(twr_table_lookup(s.tables, 6, 1, 0, 2).fraction, doka_position_value(14, 1, 50.0) / 100.0);

    // Releasing clears opened and drops every layer.
    release_doka_set(s.tables);
    EXPECT_FALSE(s.tables.opened);
    EXPECT_TRUE(s.tables.set.layers.empty());
}

TEST(DokaSet, BadFilesStopTheRun) {
    struct Case {
        const char* what;
        const char* file;  // replaced (empty text: removed)
        std::string text;
        std::string line1;
        bool before_set = false;  // stopped before the set took its size
    };
    // The header claims 100000 by 100000 cells, but only two values follow it.
    const std::string big_header = "ncols 100000\nnrows 100000\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2\n";
    const Case cases[] = {
        {"missing index grid", "doka/dka-col-2.asc", "", "ERROR file: doka/dka-col-2.asc does not exist"},
        {"index grid of another size", "doka/dka-row-1.asc", doka_grid_text([](int, int) { return 1; }, 14, 6),
         "ERROR Ascii files have different setup"},
        {"missing first table", "doka/dka3-12-1.asc", "", "ERROR file: doka/dka3-12-1.asc does not exist", true},
        {"header beyond its file", "doka/dka3-12-1.asc", big_header, "ERROR while reading file: doka/dka3-12-1.asc",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFrame t;
        start(t);
        testing::write_identity_index_grids(t, "doka");
        testing::write_doka_tables(t, "doka", 3, 12);
        if (c.text.empty()) {
            std::filesystem::remove(t.dir() + "/" + c.file);
        } else {
            t.write_file(c.file, c.text);
        }
        GridState grids;
        DokaTables tables;
        const std::vector<double> crops{3.0};
        const std::vector<double> soils{12.0};
        number_doka_table_pairs(tables, "doka", crops, soils);
        t.expect_stop([&] { open_doka_set(t.frame(), grids, tables, 3, 12); });
        EXPECT_EQ(t.frame().errors.message_lines[0], c.line1);
        // The index grid errors stop the run after the set has its size, so irow is filled. The
        // table errors stop it before, while irow is still empty.
        EXPECT_EQ(tables.set.irow.empty(), c.before_set);
    }
}

TEST(DokaSet, TableOfAnotherSizeStopsWhenLoaded) {
    TestFrame t;
    OpenSet s(t);
    // A table of 13 rows against the 14-row index grids passes open_doka_set for another pair. It
    // stops only when pair (1, 1) is loaded, and the file is named on the second message line.
    t.write_file("doka/dka1-1-1.asc", doka_grid_text([](int, int) { return 1; }, 13, 5));
    testing::write_doka_tables(t, "doka", 1, 2);
    const std::vector<double> crops{3.0, 1.0};
    const std::vector<double> soils{12.0, 1.0};
    // Numbering again on the tables already in use gives pair (3, 12) and a new pair (1, 1), and
    // the set is then opened for (3, 12).
    number_doka_table_pairs(s.tables, "doka", crops, soils);
    open_doka_set(t.frame(), s.grids, s.tables, 3, 12);
    t.expect_stop([&] { load_doka_tables(t.frame(), s.grids, s.tables, 1, 1); });
    EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR Check file: doka/dka1-1-1.asc");
}

}  // namespace
}  // namespace kelvaro
