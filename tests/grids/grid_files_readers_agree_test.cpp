// Grid files that every reader reads alike: written by the project, read
// back by the project and, where it is installed, by GDAL; and files GDAL
// makes, read by the project.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "frame/frame.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/grid_state.hpp"
#include "grids/grid_test_support.hpp"
#include "grids/read_layer.hpp"
#include "support/gdal_reader.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using namespace testing;

// Exact equality, except that two NaNs also count as equal, since NaN never compares equal to
// itself.
bool same_real(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

TEST(GridFilesReadersAgree, WrittenCellsReadBackByTheProjectAndByGdal) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        const char* designator;
        double nodata;
        // Each entry lands on a 2x3 row-major raster: (1,1), (1,3), (2,1) and (2,2) are indices 0,
        // 2, 3 and 4, while the inactive (1,2) and (2,3) are indices 1 and 5.
        std::vector<double> values;    // of the active cells (1,1), (1,3), (2,1), (2,2)
        std::vector<double> expected;  // as read back
        double nodata_back;            // the header's nodata
    };
    // In f8.3, 1235.5 prints as 1235.500, exactly eight characters, and 99999.5 needs nine, yet
    // both read back unchanged. In the i6 case, 2.7 and -2.7 come back as 2 and -2, and the
    // header's nodata -9999.5 comes back as -9999.
    const Case cases[] = {
        {"a value that fills its field and one that overflows it", "f8.3", -9999.0, {1235.5, 1235.5, 99999.5, -1.25},
         {1235.5, 1235.5, 99999.5, -1.25}, -9999.0},
        {"a nodata and a value that no f12.3 field holds", "f12.3", -1e30, {1.5, -3.4e38, 7.0, -1e30},
         {1.5, -3.4e38, 7.0, -1e30}, -1e30},
        {"an integer designator with a fractional nodata", "i6", -9999.5, {2.7, -2.7, 1234567.0, 0.0},
         {2.0, -2.0, 1234567.0, 0.0}, -9999.0},
        {"a NaN cell", "f12.3", -9999.0, {nan, 1.0, 2.0, 3.0}, {nan, 1.0, 2.0, 3.0}, -9999.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh frame and grid state for each case keep one case's file and error lines out of
        // the next.
        TestFrame t;
        GridState grids;
        open_test_run(t);
        const GridHeader header{.nrows = 2, .ncols = 3, .xllcorner = 155000.0, .yllcorner = 463000.0,
                                .cellsize = 25.0, .nodata = c.nodata};
        GridDefinition g = make_grid(header, {{1, 1}, {1, 3}, {2, 1}, {2, 2}});
        create_layer(g.layers[0], "d", "-", std::nullopt, "cells.asc", true, g);
        g.layers[0].Values = c.values;
        // Writes layer 1 of the grid with the case's format designator; every later check reads
        // this one file.
        ASSERT_TRUE(write_ascii_grid_layer(t.frame(), grids, 1, c.designator, &g));

        // The project: every active cell back, the inactive ones nodata; a
        // NaN it writes as it is, but refuses to read, at its cell.
        GridDefinition all = make_full_grid({.nrows = 2, .ncols = 3, .xllcorner = 155000.0, .yllcorner = 463000.0,
                                             .cellsize = 25.0, .nodata = -12345.0});
        if (std::isnan(c.values[0])) {
            // A NaN in the first cell makes the read stop. The message gives that cell's one-based
            // row and column, each right-aligned in a fixed-width field. The case then ends before
            // the GDAL checks.
            t.expect_stop([&] {
                read_ascii_layer(t.frame(), grids, all.layers[0],
                                 {.Description = "d", .ReadUnit = "-", .FileName = "cells.asc", .WriteOutput = false,
                                  .NoDataError = false, .grid = &all});
            });
            EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while reading file: cells.asc");
            EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR no finite number at row       1 and column       1");
            continue;
        }
        read_ascii_layer(t.frame(), grids, all.layers[0],
                         {.Description = "d", .ReadUnit = "-", .FileName = "cells.asc", .WriteOutput = false,
                          .NoDataError = false, .grid = &all});
        // Written values go to their raster positions, with the grid's -12345 at the two inactive
        // indices.
        const std::vector<double> raster = {c.expected[0], -12345.0, c.expected[1], c.expected[2], c.expected[3],
                                            -12345.0};
        for (std::size_t i = 0; i < raster.size(); ++i) {
            const double back = all.layers[0].Values[i];
            // A value equal to the nodata comes back as nodata, as it should.
            const double want = raster[i] == c.nodata_back ? -12345.0 : raster[i];
            EXPECT_TRUE(same_real(back, want)) << "cell " << i << ": " << back << " != " << want << "\n"
                                               << t.read_file("cells.asc");
        }
        GridHeader back;
        read_ascii_grid_header(t.frame(), grids, std::nullopt, "cells.asc", back);
        // The header must carry the nodata as written, for example -9999 for the i6 designator,
        // not the -9999.5 that was asked for.
        EXPECT_EQ(back.nodata, c.nodata_back);

        // The GDAL half runs only where GDAL is installed.
        if (!gdal_test::gdal_present() || std::isnan(c.values[0])) continue;
        const gdal_test::GdalGrid gd = gdal_test::gdal_read(t.dir() + "/cells.asc");
        ASSERT_TRUE(gd.read);
        // Columns come before rows here: 3 columns and 2 rows, lower-left corner 155000, 463000,
        // cell size 25.
        EXPECT_TRUE(gdal_test::has_raster(gd, 3, 2, 155000.0, 463000.0, 25.0));
        EXPECT_TRUE(gd.has_nodata);
        // Compared at single precision, so only float-sized differences are tolerated.
        EXPECT_FLOAT_EQ(static_cast<float>(gd.nodata), static_cast<float>(c.nodata_back));
        ASSERT_EQ(gd.values.size(), raster.size()) << t.read_file("cells.asc");
        for (std::size_t i = 0; i < raster.size(); ++i) {
            // GDAL keeps the file's raw values, so inactive cells show the header nodata, not
            // -12345.
            const double want = i == 1 || i == 5 ? c.nodata_back : raster[i];
            EXPECT_FLOAT_EQ(static_cast<float>(gd.values[i]), static_cast<float>(want)) << "cell " << i;
        }
    }
}

