// Headers that promise more cells than their file holds: no reader sizes an
// array or runs a loop by such a number before the file has shown it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/grid_state.hpp"
#include "grids/grid_test_support.hpp"
#include "grids/idf.hpp"
#include "grids/read_layer.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::make_grid;
using testing::open_test_run;
using testing::TestFrame;

TEST(HeaderBounds, MaskRowsEndWithTheFile) {
    // Two thousand million rows and columns in a header of a few bytes.
    TestFrame t;
    GridState grids;
    open_test_run(t, "Zonal huge.asc\nSetMaskBy layer_asc\n");
    t.write_file("huge.asc",
                 "ncols 2000000000\nnrows 2000000000\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n"
                 "1 0 5\n");
    build_active_cell_mask(t.frame(), grids);
    EXPECT_EQ(grids.default_grid.ncell, 2);
    EXPECT_EQ(grids.default_grid.irow, (std::vector<int>{1, 1}));
    EXPECT_EQ(grids.default_grid.icol, (std::vector<int>{1, 3}));
}

TEST(HeaderBounds, MaskWithoutColumnsHasNoRowToRead) {
    TestFrame t;
    GridState grids;
    open_test_run(t, "Zonal empty.asc\nSetMaskBy layer_asc\n");
    t.write_file("empty.asc", "ncols 0\nnrows 2147483647\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n");
    build_active_cell_mask(t.frame(), grids);
    EXPECT_EQ(grids.default_grid.ncell, 0);
}

TEST(HeaderBounds, ArrayReadersRefuseMoreCellsThanTheFileCanHold) {
    // Seventeen bytes of cells cannot hold nine hundred million of them.
    TestFrame t;
    GridState grids;
    open_test_run(t);
    t.write_file("big.asc", "ncols 30000\nnrows 30000\nx 0\ny 0\nc 1\nn -1\n1 2 3 4 5 6 7 8\n");
    std::vector<double> values;
    GridHeader h;
    t.expect_stop([&] { read_ascii_grid_real_array(t.frame(), grids, "big.asc", values, h); });
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while reading file: big.asc");
    EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR iostat:   -1");
    EXPECT_TRUE(values.empty());
}

TEST(HeaderBounds, ArrayThatTheFileCanHoldKeepsZeroWhereItEnds) {
    TestFrame t;
    GridState grids;
    t.write_file("a.asc", "ncols 3\nnrows 2\nx 0\ny 0\nc 1\nn -1\n1\n2            \n");
    std::vector<std::int32_t> values;
    GridHeader h;
    read_ascii_grid_int_array_logged(t.frame(), grids, "a.asc", values, h);
    EXPECT_EQ(values, (std::vector<std::int32_t>{1, 2, 0, 0, 0, 0}));
}

TEST(HeaderBounds, LayerFromAHugeHeaderOfAnotherGridReadsWhatTheFileHolds) {
    // The file's geometry differs, so its cells are looked up by centre; the
    // cells after its end are nodata. Cells in file order and in another order.
    for (bool file_order : {true, false}) {
        TestFrame t;
        GridState grids;
        open_test_run(t);
        t.write_file("big.asc",
                     "ncols 100000\nnrows 100000\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -1\n7 8 9\n");
        GridDefinition g = make_grid({.nrows = 1, .ncols = 3, .xllcorner = 0, .yllcorner = 99999, .cellsize = 1,
                                      .nodata = -9999},
                                     {{1, 1}, {1, 3}});
        if (!file_order) std::swap(g.icol[0], g.icol[1]);
        read_ascii_layer(t.frame(), grids, g.layers[0],
                         {.Description = "d", .ReadUnit = "-", .FileName = "big.asc", .WriteOutput = false,
                          .NoDataError = false, .SameGrid = false, .grid = &g});
        std::vector<double> expected = {7.0, 9.0};
        if (!file_order) std::swap(expected[0], expected[1]);
        EXPECT_EQ(g.layers[0].Values, expected);

        // One row lower every centre falls after the file's end.
        g.header.yllcorner = 99998;
        read_ascii_layer(t.frame(), grids, g.layers[0],
                         {.Description = "d", .ReadUnit = "-", .FileName = "big.asc", .WriteOutput = false,
                          .NoDataError = false, .SameGrid = false, .grid = &g});
        EXPECT_EQ(g.layers[0].Values, (std::vector<double>{-9999.0, -9999.0}));
    }
}

TEST(HeaderBounds, IdfCommentBlockOfAHeaderBeyondTheFile) {
    TestFrame t;
    GridState grids;
    open_test_run(t);
    GridDefinition g = make_grid({.nrows = 1, .ncols = 1, .cellsize = 1, .nodata = -1}, {{1, 1}});
    create_layer(g.layers[0], "d", "-", std::nullopt, "one.idf", true, g);
    write_idf_layer(t.frame(), grids, 1, &g);
    const int unit = open_file(t.frame(), "one.idf", "OLD", "UNFORMATTED", "DIRECT");
    grids.data_unit = unit;
    std::string parameter = "keep", description = "keep", unit_text = "keep";
    read_idf_comment_block(t.frame(), grids, parameter, description, unit_text,
                           {.nrows = 2147483647, .ncols = 2147483647});
    EXPECT_EQ(parameter, "keep");
    t.expect_stop([&] { read_idf_value(t.frame(), unit, INT64_MAX); });
    EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR iostat:   -1");
}

}  // namespace
}  // namespace kelvaro
