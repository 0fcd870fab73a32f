// The ESRI ASCII grid: a six-line header (ncols, nrows, xllcorner, yllcorner,
// cellsize, NODATA_value) and the cell values row by row from the top.
#pragma once

#include <cstdint>
#include <exception>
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
void read_ascii_grid_header_by_item(Frame& frame, GridState& grids, std::optional<int> unit, std::string& file_name,
                                    std::optional<std::string_view> item, GridHeader& header, bool check = false);
// Rewinds the open file and skips its six header lines.
void skip_ascii_grid_header(Frame& frame, int unit);
// One free-form read of `values.size()` reals that starts on a new line, may
// go on over following lines and ignores the rest of its last line. Returns
// how many were read before the end of the file (which is not reported).
int read_ascii_grid_row(Frame& frame, int unit, std::string_view file_name, std::span<double> values);

// Writes layer `slot` of the grid (the default grid when none is given) to
// its FileName. Returns false when the designator's letter is neither f nor i
// (or the designator is malformed): then no file is opened.
bool write_ascii_grid_layer(Frame& frame, GridState& grids, int slot, std::string_view designator, const GridDefinition* grid = nullptr);
// The values of a grid written with others: cell k (0-based) takes
// own[k], or, where `group_of_cell` is given and names a group (1-based),
// that group's value.
struct CellValues {
    std::span<const double> own;
    std::span<const int> group_of_cell;
    std::span<const double> group_values;
};

// A grid written together with the others of its time, on a file already
// open for writing on `unit`.
struct AsciiGridJob {
    const GridDefinition* grid = nullptr;
    std::string file_name;
    EditDescriptor designator;
    CellValues values;
    int unit = 0;
    // What the write left: the status of its first failed write, or what
    // putting its cells threw.
    int status = 0;
    std::exception_ptr thrown{};
    bool failed() const { return status != 0 || thrown != nullptr; }
};

// The designator of a grid that may be written with others: nothing where
// write_ascii_grid_layer would write no file or stop instead.
std::optional<EditDescriptor> ascii_cell_designator(std::string_view designator);
// Whether the cells of the grid's list come in raster order, found once per list.
bool ascii_cells_in_raster_order(GridState& grids, const GridDefinition& grid);
// Writes the grids at once, each with the bytes write_ascii_grid_layer
// gives it, in bands of rows on the run's team: straight from a cell list in
// raster order, else from the raster built whole. A list changed in place
// since where its cells lie was found is written again from its raster.
// Nothing is reported here: after the first failed file (in order) no later
// one is written further, and each job keeps what happened to it.
void write_ascii_grids_together(Frame& frame, GridState& grids, std::span<AsciiGridJob> jobs);
// Ends a job in the order of the grids: a failure is reported as the writer
// reports it, and the file is flushed and closed.
void end_ascii_grid_job(Frame& frame, GridState& grids, AsciiGridJob& job);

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
void build_active_cell_mask(Frame& frame, GridState& grids, std::optional<std::string_view> mask_file = std::nullopt,
                            std::optional<std::string_view> mask_item = std::nullopt,
                            std::optional<int> mode = std::nullopt);

// Reads the cells of a grid file open on `unit` whose header is `header`:
// the file is rewound, six lines skipped, then rows 1 to nrows read into
// `cells` (row major). A file that ends before its last cell is a read error.
void read_ascii_grid_values(Frame& frame, int unit, std::string_view file_name, const GridHeader& header,
                            std::vector<double>& cells);

// Whole arrays, row major (nrows rows of ncols values), written unchanged by
// the designator whatever its letter; the directory is not made.
void write_ascii_grid_real4(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                            double yllcorner, double cellsize, double nodata, std::span<const float> values,
                            std::string_view designator);
void write_ascii_grid_real8(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                            double yllcorner, double cellsize, double nodata, std::span<const double> values,
                            std::string_view designator);
void write_ascii_grid_int2(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                           double yllcorner, double cellsize, double nodata, std::span<const std::int16_t> values,
                           std::string_view designator);
void write_ascii_grid_int4(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                           double yllcorner, double cellsize, double nodata, std::span<const std::int32_t> values,
                           std::string_view designator);
void write_ascii_grid_int8(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                           double yllcorner, double cellsize, double nodata, std::span<const std::int64_t> values,
                           std::string_view designator);

// Whole-array readers: the array is replaced by nrows x ncols values (row
// major) read with one free-form read; a large grid whose rows stand one to
// a line is read in parts of its lines on the run's team
// (frame.sharing.ascii_lines).
// Compared with the run's reference header, whose size the array takes.
void read_ascii_grid_int_array(Frame& frame, GridState& grids, std::string_view file_name, std::vector<std::int32_t>& values);
void read_ascii_grid_int_array(Frame& frame, GridState& grids, std::string_view file_name, std::vector<std::int32_t>& values,
                               GridHeader& header, bool check = false);
void read_ascii_grid_real_array(Frame& frame, GridState& grids, std::string_view file_name, std::vector<double>& values,
                                GridHeader& header, bool check = false);
// As the real reader for integers, with reading and done lines on row 23.
void read_ascii_grid_int_array_logged(Frame& frame, GridState& grids, std::string_view file_name, std::vector<std::int32_t>& values,
                                      GridHeader& header, bool check = false);

}  // namespace kelvaro
