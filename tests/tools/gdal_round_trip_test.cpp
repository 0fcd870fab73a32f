// A grid that GDAL made, through TORVIDANE and velsurant and back to GDAL:
// the geometry exactly, the values to the tools' six significant digits.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "../support/gdal_reader.hpp"
#include "asc_to_idf/asc_to_idf.hpp"
#include "idf_to_asc/idf_to_asc.hpp"
#include "tools_test_support.hpp"

namespace {

using namespace tools_test;

// Runs the tool in the temporary directory with the wildcard as its only console line. The console
// text is kept only locally and is never checked, so a conversion that fails shows up later as a
// missing or wrong G.ASC.
void run_tool(void (*tool)(std::istream&, std::ostream&, const std::filesystem::path&, bool), const TempDir& dir,
              const std::string& wildcard) {
    std::istringstream in(wildcard + "\n");
    std::ostringstream console;
    tool(in, console, dir.path(), true);
}

TEST(GdalRoundTrip, GeometryExactlyAndValuesToSixDigits) {
    if (!gdal_test::gdal_present()) GTEST_SKIP() << "GDAL (gdalinfo, gdal_translate) is not installed";
    struct Case {
        const char* what;
        int ncols, nrows;
        double xll, yll, cellsize, nodata;
    };
    const Case cases[] = {
        {"a cell size of 0.001 and a nodata of -1e30", 3, 2, 100.5, 200.25, 0.001, -1e30},
        // Single precision holds the corners and the extent of such a grid
        // only with cells that are not too small.
        {"a corner beyond 10,000,000", 3, 2, 12000000.0, 10500000.0, 25.0, -9999.0},
        {"10,000 rows of 0.1", 2, 10000, 0.0, 0.0, 0.1, -9999.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::ostringstream src;
        // Seventeen digits make the source text hold each double exactly, so GDAL starts from the
        // same values that are compared at the end.
        src.precision(17);
        src << "ncols " << c.ncols << "\nnrows " << c.nrows << "\nxllcorner " << c.xll << "\nyllcorner " << c.yll
            << "\ncellsize " << c.cellsize << "\nNODATA_value " << c.nodata << "\n";
        std::vector<double> values;
        for (int r = 0; r < c.nrows; ++r) {
            for (int k = 0; k < c.ncols; ++k) {
                const int i = r * c.ncols + k;
                // Cell 1 is always nodata. Every other cell comes from the formula, for example
                // cell 0 is 1234.5678 / 7 - 50, about 126.3668.
                values.push_back(i == 1 ? c.nodata : 1234.5678 * (i + 1) / 7.0 - 50.0);
                src << values.back() << (k + 1 < c.ncols ? " " : "\n");
            }
        }
        write_file(dir / "source.txt", src.str());
        // GDAL's own writing of the grid.
        gdal_test::run_capture(
            {"gdal_translate", "-q", "-of", "AAIGrid", (dir / "source.txt").string(), (dir / "G.ASC").string()});
        ASSERT_TRUE(fs::exists(dir / "G.ASC"));
        fs::remove(dir / "source.txt");
        run_tool(tools::run_torvidane, dir, "G.ASC");
        // Removing GDAL's own G.ASC means the file read back below can only be the one that
        // velsurant wrote.
        fs::remove(dir / "G.ASC");
        run_tool(tools::run_velsurant, dir, "G.IDF");
        const gdal_test::GdalGrid back = gdal_test::gdal_read((dir / "G.ASC").string());
        ASSERT_TRUE(back.read);
        EXPECT_TRUE(gdal_test::has_raster(back, c.ncols, c.nrows, c.xll, c.yll, c.cellsize));
        EXPECT_TRUE(back.has_nodata);
        // Nodata is compared in single precision, as the IDF keeps each real in four bytes.
        EXPECT_EQ(static_cast<float>(back.nodata), static_cast<float>(c.nodata));
        ASSERT_EQ(back.values.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] == c.nodata) {
                EXPECT_EQ(static_cast<float>(back.values[i]), static_cast<float>(c.nodata)) << "cell " << i;
            } else {
                // The tolerance is relative, about six significant digits. For 126.3668 it allows
                // a difference of about 0.00063.
                EXPECT_NEAR(back.values[i], values[i], std::fabs(values[i]) * 5e-6) << "cell " << i;
            }
        }
    }
}

}  // namespace
