/*
 * Tests for setup_evaluation_cell_sets: each case writes a control file and small ASCII or IDF
 * maps through the TestFrame fixture, switches some of the five modules on, runs build, then
 * checks which (row, column) cells the evaluation and long-term sets hold, the built flags, the
 * log and the stop messages. The CellSets fixture owns the grids, tables and sets that build
 * receives by reference, so a test can fill the land-use tables before build and read the sets
 * after it.
 */
#include "crop_damage/evaluation_cell_sets.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crop_damage/crop_tables.hpp"
#include "frame/frame.hpp"
#include "grids/grid_state.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

// The rows text is appended unchanged, so its line breaks need not follow the grid rows; the first
// test splits its third row over two lines and still gets nine values.
std::string ascii_grid(int ncols, int nrows, const std::string& rows, double cellsize = 25.0, double xll = 0.0) {
    // std::to_string on a double gives six decimals, so a cellsize of 25.0 is written as
    // "25.000000".
    return "ncols " + std::to_string(ncols) + "\nnrows " + std::to_string(nrows) + "\nxllcorner " +
           std::to_string(xll) + "\nyllcorner 0\ncellsize " + std::to_string(cellsize) +
           "\nNODATA_value -9999\n" + rows;
}

// Writes the word least significant byte first whatever the host's order, so ncols 3 becomes the
// bytes 03 00 00 00.
void put_word(std::string& bytes, std::uint32_t w) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((w >> (8 * b)) & 0xff));
}
void put_real(std::string& bytes, float v) {
    // memcpy carries the float's bit pattern into an integer without breaking aliasing rules;
    // put_word then writes it in the same byte order as every other word.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    put_word(bytes, bits);
}

// An IDF grid at the origin (or at `xll`), cells of 25 m, nodata -9999.
std::string idf_grid(int ncols, int nrows, const std::vector<float>& cells, float xll = 0.0f) {
    std::string b;
    // Header order: one fixed word, ncols, nrows, then seven reals whose first four span the
    // extent from xll to xll + 25·ncols and from 0 to 25·nrows, ending with the nodata -9999.
    put_word(b, 1271);
    put_word(b, static_cast<std::uint32_t>(ncols));
    put_word(b, static_cast<std::uint32_t>(nrows));
    for (float v : {xll, xll + 25.0f * ncols, 0.0f, 25.0f * nrows, 0.0f, 0.0f, -9999.0f}) put_real(b, v);
    // A zero word and then the 25 m cell size twice come before the cell values, which follow row
    // by row.
    put_word(b, 0);
    put_real(b, 25.0f);
    put_real(b, 25.0f);
    for (float v : cells) put_real(b, v);
    return b;
}

struct CellSets : TestFrame {
    GridState grids;
    CropTables tables;
    EvaluationCellSets sets;

    // `modules`: the letters of the yearly modules that are on.
    CellSets(const std::string& control, const std::string& modules) {
        use_control_file(control + "PauseError No\n");
        open_run_files();
        // The switches are set straight in the frame state after the run files are open; letters
        // other than a to e are ignored, and an empty string leaves every module off.
        EvaluationSwitches& on = frame().state.evaluation;
        on.module_a = modules.find('a') != std::string::npos;
        on.module_b = modules.find('b') != std::string::npos;
        on.module_c = modules.find('c') != std::string::npos;
        on.module_d = modules.find('d') != std::string::npos;
        on.module_e = modules.find('e') != std::string::npos;
    }
    void build() { setup_evaluation_cell_sets(frame(), grids, tables, sets); }
};

// Pairs irow[j] with icol[j] for the first ncell entries in set order, so an equality check tests
// both membership and order; rows and columns count from 1.
std::vector<std::pair<int, int>> cells_of(const GridDefinition& set) {
    std::vector<std::pair<int, int>> cells;
    for (int j = 0; j < set.ncell; ++j) {
        cells.emplace_back(set.irow[static_cast<std::size_t>(j)], set.icol[static_cast<std::size_t>(j)]);
    }
    return cells;
}

using Cells = std::vector<std::pair<int, int>>;

