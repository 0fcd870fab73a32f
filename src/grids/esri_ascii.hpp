// The ESRI ASCII grid: a six-line header (ncols, nrows, xllcorner, yllcorner,
// cellsize, NODATA_value) and the cell values row by row from the top.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/text_format.hpp"
#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;

// With a file number the file is read from its start and stays open; without
// one the named file is opened ("OLD") and closed again. With `check` the six
// values are compared with `header` (4001 when the geometry differs) and the
// header is left as it is.
void read_ascii_grid_header(Frame& frame, GridState& grids, std::optional<int> unit, std::string_view file_name, GridHeader& header,
                            bool check = false);
// As above; without a file number and with an item, the file name is first
// taken from that item (a necessary item) and handed back.
// No run calls this; it is kept, and AsciiGridHeader.ByItemTakesTheNameFromTheControlFileAndOpenFilesStayOpen tests it.
void read_ascii_grid_header_by_item(Frame& frame, GridState& grids, std::optional<int> unit, std::string& file_name,
                                    std::optional<std::string_view> item, GridHeader& header, bool check = false);
// Rewinds the open file and skips its six header lines.
// No run calls this; it is kept, and AsciiGridRow tests it.
void skip_ascii_grid_header(Frame& frame, int unit);
// One free-form read of `values.size()` reals that starts on a new line, may
// go on over following lines and ignores the rest of its last line. Returns
// how many were read before the end of the file (which is not reported).
// No run calls this; it is kept, and AsciiGridRow tests it.
int read_ascii_grid_row(Frame& frame, int unit, std::string_view file_name, std::span<double> values);

// Writes layer `slot` of the grid (the default grid when none is given) to
// its FileName as write_layers writes a grid (grids/write_layer.cpp), but
// without console lines or log. Returns false when the designator's letter
// is neither f nor i: then no file is opened.
// No run calls this; it is kept, and AsciiGridWriter tests it.
bool write_ascii_grid_layer(Frame& frame, GridState& grids, int slot, std::string_view designator, const GridDefinition* grid = nullptr);

// Writes the six header lines to an open file.
// No run calls this; it is kept, and KeptOperations tests it.
void write_ascii_grid_header(Frame& frame, int unit, std::string_view file_name, int ncols, int nrows, double xllcorner,
                             double yllcorner, double cellsize, double nodata);
// The text of a header value behind its label. Reals in fixed point with 15
// significant digits and their trailing zeros trimmed; magnitudes outside
// fixed point's reach in exponent form. `is_corner`: zero reads "0.0".
std::string ascii_header_real_text(double value, bool is_corner);

// Fills the default grid from a mask grid: every cell neither nodata nor 0
// becomes an active cell, numbered row by row from the top.
// No run calls this; it is kept, and ActiveCellMask tests it.
void build_active_cell_mask(Frame& frame, GridState& grids, std::optional<std::string_view> mask_file = std::nullopt,
                            std::optional<std::string_view> mask_item = std::nullopt,
                            std::optional<int> mode = std::nullopt);

// Reads the cells of a grid file open on `unit` whose header is `header`:
// the file is rewound, six lines skipped, then rows 1 to nrows read into
// `cells` (row major). A file that ends before its last cell is a read error.
// No run calls this; it is kept, and KeptOperations tests it.
void read_ascii_grid_values(Frame& frame, int unit, std::string_view file_name, const GridHeader& header,
                            std::vector<double>& cells);

// Whole arrays, row major (nrows rows of ncols values), written unchanged by
// the designator whatever its letter; the directory is not made.
// No run calls this; it is kept, and KeptOperations tests it.
void write_ascii_grid_real4(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                            double yllcorner, double cellsize, double nodata, std::span<const float> values,
                            std::string_view designator);
// No run calls this; it is kept, and KeptOperations tests it.
void write_ascii_grid_real8(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                            double yllcorner, double cellsize, double nodata, std::span<const double> values,
                            std::string_view designator);
// No run calls this; it is kept, and KeptOperations tests it.
void write_ascii_grid_int2(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                           double yllcorner, double cellsize, double nodata, std::span<const std::int16_t> values,
                           std::string_view designator);
// No run calls this; it is kept, and AsciiGridArrays.WrittenArrayReadsBack tests it.
void write_ascii_grid_int4(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                           double yllcorner, double cellsize, double nodata, std::span<const std::int32_t> values,
                           std::string_view designator);
// No run calls this; it is kept, and KeptOperations tests it.
void write_ascii_grid_int8(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                           double yllcorner, double cellsize, double nodata, std::span<const std::int64_t> values,
                           std::string_view designator);

// Whole-array readers: the array is replaced by nrows x ncols values (row
// major) read with one free-form read; a large grid whose rows stand one to
// a line is read in parts of its lines on the run's team
// (frame.sharing.ascii_lines).
// Compared with the run's reference header, whose size the array takes.
// No run calls this; it is kept, and KeptOperations tests it.
void read_ascii_grid_int_array(Frame& frame, GridState& grids, std::string_view file_name, std::vector<std::int32_t>& values);
void read_ascii_grid_int_array(Frame& frame, GridState& grids, std::string_view file_name, std::vector<std::int32_t>& values,
                               GridHeader& header, bool check = false);
void read_ascii_grid_real_array(Frame& frame, GridState& grids, std::string_view file_name, std::vector<double>& values,
                                GridHeader& header, bool check = false);
// As the real reader for integers, with reading and done lines on row 23.
void read_ascii_grid_int_array_logged(Frame& frame, GridState& grids, std::string_view file_name, std::vector<std::int32_t>& values,
                                      GridHeader& header, bool check = false);

}  // namespace kelvaro
