// The kept operations of the grids: ESRI ASCII and IDF grid files, layers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/grid_state.hpp"
#include "grids/grid_test_support.hpp"
#include "grids/idf.hpp"
#include "grids/layer.hpp"
#include "grids/read_layer.hpp"
#include "run/kept_operations.hpp"

namespace kelvaro::testing {
namespace {

// The six header lines shared by several rows: 3 columns, 2 rows, lower-left corner (10, 20), cell
// size 5 and nodata -9999. These are exactly the values is_3x2_at_10_20 checks for.
const char* const kHeader3x2 = "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 5\nNODATA_value -9999\n";

// The header and the cells of an ESRI ASCII grid, read back.
struct ReadBack {
    // The header comes back as read_ascii_grid_real_array filled it. It is compared field by
    // field, so a writer that got one field wrong fails its row.
    GridHeader header;
    std::vector<double> cells;
};
// Reads the whole grid by file name. The geometry and the cells come back together in one pass.
ReadBack read_back(TestFrame& t, GridState& grids, const char* file) {
    ReadBack r;
    read_ascii_grid_real_array(t.frame(), grids, file, r.cells, r.header);
    return r;
}

// Exact equality is enough here: every field is a small integer or -9999, and each of these
// survives a write and a read as a real without rounding.
bool is_3x2_at_10_20(const GridHeader& h) {
    return h.ncols == 3 && h.nrows == 2 && h.xllcorner == 10.0 && h.yllcorner == 20.0 && h.cellsize == 5.0 &&
           h.nodata == -9999.0;
}

// A whole-array writer's grid of 3 x 2 cells from `values` (one short: the
// last cell is nodata), read back into reals.
template <class T, class Write>
bool array_reads_back(TestFrame& t, Write write, const std::vector<T>& values, const char* designator,
                      const std::vector<double>& expected) {
    // A fresh GridState for each call keeps one writer's state out of the next row. The writer
    // gets the geometry of kHeader3x2, so the header check is the same for every element type.
    GridState grids;
    // Only five values are given for the six cells. The expected vector therefore ends in -9999
    // for the last cell, which shows the writer fills cells past the array with nodata.
    write(t.frame(), grids, "a.asc", 3, 2, 10.0, 20.0, 5.0, -9999.0, std::span<const T>(values), designator);
    const ReadBack r = read_back(t, grids, "a.asc");
    return is_3x2_at_10_20(r.header) && r.cells == expected;
}

// 3 x 2 cells at (100, 200), active (1,1) 1.5, (1,2) 7 and (2,3) nodata,
// written to "g.idf".
GridDefinition written_idf(TestFrame& t, GridState& grids) {
    // Three of the six cells are active, in order (1,1), (1,2) and (2,3). Values[i] belongs to the
    // i-th of these, so the last active cell holds nodata itself.
    GridDefinition g = make_grid({.nrows = 2, .ncols = 3, .xllcorner = 100.0, .yllcorner = 200.0, .cellsize = 25.0,
                                  .nodata = -9999.0},
                                 {{1, 1}, {1, 2}, {2, 3}});
    // The parameter "damage" and the unit "-" given here are the texts read_idf_comment_block is
    // expected to give back later.
    create_layer(g.layers[0], "damage", "-", std::nullopt, "g.idf", true, g);
    g.layers[0].Values = {1.5, 7.0, -9999.0};
    write_idf_layer(t.frame(), grids, 1, &g);
    return g;
}

}  // namespace

// Each row's lambda builds its own fixture on the TestFrame it is given. Rows that read files call
// open_test_run first, so that a stop has run files to report its error to.
std::vector<KeptRow> kept_grid_rows() {
    return {
        {"read_ascii_grid_header_by_item takes the file name from the item and reads its header",
         [](TestFrame& t) {
             // The control file's item "Zonal" names zones.asc. The reader must take the file name
             // from that item and fill it into `name`.
             open_test_run(t, "Zonal zones.asc\n");
             t.write_file("zones.asc", std::string(kHeader3x2) + "1 2 3\n4 5 6\n");
             GridState grids;
             std::string name;
             GridHeader h;
             read_ascii_grid_header_by_item(t.frame(), grids, std::nullopt, name, "Zonal", h);
             return name == "zones.asc" && is_3x2_at_10_20(h);
         }},
        {"skip_ascii_grid_header rewinds the open file to its first row",
         [](TestFrame& t) {
             open_test_run(t);
             t.write_file("g.asc", std::string(kHeader3x2) + "1 2 3\n4 5 6\n");
             // Reading one row between the two header skips moves the file past the header.
             // Getting the same first row again shows the skip rewinds rather than skipping from
             // where the file stands.
             const int unit = open_file(t.frame(), "g.asc", "OLD");
             std::vector<double> first(3), again(3);
             skip_ascii_grid_header(t.frame(), unit);
             read_ascii_grid_row(t.frame(), unit, "g.asc", first);
             skip_ascii_grid_header(t.frame(), unit);
             read_ascii_grid_row(t.frame(), unit, "g.asc", again);
             return first == std::vector<double>{1, 2, 3} && again == first;
         }},
        {"read_ascii_grid_row reads a row over lines, drops the rest of its last line, counts what it read",
         [](TestFrame& t) {
             open_test_run(t);
             // The rows are spread over lines unevenly. The first read takes 1 and 2 from line one
             // and 3 from line two, then drops 4 and 5. The second read finds only the 6 on the
             // last line, so it returns a count of 1.
             t.write_file("g.asc", std::string(kHeader3x2) + "1 2\n3 4 5\n6\n");
             const int unit = open_file(t.frame(), "g.asc", "OLD");
             skip_ascii_grid_header(t.frame(), unit);
             // `last` starts at -1 so that the check on last[0] shows a value was really read into
             // it.
             std::vector<double> row(3), last(3, -1.0);
             const int n = read_ascii_grid_row(t.frame(), unit, "g.asc", row);
             const int m = read_ascii_grid_row(t.frame(), unit, "g.asc", last);
             return n == 3 && row == std::vector<double>{1, 2, 3} && m == 1 && last[0] == 6.0;
         }},
        {"write_ascii_grid_layer writes the layer's cells by an f designator, nothing by another letter",
         [](TestFrame& t) {
             GridState grids;
             // Only (1,1) and (2,3) are active. Written out row by row over all six cells, this
             // gives 1.5, then four nodata cells, then -2.25.
             GridDefinition g = make_grid({.nrows = 2, .ncols = 3, .xllcorner = 10.0, .yllcorner = 20.0,
                                           .cellsize = 5.0, .nodata = -9999.0},
                                          {{1, 1}, {2, 3}});
             create_layer(g.layers[0], "d", "-", std::nullopt, "w.asc", true, g);
             g.layers[0].Values = {1.5, -2.25};
             const bool written = write_ascii_grid_layer(t.frame(), grids, 1, "f8.2", &g);
             const ReadBack r = read_back(t, grids, "w.asc");
             // The layer gets a new file name before the "e12.4" write. When that write returns
             // false, the missing e.asc shows that no file was made at all.
             g.layers[0].FileName = "e.asc";
             const bool other = write_ascii_grid_layer(t.frame(), grids, 1, "e12.4", &g);
             return written && is_3x2_at_10_20(r.header) &&
                    r.cells == std::vector<double>{1.5, -9999, -9999, -9999, -9999, -2.25} && !other &&
                    !t.exists("e.asc");
         }},
        {"write_ascii_grid_header writes the six lines a header reader reads back",
         [](TestFrame& t) {
             GridState grids;
             // Status "UNKNOWN" opens h.asc for writing. The unit is closed before the header is
             // read back by file name. The yllcorner of 200.5 checks that a fraction survives the
             // round trip.
             const int unit = open_file(t.frame(), "h.asc", "UNKNOWN");
             write_ascii_grid_header(t.frame(), unit, "h.asc", 3, 2, 100.0, 200.5, 25.0, -9999.0);
             close_unit(t.frame(), unit);
             GridHeader h;
             read_ascii_grid_header(t.frame(), grids, std::nullopt, "h.asc", h);
             return h.ncols == 3 && h.nrows == 2 && h.xllcorner == 100.0 && h.yllcorner == 200.5 &&
                    h.cellsize == 25.0 && h.nodata == -9999.0;
         }},
        {"build_active_cell_mask makes every cell neither nodata nor 0 active, row by row",
         [](TestFrame& t) {
             open_test_run(t);
             // Row 1 "0 5 -9999" leaves only column 2 active. Row 2 "-3 0 1" makes columns 1 and 3
             // active, so a negative value counts as active. That gives 3 cells, with irow {1,2,2}
             // and icol {2,1,3}.
             t.write_file("mask.asc", std::string(kHeader3x2) + "0 5 -9999\n-3 0 1\n");
             GridState grids;
             build_active_cell_mask(t.frame(), grids, "mask.asc", std::nullopt, 1);
             const GridDefinition& g = grids.default_grid;
             return g.ncell == 3 && g.irow == std::vector<int>{1, 2, 2} && g.icol == std::vector<int>{2, 1, 3} &&
                    g.layers.size() == 10 && is_3x2_at_10_20(g.header);
         }},
        {"read_ascii_grid_values reads the cells of the given header from the file's start, a short file stops",
         [](TestFrame& t) {
             open_test_run(t);
             // The values 1 2 / 3 / 4 5 6 7 spread six values unevenly over lines and add a
             // seventh. Reading one row first moves the file along, so a whole result proves the
             // reader starts again from the file's start and stops after nrows × ncols values.
             t.write_file("g.asc", std::string(kHeader3x2) + "1 2\n3\n4 5 6 7\n");
             // Only the counts and nodata are set in this header. Reading the values needs no
             // coordinates.
             const GridHeader h{.nrows = 2, .ncols = 3, .nodata = -9999.0};
             const int unit = open_file(t.frame(), "g.asc", "OLD");
             skip_ascii_grid_header(t.frame(), unit);
             std::vector<double> row(3);
             read_ascii_grid_row(t.frame(), unit, "g.asc", row);
             std::vector<double> cells;
             read_ascii_grid_values(t.frame(), unit, "g.asc", h, cells);
             const bool whole = cells == std::vector<double>{1, 2, 3, 4, 5, 6};
             close_unit(t.frame(), unit);
             t.write_file("short.asc", std::string(kHeader3x2) + "1 2 3\n4 5\n");
             const int short_unit = open_file(t.frame(), "short.asc", "OLD");
             // short.asc holds five values for six cells. The stop leaves "ERROR while reading
             // file: short.asc" as the first message line.
             t.expect_stop([&] { read_ascii_grid_values(t.frame(), short_unit, "short.asc", h, cells); });
             return whole && t.frame().errors.message_lines[0] == "ERROR while reading file: short.asc";
         }},
        {"write_ascii_grid_real4 writes single-precision values that read back, nodata past them",
         [](TestFrame& t) {
             // Each of these floats is exact in single precision, and at most three decimals fit
             // "f12.3". The values read back as doubles therefore compare equal without a
             // tolerance.
             return array_reads_back<float>(t, write_ascii_grid_real4, {1.5f, -2.25f, 0.125f, 1e6f, -0.5f}, "f12.3",
                                            {1.5, -2.25, 0.125, 1e6, -0.5, -9999});
         }},
        {"write_ascii_grid_real8 writes double-precision values that read back, nodata past them",
         [](TestFrame& t) {
             // -2.7 and 0.001 are not exact in binary. Written with three decimals, they read back
             // as the same doubles the literals give.
             return array_reads_back<double>(t, write_ascii_grid_real8, {1.5, -2.7, 1e12, 0.001, -0.25}, "f18.3",
                                             {1.5, -2.7, 1e12, 0.001, -0.25, -9999});
         }},
        {"write_ascii_grid_int2 writes 16-bit integers to both ends of their range",
         [](TestFrame& t) {
             // -32768 and 32767 are the two ends of the 16-bit range, so a narrower or wrapped
             // write would show here.
             return array_reads_back<std::int16_t>(t, write_ascii_grid_int2, {-32768, 32767, 0, 7, -1}, "i7",
                                                   {-32768, 32767, 0, 7, -1, -9999});
         }},
        {"write_ascii_grid_int4 writes 32-bit integers that read back",
         [](TestFrame& t) {
             // 2147483647 and -2147483647 are near the ends of the 32-bit range. 40000 lies above
             // the 16-bit range.
             return array_reads_back<std::int32_t>(t, write_ascii_grid_int4, {2147483647, -2147483647, 0, 40000, 5},
                                                   "i12", {2147483647.0, -2147483647.0, 0, 40000, 5, -9999});
         }},
        {"write_ascii_grid_int8 writes 64-bit integers beyond 32 bits unchanged",
         [](TestFrame& t) {
             // 9007199254740991 is 2^53 − 1, the largest integer a double holds exactly. Every
             // value here therefore compares exactly after being read back into reals.
             return array_reads_back<std::int64_t>(t, write_ascii_grid_int8,
                                                   {5000000000LL, -5000000001LL, 0, 1, 9007199254740991LL}, "i18",
                                                   {5e9, -5000000001.0, 0, 1, 9007199254740991.0, -9999});
         }},
        {"read_ascii_grid_int_array with the reference header reads a grid of that geometry, stops on another",
         [](TestFrame& t) {
             open_test_run(t);
             GridState grids;
             // The reference header first equals the file's own header, so the read succeeds.
             // After cellsize is changed to 25, the same file stops the run. The check on cellsize
             // afterwards shows the failed read did not overwrite the reference with the file's
             // header.
             grids.reference_header = {.nrows = 2, .ncols = 3, .xllcorner = 10.0, .yllcorner = 20.0, .cellsize = 5.0,
                                       .nodata = -9999.0};
             t.write_file("a.asc", std::string(kHeader3x2) + "1 2 3\n4 5 -6\n");
             std::vector<std::int32_t> values;
             read_ascii_grid_int_array(t.frame(), grids, "a.asc", values);
             const bool read = values == std::vector<std::int32_t>{1, 2, 3, 4, 5, -6};
             grids.reference_header.cellsize = 25.0;
             t.expect_stop([&] { read_ascii_grid_int_array(t.frame(), grids, "a.asc", values); });
             return read && grids.reference_header.cellsize == 25.0 &&
                    t.frame().errors.message_lines[0] == "ERROR Ascii files have different setup";
         }},
        {"write_idf_layer writes the header and the cells that an IDF reader reads back",
         [](TestFrame& t) {
             open_test_run(t);
             GridState grids;
             written_idf(t, grids);
             GridHeader h;
             // A header read by file name alone, with no unit open. make_full_grid makes all six
             // cells active, so the read returns every cell, active or not, in row order.
             read_idf_header(t.frame(), grids, std::nullopt, "g.idf", std::nullopt, h);
             GridDefinition all = make_full_grid(h);
             read_layer(t.frame(), grids, all.layers[0],
                        {.Description = "b", .ReadUnit = "-", .FileName = "g.idf", .WriteOutput = false,
                         .NoDataError = false, .grid = &all});
             // The expected values are 1.5, 7, then -9999 for (1,3), (2,1), (2,2) and for (2,3),
             // whose own written value was nodata.
             return h.ncols == 3 && h.nrows == 2 && h.xllcorner == 100.0 && h.yllcorner == 200.0 &&
                    h.cellsize == 25.0 && h.nodata == -9999.0 &&
                    all.layers[0].Values == std::vector<double>{1.5, 7, -9999, -9999, -9999, -9999};
         }},
        {"read_idf_comment_block gives the texts of a written file's comment block, keeps what it lacks",
         [](TestFrame& t) {
             open_test_run(t);
             GridState grids;
             written_idf(t, grids);
             // The file is opened unformatted and direct. The unit is handed over through
             // grids.data_unit before the header and the comment block are read from it.
             const int unit = open_file(t.frame(), "g.idf", "OLD", "UNFORMATTED", "DIRECT");
             grids.data_unit = unit;
             GridHeader h;
             read_idf_header(t.frame(), grids, unit, "g.idf", std::nullopt, h);
             // Each text starts as "keep". Whatever the comment block does not hold stays
             // unchanged, which is why description is still "keep" afterwards.
             std::string parameter = "keep", description = "keep", unit_text = "keep";
             read_idf_comment_block(t.frame(), grids, parameter, description, unit_text, h);
             return parameter == "damage" && description == "keep" && unit_text == "-";
         }},
        {"create_layer over the default grid (re)creates the layer with a 0 for each of its cells",
         [](TestFrame&) {
             GridState grids;
             // The layer's size comes from default_grid.ncell. Setting only that field is enough
             // for this overload.
             grids.default_grid.ncell = 3;
             Layer layer;
             // The stale single value must be replaced by three zeros, not kept or added to.
             layer.Values = {9.0};
             create_layer(grids, layer, "d", "mm", std::nullopt, "f.asc", true);
             return layer.Created && layer.Values == std::vector<double>(3, 0.0) && layer.ReadUnit == "mm" &&
                    layer.WriteUnit == "mm" && layer.FileName == "f.asc" && layer.WriteOutput;
         }},
    };
}

}  // namespace kelvaro::testing