TEST(GridFilesReadersAgree, GdalGridWithoutANodataLineHasNoNodataCell) {
    TestFrame t;
    GridState grids;
    open_test_run(t);
    GridDefinition g = make_full_grid({.nrows = 2, .ncols = 3, .xllcorner = 100.0, .yllcorner = 200.0,
                                       .cellsize = 0.5, .nodata = -1.0});
    read_ascii_layer(t.frame(), grids, g.layers[0],
                     {.Description = "d", .ReadUnit = "-", .FileName = KELVARO_FIXTURES "/grids/gdal_no_nodata.asc",
                      .WriteOutput = false, .grid = &g});
    // Without a nodata line, the -9999 in the file is an ordinary value and is not replaced by the
    // grid's nodata of -1.
    EXPECT_EQ(g.layers[0].Values, (std::vector<double>{1.5, -9999.0, 3.0, 4.0, 5.25, -6.0}));
}

TEST(GridFilesReadersAgree, GdalGridWithUnequalDxAndDyIsRefused) {
    TestFrame t;
    GridState grids;
    open_test_run(t);
    const std::string name = KELVARO_FIXTURES "/grids/gdal_dx_dy.asc";
    GridDefinition g = make_full_grid({.nrows = 2, .ncols = 3, .xllcorner = 100.0, .yllcorner = 200.0,
                                       .cellsize = 1.0, .nodata = -9999.0});
    // A file whose x and y cell sizes differ stops the read, with the file name on the first
    // message line and the reason on the second.
    t.expect_stop([&] {
        read_ascii_layer(t.frame(), grids, g.layers[0],
                         {.Description = "d", .ReadUnit = "-", .FileName = name, .WriteOutput = false, .grid = &g});
    });
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while reading file: " + name);
    EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR dx and dy should be equal");
}

}  // namespace
}  // namespace kelvaro