TEST(EvaluationCellSets, CropMapCellsInADistrictInRowMajorOrder) {
    CellSets s("KELVAROgewassen crops\nZonal zones.asc\n", "a");
    // Crop 0, nodata and 16 (no model crop) carry nothing; zone 0 and nodata are no district.
    s.write_file("crops.asc", ascii_grid(3, 3, "1 0 16\n-9999 15 3\n2 5\n14\n"));
    s.write_file("zones.asc", ascii_grid(3, 3, "7 7 7\n7 0 -9999\n3 3 3\n", 25.0));
    s.build();
    const GridDefinition& set = s.sets.evaluation_layers;
    EXPECT_TRUE(s.sets.evaluation_built);
    EXPECT_FALSE(s.sets.long_term_built);
    // Row 1 keeps only crop 1 (0 and 16 carry nothing), row 2 loses all three cells to crop
    // nodata, zone 0 and zone nodata, and row 3 keeps crops 2, 5 and 14 in district 3.
    EXPECT_EQ(cells_of(set), (Cells{{1, 1}, {3, 1}, {3, 2}, {3, 3}}));
    EXPECT_EQ(set.ncell, 4);
    // The slots exist for every evaluation layer, but building the set creates none of them.
    ASSERT_EQ(set.layers.size(), static_cast<std::size_t>(kEvaluationSlotCount));
    for (const Layer& l : set.layers) EXPECT_FALSE(l.Created);
    EXPECT_EQ(set.header.nrows, 3);
    EXPECT_EQ(set.header.cellsize, 25.0);
    EXPECT_EQ(s.grids.default_grid.header.ncols, 3);  // the crop map's header
    EXPECT_TRUE(s.sets.long_term_layers.layers.empty());
}

// Maps without a nodata line: the sets and the default grid, which the
// yearly grids are written over, carry the system's nodata and not NaN.
TEST(EvaluationCellSets, MapsWithoutANodataGiveTheSystemsNodata) {
    CellSets s("KELVAROgewassen crops\nZonal zones.asc\n", "a");
    const std::string head = "ncols 3\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 25\n";
    s.write_file("crops.asc", head + "1 2 3\n");
    s.write_file("zones.asc", head + "7 0 7\n");
    s.build();
    // Zone 0 in the middle drops column 2; columns 1 and 3 lie in district 7.
    EXPECT_EQ(cells_of(s.sets.evaluation_layers), (Cells{{1, 1}, {1, 3}}));
    EXPECT_EQ(s.sets.evaluation_layers.header.nodata, -9999.0);
    EXPECT_EQ(s.grids.default_grid.header.nodata, -9999.0);
}

