/*
 * Tests reading grid maps into layers, ESRI ASCII and IDF alike, mostly through read_layer with
 * the frame and GridState of a TestFrame run. Maps are written by write_layer or as literal text,
 * then read into grids whose active cells, cell order, corner, size or nodata differ. Each test
 * checks the values, the layer texts, or the exact message lines of the stop the frame raises.
 * Several tests repeat a read on 1, 3 or 5 threads through share_on_threads and demand identical
 * values and the same first failure. check_map_header is held to the same stops as a full read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frame/frame.hpp"
#include "grids/grid_test_support.hpp"
#include "grids/read_layer.hpp"
#include "grids/write_layer.hpp"
#include "grids/grid_state.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using namespace testing;

// 3 columns by 2 rows; active cells (1,1), (1,3) and (2,2).
GridDefinition three_cells(double xll, double yll, double nodata) {
    return make_grid({.nrows = 2, .ncols = 3, .xllcorner = xll, .yllcorner = yll, .cellsize = 25.0, .nodata = nodata},
                     {{1, 1}, {1, 3}, {2, 2}});
}

// Three columns by two rows with -999 as nodata at row 2, column 2. Read into a full grid it gives
// 1 2 3 4 nodata 6 in row order.
const char* const kSmallAsc =
    "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 25\nNODATA_value -999\n"
    "1 2 3\n4 -999 6\n";

TEST(LayerRoundTrip, WrittenLayerReadsBackWithItsNodata) {
    struct Case {
        const char* format;
        const char* designator;
        double xll;
        double yll;
        double nodata;
        // The cells of three_cells come in the order (1,1), (1,3), (2,2), so the nodata value
        // always lands in cell (2,2).
        std::vector<double> values;  // the last one is the nodata
    };
    const Case cases[] = {
        {"ascii", "f12.3", -1000.5, -20.0, -9999.0, {1.25, -3.5, -9999.0}},
        {"ascii", "i6", 0.0, 0.0, -9999.0, {2.0, -7.0, -9999.0}},
        {"ascii", "f40.2", 155000.0, 463000.0, -1.0e30, {0.5, 12.75, -1.0e30}},
        {"idf", "f12.3", -1000.5, -20.0, -9999.0, {1.25, -3.5, -9999.0}},
        {"idf", "i6", 0.0, 0.0, -9999.0, {2.0, -7.0, -9999.0}},
        {"idf", "f12.3", 155000.0, 463000.0, -1.0e30, {0.5, 12.75, -1.0e30}},
    };
    // Cells in raster order go through one row at a time, cells in another
    // order through a whole raster: the files are the same.
    for (const Case& c : cases) for (bool reversed : {false, true}) {
        SCOPED_TRACE(std::string(c.format) + " " + c.designator + " nodata " + std::to_string(c.nodata) +
                     (reversed ? " reversed" : ""));
        TestFrame t;
        GridState grids;
        open_test_run(t);
        // The output format picks the writer; the reader is chosen by the file's extension.
        t.frame().state.output_format = grid_format_named(c.format);
        GridDefinition g = three_cells(c.xll, c.yll, c.nodata);
        const std::string file = std::string("out/rt.") + (c.format == std::string("ascii") ? "asc" : "idf");
        create_layer(g.layers[0], "result", "mm", std::nullopt, file, true, g);
        g.layers[0].Values = c.values;
        write_layer(t.frame(), grids, 1, c.designator, g);
        // Rows, columns and values are reversed together, so every cell keeps its value while the
        // cell list leaves raster order. The rewritten file must match the first byte for byte.
        if (reversed) {
            const std::string in_order = t.read_file(file);
            std::reverse(g.irow.begin(), g.irow.end());
            std::reverse(g.icol.begin(), g.icol.end());
            std::reverse(g.layers[0].Values.begin(), g.layers[0].Values.end());
            write_layer(t.frame(), grids, 1, c.designator, g);
            EXPECT_EQ(t.read_file(file), in_order);
        }

        // With NoDataError false the nodata cell reads back as the nodata value itself, so the
        // values equal those written.
        read_layer(t.frame(), grids, g.layers[1], {.Description = "back", .ReadUnit = "mm", .FileName = file,
                                          .WriteOutput = false, .NoDataError = false, .grid = &g});
        EXPECT_EQ(g.layers[1].Values, g.layers[0].Values);
        EXPECT_EQ(g.layers[1].FileName, file);

        // The same file with nodata an error stops at the cell that holds it.
        t.expect_stop([&] {
            // NoDataError is left out here, and the read stops at the nodata cell; the row and
            // column in the message are those of cell (2,2).
            read_layer(t.frame(), grids, g.layers[1], {.Description = "back", .ReadUnit = "mm", .FileName = file,
                                              .WriteOutput = false, .grid = &g});
        });
        EXPECT_EQ(t.frame().errors.message_lines[0],
                  "ERROR reading NoData when value expected (see file: " + file + " at row       2 and column       2)");
    }
}

// Written with three_cells at corner 0,0; each changed grid must stop with the same two lines for
// both .asc and .idf files.
TEST(ReadLayer, OtherGeometryStopsWith4001BeforeTheLayerIsTouched) {
    for (const char* file : {"g.asc", "g.idf"}) {
        TestFrame t;
        GridState grids;
        open_test_run(t);
        GridDefinition written = three_cells(0.0, 0.0, -9999.0);
        create_layer(written.layers[0], "d", "m", std::nullopt, file, true, written);
        t.frame().state.output_format = grid_format_named(std::string(file).ends_with(".asc") ? "ascii" : "idf");
        write_layer(t.frame(), grids, 1, "f10.2", written);

        struct Change {
            double dx;
            int extra_columns;
            double cellsize;
        };
        // The changes are a shift one cell to the left, one extra column, and half the cell size.
        for (Change ch : {Change{-25.0, 0, 25.0}, Change{0.0, 1, 25.0}, Change{0.0, 0, 12.5}}) {
            GridDefinition other = three_cells(ch.dx, 0.0, -9999.0);
            other.header.ncols += ch.extra_columns;
            other.header.cellsize = ch.cellsize;
            // The layer is first made with its own texts and values 1, 2, 3, so the checks after
            // the stop show the read left it untouched.
            create_layer(other.layers[0], "old", "m", std::nullopt, "old.asc", true, other);
            other.layers[0].Values = {1, 2, 3};
            t.expect_stop([&] {
                read_layer(t.frame(), grids, other.layers[0],
                           {.Description = "d", .ReadUnit = "m", .FileName = file, .WriteOutput = false,
                            .grid = &other});
            });
            EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR Ascii files have different setup") << file;
            EXPECT_EQ(t.frame().errors.message_lines[1], std::string("ERROR Check file: ") + file);
            EXPECT_EQ(other.layers[0].Values, (std::vector<double>{1, 2, 3}));
            EXPECT_EQ(other.layers[0].Description, "old");
        }
    }
}

// The check of a map's header alone stops where the read of the map would
// stop before its first value, with the same lines, and lets pass what the
// read takes: an IDF file's corner is the grid's in single precision.
TEST(ReadLayer, TheHeaderCheckStopsWhereTheReadWouldBeforeAValue) {
    // Only the first entry keeps the written grid's geometry. Its corner 0.1 has no exact
    // single-precision form, so it tests that an IDF file's corner still counts as the same.
    struct Grid {
        const char* what;
        double xll;
        int extra_columns;
        double cellsize;
    };
    const Grid grids_to_check[] = {
        {"the written grid", 0.1, 0, 25.0},
        {"shifted", -24.9, 0, 25.0},
        {"one more column", 0.1, 1, 25.0},
        {"other cell size", 0.1, 0, 12.5},
    };
    // g.nc holds valid ASCII under an unknown extension, and missing.asc is never written: both
    // must stop the check as they stop the read.
    for (const char* file : {"g.asc", "g.idf", "g.nc", "missing.asc"}) {
        for (const Grid& g : grids_to_check) {
            SCOPED_TRACE(std::string(file) + ", " + g.what);
            GridDefinition grid = three_cells(g.xll, 0.0, -9999.0);
            grid.header.ncols += g.extra_columns;
            grid.header.cellsize = g.cellsize;
            // The message lines of the stop of `body` on a fresh run with the
            // map written; empty when it does not stop.
            const auto stop_of = [&](const std::function<void(Frame&, GridState&)>& body) {
                TestFrame t;
                GridState grids;
                open_test_run(t);
                GridDefinition written = three_cells(0.1, 0.0, -9999.0);
                const std::string name = std::string(file) == "g.nc" ? "g.asc" : file;
                create_layer(written.layers[0], "d", "m", std::nullopt, name, true, written);
                t.frame().state.output_format = name.ends_with(".idf") ? GridFormat::idf : GridFormat::esri_ascii;
                // The missing file is named but never written, so body meets no file.
                if (name != "missing.asc") write_layer(t.frame(), grids, 1, "f10.2", written);
                // The map is written as g.asc and only then renamed, because write_layer takes the
                // name for ASCII output.
                if (std::string(file) == "g.nc") std::filesystem::rename(t.dir() + "/g.asc", t.dir() + "/g.nc");
                try {
                    body(t.frame(), grids);
                } catch (const RunStopped&) {
                    // Only the first two message lines are compared, joined by a line feed.
                    return t.frame().errors.message_lines[0] + "\n" + t.frame().errors.message_lines[1];
                }
                return std::string();
            };
            const std::string check_stop =
                stop_of([&](Frame& frame, GridState& grids) { check_map_header(frame, grids, file, grid.header); });
            EXPECT_EQ(check_stop, stop_of([&](Frame& frame, GridState& grids) {
                          read_layer(frame, grids, grid.layers[0],
                                     {.Description = "d", .ReadUnit = "m", .FileName = file, .WriteOutput = false,
                                      .grid = &grid});
                      }));
            const bool same = g.xll == 0.1 && g.extra_columns == 0 && g.cellsize == 25.0;
            // Only the unchanged grid passes, and only for the two files that exist under a known
            // extension; in every other case both paths must stop.
            EXPECT_EQ(check_stop.empty(), same && std::string(file) != "g.nc" && std::string(file) != "missing.asc")
                << check_stop;
        }
    }
}

// Each case leaves out a required argument or names a file the read refuses. Every one stops
// before the layer is created; line2 is empty where the stop has a single line.
TEST(ReadLayer, RefusedArgumentsAndNames) {
    struct Case {
        ReadLayerArgs args;
        const char* line1;
        const char* line2;
    };
    // Neither FileName nor Item is set in the first case; Description is missing in the second,
    // and WriteOutput in the third. a.ASC exists but its upper-case extension is refused, and
    // missing.asc was never written.
    const Case cases[] = {
        {{.Description = "d", .ReadUnit = "m", .WriteOutput = false}, "ERROR either FileName or Item should be available",
         "ERROR check subroutine readlayer"},
        {{.ReadUnit = "m", .FileName = "a.asc", .WriteOutput = false},
         "ERROR if layer should be created the following should be available:", "Description, ReadUnit, WriteOutput"},
        {{.Description = "d", .ReadUnit = "m", .FileName = "a.idf"},
         "ERROR if layer should be created the following should be available:", "Description, ReadUnit, WriteOutput"},
        {{.Description = "d", .ReadUnit = "m", .FileName = "a.ASC", .WriteOutput = false},
         "ERROR unknown extension in filename: a.ASC", ""},
        {{.Description = "d", .ReadUnit = "m", .FileName = "missing.asc", .WriteOutput = false},
         "ERROR file: missing.asc does not exist", ""},
    };
    for (const Case& c : cases) {
        TestFrame t;
        GridState grids;
        open_test_run(t);
        t.write_file("a.asc", kSmallAsc);
        t.write_file("a.ASC", kSmallAsc);
        // make_full_grid makes all six cells of the 2 by 3 raster active.
        GridDefinition g = make_full_grid({.nrows = 2, .ncols = 3, .cellsize = 25.0, .nodata = -9999.0});
        ReadLayerArgs args = c.args;
        args.grid = &g;
        Layer layer;
        t.expect_stop([&] { read_layer(t.frame(), grids, layer, args); });
        EXPECT_EQ(t.frame().errors.message_lines[0], c.line1);
        EXPECT_EQ(t.frame().errors.message_lines[1], c.line2);
        EXPECT_FALSE(layer.Created);
    }
}

TEST(ReadLayer, ItemWinsOverNameAndNodataBecomesTheGridsNodata) {
    TestFrame t;
    GridState grids;
    // The run's input maps the item kaart to maps/a.asc, and read_layer uses that path in place of
    // FileName.
    open_test_run(t, "kaart maps/a.asc\n");
    t.write_file("maps/a.asc", kSmallAsc);
    GridDefinition g = make_full_grid({.nrows = 2, .ncols = 3, .cellsize = 25.0, .nodata = -9999.0});
    Layer layer;
    read_layer(t.frame(), grids, layer, {.Description = "d", .ReadUnit = "m", .FileName = "other.asc", .WriteOutput = true,
                                .Item = "kaart", .NoDataError = false, .grid = &g});
    // The file's -999 comes back as -9999, the grid's nodata, in row order.
    EXPECT_EQ(layer.Values, (std::vector<double>{1, 2, 3, 4, -9999, 6}));
    EXPECT_EQ(layer.FileName, "maps/a.asc");
    // No write unit was given, so the read unit is used.
    EXPECT_EQ(layer.WriteUnit, "m");
    EXPECT_TRUE(layer.WriteOutput);
    // Row 23 of the screen ends as done, and the line before it names the file without its
    // directory.
    EXPECT_EQ(t.screen().row(23), " Subprocess         : done");
    ASSERT_GE(t.screen().written.size(), 2u);
    EXPECT_EQ(t.screen().written[t.screen().written.size() - 2].second,
              " Subprocess         : reading \"a.asc\"");
}

TEST(ReadLayer, WithoutCreateOnlyTheValuesChange) {
    TestFrame t;
    GridState grids;
    open_test_run(t);
    t.write_file("a.ASC", kSmallAsc);
    // Two active cells, (2,3) and then (1,2), out of raster order.
    GridDefinition g = make_grid({.nrows = 2, .ncols = 3, .cellsize = 25.0, .nodata = -9999.0}, {{2, 3}, {1, 2}});
    create_layer(g.layers[0], "kept", "mm", "m", "kept.asc", true, g);
    g.layers[0].Values = {9, 9};
    // read_ascii_layer takes the file whatever its extension, and shows nothing.
    const std::size_t rows_before = t.screen().written.size();
    // With Create false only the values are replaced, and a.ASC is accepted although read_layer
    // refuses that extension.
    read_ascii_layer(t.frame(), grids, g.layers[0], {.FileName = "a.ASC", .grid = &g, .Create = false});
    // Cell (2,3) of kSmallAsc holds 6 and cell (1,2) holds 2, in the grid's cell order.
    EXPECT_EQ(g.layers[0].Values, (std::vector<double>{6, 2}));
    EXPECT_EQ(g.layers[0].Description, "kept");
    EXPECT_EQ(g.layers[0].FileName, "kept.asc");
    EXPECT_EQ(t.screen().written.size(), rows_before);
}

TEST(ReadLayer, OtherGeometryIsSampledAtTheCellCentres) {
    TestFrame t;
    GridState grids;
    open_test_run(t);
    // A file of half the cell size, shifted 5 to the right: centres left of its
    // first column still map to column 1; the right edge lies outside.
    t.write_file("fine.asc",
                 "ncols 4\nnrows 2\nxllcorner 5\nyllcorner 0\ncellsize 12.5\nNODATA_value -1\n"
                 "11 12 13 14\n21 22 23 24\n");
    GridDefinition g = make_grid({.nrows = 1, .ncols = 3, .xllcorner = 0.0, .yllcorner = 0.0, .cellsize = 25.0,
                                  .nodata = -9999.0},
                                 {{1, 1}, {1, 2}});
    Layer layer;
    read_layer(t.frame(), grids, layer, {.Description = "d", .ReadUnit = "m", .FileName = "fine.asc", .WriteOutput = false,
                                .SameGrid = false, .grid = &g});
    // Grid centres lie at x 12.5 and 37.5, which are 0.6 and 2.6 file cells right of the file
    // corner at 5: columns 1 and 3. y 12.5 sits on the line between the file's two rows and takes
    // row 1, so the values are 11 and 13.
    EXPECT_EQ(layer.Values, (std::vector<double>{11, 13}));

    // Cell (1,3) has its centre at x 62.5, which is 4.6 file cells in and past the file's 4
    // columns. The message names the grid's cell, not a file cell.
    GridDefinition wide = make_grid(g.header, {{1, 1}, {1, 3}});
    t.expect_stop([&] {
        read_layer(t.frame(), grids, layer, {.Description = "d", .ReadUnit = "m", .FileName = "fine.asc",
                                    .WriteOutput = false, .SameGrid = false, .grid = &wide});
    });
    EXPECT_EQ(t.frame().errors.message_lines[0],
              "ERROR point outside grid area reading NoData when value expected (see file: fine.asc at row       1 "
              "and column       3)");
}

TEST(ReadLayer, UnreadableValueStopsWithTheReadError) {
    TestFrame t;
    GridState grids;
    open_test_run(t);
    // The word x in the value row stops the read with iostat 5010 on the second message line.
    t.write_file("bad.asc", "ncols 2\nnrows 1\nx 0\ny 0\nc 1\nn -1\n1 x\n");
    GridDefinition g = make_full_grid({.nrows = 1, .ncols = 2, .cellsize = 1.0, .nodata = -1.0});
    Layer layer;
    t.expect_stop([&] {
        read_layer(t.frame(), grids, layer, {.Description = "d", .ReadUnit = "m", .FileName = "bad.asc", .WriteOutput = false,
                                    .grid = &g});
    });
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while reading file: bad.asc");
    EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR iostat: 5010");
}

// A map cell that holds no finite number stops the read at the first active
// cell in cell order that takes one, in every way a map is read: ASCII text
// that overflows or says so, IDF words, cells in file order or not, the file's
// own geometry or another. Cell (1,2) of the file is inactive in `three`.
TEST(ReadLayer, CellsWithoutAFiniteNumberStopAtTheirCell) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The geometry of every map here; its nodata -999 differs from the values found in the bad
    // cells.
    const GridHeader file{.nrows = 2, .ncols = 3, .xllcorner = 0.0, .yllcorner = 0.0, .cellsize = 25.0, .nodata = -999.0};
    // The top row of the file, in cells of its own size, seen from a grid of another corner.
    const GridHeader top{.nrows = 1, .ncols = 3, .xllcorner = 0.0, .yllcorner = 25.0, .cellsize = 25.0, .nodata = -1.0};
    using Cells = std::vector<std::pair<int, int>>;
    struct Grid {
        const char* what;
        GridHeader header;
        Cells cells;
        // In each list the first cell in the grid's order holding a bad value: (1,2) where it is
        // active, else (2,2).
        std::pair<int, int> told;  // the cell the stop names
    };
    const Grid grids_of_cells[] = {
        {"every cell", file, {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}}, {1, 2}},
        {"three cells", file, {{1, 1}, {1, 3}, {2, 2}}, {2, 2}},
        {"three cells backwards", file, {{2, 2}, {1, 3}, {1, 1}}, {2, 2}},
        {"another corner", top, {{1, 1}, {1, 2}, {1, 3}}, {1, 2}},
        {"another corner backwards", top, {{1, 3}, {1, 2}, {1, 1}}, {1, 2}},
    };
    struct File {
        const char* name;
        std::string text;  // ASCII; empty: an IDF of `bad`
        double bad;
    };
    const std::string head = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 25\nNODATA_value -999\n";
    const File files[] = {
        {"over.asc", head + "1 1e999 3\n4 -1e400 6\n", 0.0},
        {"words.asc", head + "1 -inf 3\n4 nan 6\n", 0.0},
        {"inf.idf", "", inf},
        {"nan.idf", "", nan},
    };
    for (const File& f : files) {
        for (const Grid& gc : grids_of_cells) {
            SCOPED_TRACE(std::string(f.name) + ", " + gc.what);
            TestFrame t;
            GridState grids;
            open_test_run(t);
            // An empty text means the IDF is written by write_layer, with bad at cell (1,2) and
            // its negation at (2,2), so each IDF carries both signs.
            if (f.text.empty()) {
                GridDefinition all = make_full_grid(file);
                create_layer(all.layers[0], "d", "m", std::nullopt, f.name, true, all);
                all.layers[0].Values = {1.0, f.bad, 3.0, 4.0, -f.bad, 6.0};
                t.frame().state.output_format = GridFormat::idf;
                write_layer(t.frame(), grids, 1, "f12.3", all);
            } else {
                t.write_file(f.name, f.text);
            }
            GridDefinition g = make_grid(gc.header, gc.cells);
            Layer layer;
            t.expect_stop([&] {
                // NoDataError false and SameGrid false leave the non-finite value as the only
                // cause of the stop, also for the grids that share the file's geometry.
                read_layer(t.frame(), grids, layer, {.Description = "d", .ReadUnit = "m", .FileName = f.name,
                                                     .WriteOutput = false, .NoDataError = false, .SameGrid = false,
                                                     .grid = &g});
            });
            EXPECT_EQ(t.frame().errors.message_lines[0], std::string("ERROR while reading file: ") + f.name);
            EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR no finite number at row       " +
                                                             std::to_string(gc.told.first) + " and column       " +
                                                             std::to_string(gc.told.second));
        }
    }
}

// An active cell that lies outside its grid's own raster has no cell in a
// file of that geometry, even where its place counted row by row falls
// inside the file (column 4 of row 1 is counted as cell 1 of row 2): it stops
// the read as a cell outside the file does, in every format and every way of
// reading, whatever the order of the cells.
TEST(ReadLayer, ACellOutsideItsOwnRasterHasNoCellInTheFile) {
    // Every list has its outside cell second: (1,4) past the 3 columns, or (3,2) past the 2 rows.
    // Column 4 of row 1 counted row by row would fall on file cell (2,1).
    const GridHeader h{.nrows = 2, .ncols = 3, .xllcorner = 0.0, .yllcorner = 0.0, .cellsize = 25.0, .nodata = -999.0};
    using Cells = std::vector<std::pair<int, int>>;
    const std::pair<const char*, Cells> lists[] = {
        {"cells in file order", {{1, 1}, {1, 4}, {2, 2}}},
        {"cells in another order", {{2, 2}, {1, 4}, {1, 1}}},
        {"a cell beyond the last row", {{1, 1}, {3, 2}, {2, 2}}},
    };
    for (const char* format : {"ascii", "idf"}) {
        const std::string file = std::string("map.") + (format == std::string("ascii") ? "asc" : "idf");
        for (const auto& [what, cells] : lists) {
            for (const int threads : {1, 3}) {
                SCOPED_TRACE(file + ", " + what + ", " + std::to_string(threads) + " threads");
                TestFrame t;
                open_test_run(t);
                GridState grids;
                GridDefinition all = make_full_grid(h);
                create_layer(all.layers[0], "d", "m", std::nullopt, file, true, all);
                all.layers[0].Values = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
                t.frame().state.output_format = grid_format_named(format);
                // The map is written in the full geometry, so every in-raster cell has a value and
                // only the outside cell can stop the read.
                write_layer(t.frame(), grids, 1, "f12.3", all);
                // The same stop is required on one thread and on three.
                testing::share_on_threads(t.frame(), threads);
                GridDefinition g = make_grid(h, cells);
                Layer layer;
                t.expect_stop([&] {
                    read_layer(t.frame(), grids, layer, {.Description = "d", .ReadUnit = "m", .FileName = file,
                                                         .WriteOutput = false, .NoDataError = false, .grid = &g});
                });
                // The second cell of each list is the one outside the raster, and the message must
                // name it.
                const auto [row, column] = cells[1];
                EXPECT_EQ(t.frame().errors.message_lines[0],
                          "ERROR point outside grid area reading NoData when value expected (see file: " + file +
                              " at row       " + std::to_string(row) + " and column       " + std::to_string(column) +
                              ")");
            }
        }
    }
}

// An IDF may mark its cells without data with NaN as its nodata: such cells
// are nodata, not numbers.
TEST(ReadLayer, NanNodataOfAnIdfMarksItsEmptyCells) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    TestFrame t;
    GridState grids;
    open_test_run(t);
    GridDefinition g = three_cells(0.0, 0.0, nan);
    create_layer(g.layers[0], "d", "m", std::nullopt, "n.idf", true, g);
    g.layers[0].Values = {1.5, nan, 2.5};
    t.frame().state.output_format = GridFormat::idf;
    // The IDF stores NaN as its nodata, and the middle value NaN marks cell (1,3).
    write_layer(t.frame(), grids, 1, "f12.3", g);
    GridDefinition back = three_cells(0.0, 0.0, -9999.0);
    read_layer(t.frame(), grids, back.layers[0], {.Description = "d", .ReadUnit = "m", .FileName = "n.idf",
                                                  .WriteOutput = false, .NoDataError = false, .grid = &back});
    // The NaN cell becomes -9999, the nodata of the grid it is read into.
    EXPECT_EQ(back.layers[0].Values, (std::vector<double>{1.5, -9999.0, 2.5}));
    t.expect_stop([&] {
        read_layer(t.frame(), grids, back.layers[0], {.Description = "d", .ReadUnit = "m", .FileName = "n.idf",
                                                      .WriteOutput = false, .grid = &back});
    });
    // With NoDataError left out, the read stops at cell (1,3), the second active cell.
    EXPECT_EQ(t.frame().errors.message_lines[0],
              "ERROR reading NoData when value expected (see file: n.idf at row       1 and column       3)");
}

// The texts one after the other.
template <class... Text>
std::string cat(const Text&... texts) {
    // Each argument must have a form std::string::append accepts.
    std::string joined;
    (joined.append(texts), ...);
    return joined;
}

// A large map is read in parts of its lines on several threads where every
// row stands on a line of its own, and scanned on one thread otherwise; both
// give every value and every failure of a read on one thread. The parts
// split the 40 rows of 30 cells in the middle of lines.
TEST(ReadLayer, RowsReadInPartsOnSeveralThreadsReadAsOnOne) {
    constexpr int kRows = 40;
    constexpr int kCols = 30;
    // 40 rows of 30 cells give 1200 values, enough text for the read to split into parts.
    const GridHeader h{.nrows = kRows, .ncols = kCols, .xllcorner = 0.0, .yllcorner = 0.0, .cellsize = 1.0, .nodata = -999.0};
    const std::string head = "ncols 30\nnrows 40\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -999\n";
    // The rows as text: `cell(r, c)` gives each word, `after(r)` what ends row r.
    const auto rows = [](auto cell, auto after) {
        std::string text;
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kCols; ++c) {
                if (c > 0) text += ' ';
                text += cell(r, c);
            }
            text += after(r);
        }
        return text;
    };
    // Each value is a whole number of quarters, for example row 0, column 0 gives -7.000000 and
    // row 1, column 0 gives 0.500000, so each word is exact in a double.
    const auto number = [](int r, int c) { return std::to_string(0.25 * (r * kCols + c) - 7.0); };
    const auto line_feed = [](int) { return std::string("\n"); };
    struct Case {
        const char* name;
        std::string text;
        bool no_data_error;
        const char* stop;  // the first message line of the stop; empty: none
        const char* stop_reversed = nullptr;  // when the cells in reverse order meet another failure first
    };
    // cut is the plain text of all rows, trimmed in two cases: one drops the final line feed,
    // another drops the last 40 characters so that fewer than 1200 words remain.
    const std::string cut = rows(number, line_feed);
    const Case cases[] = {
        {"one row a line", head + rows(number, line_feed), false, ""},
        {"more words than columns", head + rows(number, [](int r) { return cat(" 9 8 ", std::to_string(r), "\n"); }), false, ""},
        {"tabs, commas and carriage returns",
         head + rows([&](int r, int c) { return cat(c % 3 == 0 ? "\t" : ",", number(r, c)); },
                     [](int) { return std::string(" \r\n"); }),
         false, ""},
        {"no nodata line", "ncols 30\nnrows 40\nxllcorner 0\nyllcorner 0\ncellsize 1\n" + rows(number, line_feed), false, ""},
        {"signs and D exponents", head + rows([](int r, int c) { return cat("+", std::to_string(r), ".", std::to_string(c), "D1"); }, line_feed),
         false, ""},
        {"no line feed at the end", head + cut.substr(0, cut.size() - 1), false, ""},
        {"text after the last row", cat(head, rows(number, line_feed), "the end\n\n7 7\n"), false, ""},
        {"a row over two lines",
         head + rows([&](int r, int c) { return cat(r == 20 && c == 10 ? "\n" : "", number(r, c)); }, line_feed), false, ""},
        {"an empty line among the rows",
         head + rows(number, [](int r) { return std::string(r == 17 ? "\n\n" : "\n"); }), false, ""},
        {"a word that is no number", head + rows([&](int r, int c) { return r == 31 && c == 4 ? std::string("x") : number(r, c); }, line_feed),
         false, "ERROR while reading file: map.asc"},
        {"nodata in two rows",
         head + rows([&](int r, int c) { return (r == 25 && c == 7) || (r == 33 && c == 1) ? std::string("-999") : number(r, c); },
                     line_feed),
         true, "ERROR reading NoData when value expected (see file: map.asc at row      26 and column       8)",
         "ERROR reading NoData when value expected (see file: map.asc at row      34 and column       2)"},
        // Both in one part of the cells: the part tells its first.
        {"nodata twice in one row",
         head + rows([&](int r, int c) { return r == 9 && (c == 0 || c == 28) ? std::string("-999") : number(r, c); },
                     line_feed),
         true, "ERROR reading NoData when value expected (see file: map.asc at row      10 and column       1)",
         "ERROR reading NoData when value expected (see file: map.asc at row      10 and column      29)"},
        {"a row short", head + cut.substr(0, cut.size() - 40), false, "ERROR while reading file: map.asc"},
    };
    for (const Case& c : cases) {
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (reversed ? ", cells reversed" : ""));
            TestFrame t;
            open_test_run(t);
            t.write_file("map.asc", c.text);
            GridDefinition g = make_full_grid(h);
            // Reversing the cell lists makes the read meet cells in the opposite order of the
            // file.
            if (reversed) {
                std::reverse(g.irow.begin(), g.irow.end());
                std::reverse(g.icol.begin(), g.icol.end());
            }
            std::vector<double> one_thread;
            // The same Case is read on 1, 3 and 5 threads. A fresh GridState each time keeps one
            // read's state out of the next.
            for (const int threads : {1, 3, 5}) {
                GridState grids;
                testing::share_on_threads(t.frame(), threads);
                Layer back;
                const auto read = [&] {
                    read_layer(t.frame(), grids, back, {.Description = "b", .ReadUnit = "m", .FileName = "map.asc",
                                                        .WriteOutput = false, .NoDataError = c.no_data_error, .grid = &g});
                };
                // An empty stop text means the read must succeed.
                if (*c.stop != '\0') {
                    t.expect_stop(read);
                    ASSERT_FALSE(t.frame().errors.message_lines.empty());
                    // A null stop_reversed means the reversed order stops with the same first
                    // line.
                    EXPECT_EQ(t.frame().errors.message_lines[0], reversed && c.stop_reversed ? c.stop_reversed : c.stop)
                        << threads << " threads";
                    continue;
                }
                read();
                // The one-thread values are the reference for the 3- and 5-thread reads of the
                // same case and order.
                if (threads == 1) {
                    one_thread = back.Values;
                    continue;
                }
                ASSERT_EQ(back.Values.size(), one_thread.size());
                // memcmp compares bits, so a sign of zero or any rounding difference between
                // thread counts fails the test.
                EXPECT_EQ(std::memcmp(back.Values.data(), one_thread.data(), one_thread.size() * sizeof(double)), 0)
                    << threads << " threads";
            }
        }
    }
}

// Every spelling of a cell value reads as the double nearest the number it
// writes, in every place a word can stand: inside a row, before a carriage
// return, at the end of the file without a line feed, and across the pieces
// the scan reads the file in. Nodata however written is nodata; a word that
// is no number stops the read.
TEST(ReadLayer, CellWordsReadAsTheNearestDoubleWhereverTheyStand) {
    struct Case {
        const char* word;
        bool number;  // false: the read stops
    };
    const Case cases[] = {
        {"0.000000", true},
        {"-0.000", true},
        {"-12.34", true},
        {"+12.34", true},
        {"-.5", true},
        {"7.", true},
        {"0012.5000", true},
        {"44667375401.9253276", true},    // past 2^53: one division would round twice
        {"9007199254740993", true},
        {"1234567890123456789", true},    // 19 digits
        {"1844674407370955162.1", true},  // 20 digits, which wrap round 2^64 to 5
        {"18446744073709551621", true},
        {"1.5e3", true},
        {"-2.5E-2", true},
        {"1.5D2", true},
        {"+4d-1", true},
        {"-9999", true},
        {"-9999.000000", true},
        {"-9.999E3", true},
        {"-9999D0", true},
        {"1.2.3", false},
        {"1.5x", false},
        {"+-1", false},
        {"-", false},
        {".", false},
        {"1e", false},
        {"2d", false},
        {"0x1A", false},
    };
    // A word equal to -9999 in any spelling is nodata and must come back as -1, the grid's nodata.
    const double file_nodata = -9999.0;
    const double grid_nodata = -1.0;
    const GridHeader h{.nrows = 2, .ncols = 3, .xllcorner = 0.0, .yllcorner = 0.0, .cellsize = 1.0, .nodata = file_nodata};
    const std::string head = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const std::string word = c.word;
        // The second row starts one byte before the end of the scan's first piece.
        const std::string first_row = head + word + " 1 " + word + "\r\n";
        // Spaces pad the text so the second row's first word lands on the edge of the scan's first
        // 256 KiB piece. The last word then ends the file with no line feed.
        const std::string text = first_row + std::string(std::size_t{256} * 1024 - 1 - first_row.size(), ' ') + word +
                                 " 2 " + word;
        std::string e_word = word;
        std::replace(e_word.begin(), e_word.end(), 'd', 'e');
        std::replace(e_word.begin(), e_word.end(), 'D', 'e');
        // The expected value is strtod's reading of the word with D exponents turned into e.
        double v = std::strtod(e_word.c_str(), nullptr);
        if (v == file_nodata) v = grid_nodata;
        // Each row is word, number, word in row order: the words fill four of the six cells.
        const std::vector<double> expected{v, 1.0, v, v, 2.0, v};
        TestFrame t;
        open_test_run(t);
        t.write_file("map.asc", text);
        GridDefinition g = make_full_grid(h);
        g.header.nodata = grid_nodata;
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            GridState grids;
            testing::share_on_threads(t.frame(), threads);
            Layer back;
            const auto read = [&] {
                read_layer(t.frame(), grids, back, {.Description = "b", .ReadUnit = "m", .FileName = "map.asc",
                                                    .WriteOutput = false, .NoDataError = false, .grid = &g});
            };
            // Words that are no number must stop with the same two lines on one thread and on
            // three.
            if (!c.number) {
                t.expect_stop(read);
                ASSERT_GE(t.frame().errors.message_lines.size(), 2u);
                EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while reading file: map.asc");
                EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR iostat: 5010");
                continue;
            }
            read();
            ASSERT_EQ(back.Values.size(), expected.size());
            // Comparing bits makes -0.000 read as negative zero and every long word read as the
            // exact double strtod gives.
            EXPECT_EQ(std::memcmp(back.Values.data(), expected.data(), expected.size() * sizeof(double)), 0)
                << back.Values[0] << " " << back.Values[2] << " " << back.Values[3] << " " << back.Values[5];
        }
    }
}

}  // namespace
}  // namespace kelvaro
