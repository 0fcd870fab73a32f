// Headers that promise more cells than their file holds: no reader sizes an
// array or runs a loop by such a number before the file has shown it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/grid_state.hpp"
#include "grids/grid_test_support.hpp"
#include "grids/idf.hpp"
#include "grids/idf_raster.hpp"
#include "grids/read_layer.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using namespace testing;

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

// The read error of the end of `file`, told by `read`.
void expect_end_of_file_stop(TestFrame& t, const std::function<void()>& read, const std::string& file) {
    t.expect_stop(read);
    ASSERT_GE(t.frame().errors.message_lines.size(), 2u);
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while reading file: " + file);
    EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR iostat:   -1");
}

// A file that ends before the cells its header promises is the read error of
// its end, in every reader of grid cells: far short (told from the file's size
// before anything is sized by the header) and a few cells short (told where
// the end is met; the blanks keep the file long enough for its size).
TEST(HeaderBounds, AFileShorterThanItsHeaderIsAReadError) {
    const std::string huge_mask = "ncols 3\nnrows 2000000000\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n" +
                                  [] {
                                      std::string rows;
                                      for (int r = 0; r < 12; ++r) rows += "1 0 5 \n";
                                      return rows;
                                  }();
    const std::string six_cells_header = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -1\n";
    const std::string five_cells = six_cells_header + "1 2 3\n4 5                    \n";
    const std::string huge_other_grid =
        "ncols 100000\nnrows 100000\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -1\n7 8 9\n";
    const GridHeader six{.nrows = 2, .ncols = 3, .xllcorner = 0, .yllcorner = 0, .cellsize = 1, .nodata = -1};

    using Read = std::function<void(Frame&, GridState&)>;
    auto layer_read = [](GridDefinition g, bool same_grid) -> Read {
        return [g, same_grid](Frame& frame, GridState& grids) mutable {
            read_layer(frame, grids, g.layers[0],
                       {.Description = "d", .ReadUnit = "-", .FileName = "g.asc", .WriteOutput = false,
                        .NoDataError = false, .SameGrid = same_grid, .grid = &g});
        };
    };
    GridDefinition reversed = make_full_grid(six);
    std::reverse(reversed.irow.begin(), reversed.irow.end());
    std::reverse(reversed.icol.begin(), reversed.icol.end());
    // The lower-left corner of the huge file's top row: its centres lie in the file's first cells.
    const GridHeader top_row{.nrows = 1, .ncols = 3, .xllcorner = 0, .yllcorner = 99999, .cellsize = 1, .nodata = -9999};
    GridDefinition other_order = make_grid(top_row, {{1, 3}, {1, 1}});

    struct Case {
        const char* name;
        std::string text;
        Read read;
    };
    const Case cases[] = {
        {"mask of two thousand million rows", huge_mask,
         [](Frame& frame, GridState& grids) { build_active_cell_mask(frame, grids, "g.asc", std::nullopt, 1); }},
        {"mask a cell short", five_cells,
         [](Frame& frame, GridState& grids) { build_active_cell_mask(frame, grids, "g.asc", std::nullopt, 1); }},
        {"real array", five_cells,
         [](Frame& frame, GridState& grids) {
             std::vector<double> values;
             GridHeader h;
             read_ascii_grid_real_array(frame, grids, "g.asc", values, h);
         }},
        {"integer array", five_cells,
         [](Frame& frame, GridState& grids) {
             std::vector<std::int32_t> values;
             GridHeader h;
             read_ascii_grid_int_array_logged(frame, grids, "g.asc", values, h);
         }},
        {"values of an open file", five_cells,
         [six](Frame& frame, GridState&) {
             const int unit = open_file(frame, "g.asc", "OLD");
             std::vector<double> cells;
             read_ascii_grid_values(frame, unit, "g.asc", six, cells);
         }},
        {"layer in file order", five_cells, layer_read(make_full_grid(six), true)},
        {"layer in another order", five_cells, layer_read(reversed, true)},
        {"layer of another grid in file order", huge_other_grid, layer_read(make_grid(top_row, {{1, 1}, {1, 3}}), false)},
        {"layer of another grid in another order", huge_other_grid, layer_read(other_order, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame t;
        GridState grids;
        open_test_run(t);
        t.write_file("g.asc", c.text);
        expect_end_of_file_stop(t, [&] { c.read(t.frame(), grids); }, "g.asc");
    }
}

// The fewest bytes that hold a header's cells, a character each and a
// separator between them with no line feed after the last, are no file too
// short: every reader of grid cells takes them all, a layer also in parts on
// several threads.
TEST(HeaderBounds, AFileOfTheFewestBytesForItsCellsIsReadWhole) {
    const GridHeader h{.nrows = 2, .ncols = 2, .xllcorner = 0, .yllcorner = 0, .cellsize = 1, .nodata = -1};
    const std::string text = "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -1\n1 2\n3 4";
    using Read = std::function<std::vector<double>(Frame&, GridState&)>;
    auto layer_read = [h](bool reversed) -> Read {
        return [h, reversed](Frame& frame, GridState& grids) {
            GridDefinition g = make_full_grid(h);
            if (reversed) {
                std::reverse(g.irow.begin(), g.irow.end());
                std::reverse(g.icol.begin(), g.icol.end());
            }
            read_layer(frame, grids, g.layers[0],
                       {.Description = "d", .ReadUnit = "-", .FileName = "g.asc", .WriteOutput = false, .grid = &g});
            return g.layers[0].Values;
        };
    };
    struct Case {
        const char* name;
        Read read;
        std::vector<double> cells;
        int threads = 1;
    };
    const Case cases[] = {
        {"mask",
         [](Frame& frame, GridState& grids) {
             build_active_cell_mask(frame, grids, "g.asc", std::nullopt, 1);
             const GridDefinition& g = grids.default_grid;
             std::vector<double> cells;
             for (int k = 0; k < g.ncell; ++k) cells.push_back(10 * g.irow[k] + g.icol[k]);
             return cells;
         },
         {11, 12, 21, 22}},
        {"real array",
         [](Frame& frame, GridState& grids) {
             std::vector<double> values;
             GridHeader got;
             read_ascii_grid_real_array(frame, grids, "g.asc", values, got);
             return values;
         },
         {1, 2, 3, 4}},
        {"integer array",
         [](Frame& frame, GridState& grids) {
             std::vector<std::int32_t> values;
             GridHeader got;
             read_ascii_grid_int_array_logged(frame, grids, "g.asc", values, got);
             return std::vector<double>(values.begin(), values.end());
         },
         {1, 2, 3, 4}},
        {"values of an open file",
         [h](Frame& frame, GridState&) {
             const int unit = open_file(frame, "g.asc", "OLD");
             std::vector<double> cells;
             read_ascii_grid_values(frame, unit, "g.asc", h, cells);
             return cells;
         },
         {1, 2, 3, 4}},
        {"layer in file order", layer_read(false), {1, 2, 3, 4}},
        {"layer in another order", layer_read(true), {4, 3, 2, 1}},
        {"layer in file order on three threads", layer_read(false), {1, 2, 3, 4}, 3},
        {"layer in another order on three threads", layer_read(true), {4, 3, 2, 1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame t;
        GridState grids;
        testing::share_on_threads(t.frame(), c.threads);
        open_test_run(t);
        t.write_file("g.asc", text);
        try {
            EXPECT_EQ(c.read(t.frame(), grids), c.cells);
        } catch (const RunStopped&) {
            ADD_FAILURE() << "stopped: " << t.frame().errors.message_lines[0];
        }
    }
}

// An IDF file's size is known from its header: one cell short is refused by
// the header reader, before the cells of any caller are read or sized, even
// when no active cell asks for the missing one.
TEST(HeaderBounds, IdfFileACellShortIsAReadError) {
    TestFrame t;
    GridState grids;
    open_test_run(t);
    GridDefinition g = make_full_grid({.nrows = 2, .ncols = 3, .cellsize = 1, .nodata = -1});
    create_layer(g.layers[0], "d", "-", std::nullopt, "whole.idf", true, g);
    write_idf_layer(t.frame(), grids, 1, &g);
    t.write_file("cut.idf", t.read_file("whole.idf").substr(0, 52 + 4 * 5 + 3));

    GridDefinition first_row = make_grid(g.header, {{1, 1}, {1, 2}, {1, 3}});
    using Read = std::function<void(Frame&, GridState&)>;
    const std::pair<const char*, Read> readers[] = {
        {"layer",
         [&first_row](Frame& frame, GridState& grids) {
             read_layer(frame, grids, first_row.layers[0],
                        {.Description = "d", .ReadUnit = "-", .FileName = "cut.idf", .WriteOutput = false,
                         .grid = &first_row});
         }},
        {"header",
         [](Frame& frame, GridState& grids) {
             GridHeader h;
             read_idf_header(frame, grids, std::nullopt, "cut.idf", std::nullopt, h);
         }},
        {"whole raster",
         [](Frame& frame, GridState& grids) {
             GridHeader h;
             std::vector<float> cells;
             read_idf_raster(frame, grids, "cut.idf", h, cells, [](float v) { return v; });
         }},
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        expect_end_of_file_stop(t, [&] { read(t.frame(), grids); }, "cut.idf");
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
}

}  // namespace
}  // namespace kelvaro