TEST(EvaluationCellSets, LandUseTranslatedForEachSet) {
    const struct {
        const char* name;
        const char* control;
        Cells evaluation, long_term;
    } cases[] = {
        // As the per-step model wrote it at set-up.
        {"written land use", "uitv. landgebruik lu_written\nZonal zones\n", {{1, 1}, {2, 1}}, {{1, 2}, {2, 1}}},
        // "landgebruik" comes first; its map has class 1 everywhere.
        {"land-use item first", "landgebruik lu_given.asc\nuitv. landgebruik lu_written\nZonal zones\n",
         {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Module b asks for the evaluation set and module d for the long-term set, so both are
        // built from one land-use map.
        CellSets s(c.control, "bd");
        // Classes 1 and 3 grow model crops, 2 and 3 DOKA crops; 47 lies outside the tables.
        s.tables.set_landuse_crop(1, 1);
        s.tables.set_landuse_crop(3, 4);
        s.tables.set_landuse_doka_crop(2, 2);
        s.tables.set_landuse_doka_crop(3, 3);
        s.write_file("lu_written.asc", ascii_grid(3, 2, "1 2 47\n3 -9999 1\n"));
        s.write_file("lu_given.asc", ascii_grid(3, 2, "1 1 1\n1 1 1\n"));
        s.write_file("zones.asc", ascii_grid(3, 2, "5 5 5\n5 5 0\n"));
        s.build();
        // Written map, first case: classes 1 and 3 give model crops at (1,1) and (2,1), and (2,3)
        // is lost to zone 0; DOKA classes 2 and 3 give (1,2) and (2,1), and 47 gives nothing.
        // Second case: class 1 has no DOKA crop, so the long-term set is empty.
        EXPECT_EQ(cells_of(s.sets.evaluation_layers), c.evaluation);
        EXPECT_EQ(cells_of(s.sets.long_term_layers), c.long_term);
        // The long-term slots are sized even when the set holds no cell.
        EXPECT_EQ(s.sets.long_term_layers.layers.size(), static_cast<std::size_t>(kLongTermSlotCount));
    }
}

TEST(EvaluationCellSets, IdfCropMapTruncatedAndNegativeValuesAsNodata) {
    CellSets s("DOKAgewassen crops.idf\nZonal zones.idf\n", "e");
    // With all zones 1: 1 stays, -2 counts as nodata, 2.7 is truncated to crop 2, 0 carries
    // nothing, 3 stays and -9999 is nodata, giving (1,1), (1,3) and (2,2).
    s.write_file("crops.idf", idf_grid(3, 2, {1.0f, -2.0f, 2.7f, 0.0f, 3.0f, -9999.0f}));
    s.write_file("zones.idf", idf_grid(3, 2, {1, 1, 1, 1, 1, 1}));
    s.build();
    // Module e asks only for the long-term set, so the evaluation set is not built.
    EXPECT_FALSE(s.sets.evaluation_built);
    EXPECT_EQ(cells_of(s.sets.long_term_layers), (Cells{{1, 1}, {1, 3}, {2, 2}}));
}

TEST(EvaluationCellSets, NoSelectedCellOrNoModuleGivesNothing) {
    {
        CellSets s("KELVAROgewassen crops.asc\nZonal zones.asc\n", "c");
        s.write_file("crops.asc", ascii_grid(2, 1, "1 2\n"));
        s.write_file("zones.asc", ascii_grid(2, 1, "0 -9999\n"));
        s.build();
        // A set is still marked built when zone 0 and zone nodata leave it no cell.
        EXPECT_TRUE(s.sets.evaluation_built);
        EXPECT_EQ(s.sets.evaluation_layers.ncell, 0);
        EXPECT_TRUE(s.sets.evaluation_layers.irow.empty());
    }
    {
        // With no module on, neither item is looked up, so an empty control file does not stop the
        // run.
        CellSets s("", "");  // no map is looked for
        s.build();
        EXPECT_FALSE(s.sets.evaluation_built);
        EXPECT_FALSE(s.sets.long_term_built);
    }
}

// A crop map's number above the last crop leaves its cell out of the set,
// as 0 and nodata do; unlike them it is a mistake, and one log line a map
// says how many cells in a district it costs and which numbers they hold.
TEST(EvaluationCellSets, ACropNumberAboveTheLastCropLeavesItsCellOutWithOneLogLine) {
    const struct {
        const char* name;
        const char* control;
        const char* modules;
        const char* map;
        std::string cells;
        std::string line;  // empty: no such line
    } cases[] = {
        {"model crops 16 and 20, twice 16; the 16 outside the districts is not counted", "KELVAROgewassen crops\n",
         "a", "crops.asc", ascii_grid(6, 2, "16 3 20 16 0 1\n16 -9999 -1 2 3 4\n"),
         "WARNING yearly evaluation: 3 cells of crops.asc in a district hold a crop number outside 1-15 (16, 20) "
         "and are left out\n"},
        {"DOKA crop 15", "DOKAgewassen crops.idf\n", "d", "crops.idf",
         idf_grid(6, 2, {15, 14, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
         "WARNING long term evaluation: 1 cells of crops.idf in a district hold a crop number outside 1-14 (15) "
         "and are left out\n"},
        {"the ten smallest numbers named", "KELVAROgewassen crops\n", "b", "crops.asc",
         ascii_grid(6, 2, "16 17 18 99 19 20\n21 22 23 24 25 26\n"),
         "WARNING yearly evaluation: 11 cells of crops.asc in a district hold a crop number outside 1-15 "
         "(16, 17, 18, 19, 20, 21, 22, 23, 24, 25, ...) and are left out\n"},
        {"every crop in its range", "KELVAROgewassen crops\n", "c", "crops.asc",
         ascii_grid(6, 2, "15 1 0 -9999 2 3\n4 5 6 7 8 9\n"), ""},
        {"a land-use class above the crops is translated", "landgebruik landuse\n", "a", "landuse.asc",
         ascii_grid(6, 2, "21 21 21 21 21 21\n21 21 21 21 21 21\n"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CellSets s(std::string(c.control) + "Zonal zones.asc\n", c.modules);
        // Only the land-use case reads this entry; the crop-map cases ignore it.
        s.tables.set_landuse_crop(21, 10);
        s.write_file(c.map, c.cells);
        // Column 4 of the first row lies outside the districts.
        s.write_file("zones.asc", ascii_grid(6, 2, "5 5 5 0 5 5\n5 5 5 5 5 5\n"));
        s.build();
        const std::string log = s.log_text();
        const std::size_t at = log.find("crop number outside");
        if (c.line.empty()) {
            EXPECT_EQ(at, std::string::npos) << log;
            continue;
        }
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        // Searching again past the first hit checks that a map gives a single warning line, not
        // one per cell.
        EXPECT_EQ(log.find("crop number outside", at + 1), std::string::npos) << "one line a map";
    }
}

// The zone map sets the geometry the evaluation reads its maps in: a crop
// or land-use map of another is the map named.
TEST(EvaluationCellSets, ACropMapOfAnotherGeometryThanTheZoneMapStopsNamingIt) {
    const struct {
        const char* name;
        std::string zones;
    } geometries[] = {
        {"more columns", ascii_grid(4, 2, "1 1 1 1\n1 1 1 1\n")},
        {"other cell size", ascii_grid(3, 2, "1 1 1\n1 1 1\n", 50.0)},
        {"shifted", ascii_grid(3, 2, "1 1 1\n1 1 1\n", 25.0, 100.0)},
    };
    const struct {
        const char* control;
        const char* modules;
        const char* map;
    } maps[] = {
        {"KELVAROgewassen crops.asc\n", "a", "crops.asc"},
        {"landgebruik landuse\n", "b", "landuse.asc"},
        {"uitv. landgebruik out/landuse\n", "c", "out/landuse.asc"},
        {"DOKAgewassen crops\n", "d", "crops.asc"},
    };
    for (const auto& g : geometries) {
        for (const auto& m : maps) {
            SCOPED_TRACE(std::string(g.name) + ", " + m.control);
            CellSets s(std::string(m.control) + "Zonal zones.asc\n", m.modules);
            s.write_file(m.map, ascii_grid(3, 2, "1 1 1\n1 1 1\n"));
            s.write_file("zones.asc", g.zones);
            // Each map is 3 by 2 with 25 m cells at the origin, so every zone geometry differs
            // from it in one way and all 12 combinations must stop and name the crop or land-use
            // map, not the zone map.
            EXPECT_EQ(s.expect_stop([&] { s.build(); }), "An error occurred - program stopped");
            EXPECT_EQ(s.read_file("run.err"),
                      "ERROR Ascii files have different setup\nERROR Check file: " + std::string(m.map) + "\n");
        }
    }
}

// An IDF file holds its corner in single precision: a crop map whose corner
// is the zone map's so rounded has the zone map's grid, as it has for the
// reader of the year ends.
TEST(EvaluationCellSets, AnIdfCropMapHoldsTheZoneMapsCornerInSinglePrecision) {
    CellSets s("KELVAROgewassen crops.idf\nZonal zones.asc\n", "a");
    // The IDF corner is 0.1f, which is not exactly 0.1, yet all three cells match the ASCII zone
    // map with corner 0.1, so the two maps count as one grid.
    s.write_file("crops.idf", idf_grid(3, 1, {1, 2, 3}, 0.1f));
    s.write_file("zones.asc", "ncols 3\nnrows 1\nxllcorner 0.1\nyllcorner 0\ncellsize 25\nNODATA_value -9999\n1 1 1\n");
    s.build();
    EXPECT_EQ(s.sets.evaluation_layers.ncell, 3);
}

TEST(EvaluationCellSets, MissingItemsAndUnreadableMapsStop) {
    const struct {
        const char* name;
        const char* control;
        const char* crops;
        const char* message;
    } cases[] = {
        {"no land-use item", "Zonal zones.asc\n", "1 1\n", "ERROR could not find item: uitv. landgebruik"},
        {"no zone item", "KELVAROgewassen crops.asc\n", "1 1\n", "ERROR could not find item: Zonal"},
        {"crop with a point", "KELVAROgewassen crops.asc\nZonal zones.asc\n", "1 1.5\n",
         "ERROR while reading file: crops.asc"},
        {"no such map", "KELVAROgewassen nowhere\nZonal zones.asc\n", "1 1\n", "nowhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CellSets s(c.control, "a");
        s.write_file("crops.asc", ascii_grid(2, 1, c.crops));
        s.write_file("zones.asc", ascii_grid(2, 1, "1 1\n"));
        EXPECT_EQ(s.expect_stop([&] { s.build(); }), "An error occurred - program stopped");
        EXPECT_NE(s.read_file("run.err").find(c.message), std::string::npos) << s.read_file("run.err");
    }
}

}  // namespace
}  // namespace kelvaro
