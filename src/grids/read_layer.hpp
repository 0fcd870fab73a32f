// Reading a map file into a layer: the file from a name or a control-file
// item, the reader by the name's extension, the geometry check against the
// grid definition and the rules for cells without data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;
class WorkerTeam;

// The arguments after the layer, in their order; absent ones as described.
// Callers name what they pass: {.Description = .., .ReadUnit = .., .FileName = ..,
// .WriteOutput = false, .grid = &set}.
struct ReadLayerArgs {
    std::optional<std::string> Description{};
    std::optional<std::string> ReadUnit{};
    std::optional<std::string> WriteUnit{};  // absent: the read unit
    std::optional<std::string> FileName{};
    std::optional<bool> WriteOutput{};
    std::optional<std::string> Item{};  // names the file; wins over FileName
    bool NoDataError = true;          // a nodata cell under an active cell stops the run
    bool SameGrid = true;             // the file must have the grid's geometry
    GridDefinition* grid = nullptr;   // nullptr: the run's default grid
    bool Create = true;               // (re)create the layer before filling it
};

// ".asc" as an ESRI ASCII grid, ".idf" as an IDF grid (case-sensitive);
// progress lines on console row 23.
void read_layer(Frame& frame, GridState& grids, Layer& layer, const ReadLayerArgs& args);
// An ESRI ASCII grid whatever the name's extension; no console lines.
void read_ascii_layer(Frame& frame, GridState& grids, Layer& layer, const ReadLayerArgs& args);

// Whether a map whose file header is `file` has the geometry of `grid`, as
// the reader of its format compares them (an IDF file holds its corner and
// cell size in single precision).
bool map_has_grid_geometry(std::string_view file_name, const GridHeader& file, const GridHeader& grid);
// Stops with 4001, naming the map, when it has not.
void require_map_geometry(Frame& frame, const std::string& file_name, const GridHeader& file,
                          const GridHeader& grid);
// The header alone of the map `file_name`, checked as read_layer checks it
// before it takes a value: the name's extension (2005), the file (1001), an
// IDF file's cells (3007) and the geometry against `grid` (4001). Reads no
// value and shows no console line.
void check_map_header(Frame& frame, GridState& grids, const std::string& file_name, const GridHeader& grid);

namespace layer_reading {

// The pieces the ESRI ASCII and IDF readers share.
std::string resolve_file_name(Frame& frame, const ReadLayerArgs& args);
// The start of a read: the file's name, the arguments checked, and the grid
// the layer is read over.
GridDefinition& start_reading(Frame& frame, GridState& grids, const ReadLayerArgs& args, std::string& name);
// Creates the layer (Create) or clears its values over the grid. A caller
// that writes every value itself passes `zero_values` false: the values are
// sized but keep what their storage held, so a layer read again and again is
// written once per read and not twice. Fresh storage is first written on
// the team of `frame` when one is given.
void prepare_layer(Layer& layer, const ReadLayerArgs& args, const std::string& file_name,
                   const GridDefinition& grid, bool zero_values = true, Frame* frame = nullptr);
// Fills the values from a file raster whose geometry is `file`:
// value_at(index) gives the value at the 0-based row-major index of the file
// cell (and stops the run itself when it cannot be read).
template <class ValueAt>
void fill_layer(Frame& frame, Layer& layer, const ReadLayerArgs& args, const GridDefinition& grid,
                const GridHeader& file, bool same_grid, const std::string& file_name, ValueAt&& value_at);

// The failure of a cell that holds no finite number (and is not the file's
// nodata): a map that says infinity or NaN would carry it into every result
// made from it.
inline constexpr int kNonFiniteCell = 2001;
// The failure of an active cell that has no cell of the file: its centre, or
// with the grid's own geometry the cell itself, lies outside the file's raster.
inline constexpr int kCellOutsideFile = 9902;

// What the value a file gives an active cell makes of it, the one rule of
// every reader and every path of one: a finite number is taken; the file's
// nodata becomes the grid's nodata, or the failure 9901 where a value is
// expected; anything else is the failure kNonFiniteCell.
class CellRule {
public:
    CellRule(const GridHeader& file, const GridDefinition& grid, bool no_data_error)
        : file_nodata_(file.nodata), grid_nodata_(grid.header.nodata), no_data_error_(no_data_error) {}
    // 0 with what the cell holds in `value`, or the code of its failure.
    int take(double& value) const {
        // One test for the common value: finite and not the nodata.
        if (value - value == 0.0 && value != file_nodata_) return 0;
        // A file whose nodata is NaN (an IDF may say so) marks its cells
        // without data with NaN.
        const bool nodata = value == file_nodata_ || (value != value && file_nodata_ != file_nodata_);
        if (!nodata) return kNonFiniteCell;
        if (no_data_error_) return 9901;
        value = grid_nodata_;
        return 0;
    }

private:
    double file_nodata_;
    double grid_nodata_;
    bool no_data_error_;
};

// 9901, 9902 or kNonFiniteCell, naming the file and the active cell's row and column.
[[noreturn]] void stop_cell_error(Frame& frame, int code, const std::string& file_name, int row, int column);

// The 0-based row-major index of the file cell that active cell k (0-based)
// takes its value from; kOutsideFile when there is none (kCellOutsideFile).
inline constexpr std::int64_t kOutsideFile = -1;
std::int64_t file_index_of(const GridDefinition& grid, std::size_t k, const GridHeader& file, bool same_grid);
// True when those indexes never decrease over the active cells, so that one
// pass over the file from front to back fills the layer.
bool file_order_follows_cells(const GridDefinition& grid, const GridHeader& file, bool same_grid);

// Fills a layer from file values handed over in file order (the cells in
// the order of file_order_follows_cells). Failures are kept and told by
// finish() for the first active cell that has one, as a fill in cell order
// would have met them: those of file_index_of and CellRule, and for a cell
// whose file value was not handed over (the file ends before it) the read
// error of the end of the file. Every value of the layer is written (0 for a
// cell that fails), so the layer needs no clearing before.
class LayerFiller {
public:
    LayerFiller(Frame& frame, Layer& layer, const ReadLayerArgs& args, const GridDefinition& grid,
                const GridHeader& file, bool same_grid, const std::string& file_name);
    // The value of file cell `index` (0-based, increasing from call to call).
    void take(std::int64_t index, double value) {
        while (wanted_ == index) {
            store(value);
            next();
        }
    }
    // The file index the filler waits for; -1 when every cell has its value.
    std::int64_t wanted() const { return wanted_; }
    // Settles the cells the file did not hand over and stops at the first failure.
    void finish();

private:
    void store(double value) {
        if (const int code = rule_.take(value); code != 0) {
            fail(code);
        } else {
            values_[k_] = value;
        }
    }
    void fail(int code) {
        values_[k_] = 0.0;
        if (failed_cell_ == SIZE_MAX) {
            failed_cell_ = k_;
            failure_ = code;
        }
    }
    // Steps to the next cell that wants a file value.
    void next() {
        ++k_;
        if (same_grid_ && k_ < ncell_) {
            const int r = grid_.irow[k_];
            const int c = grid_.icol[k_];
            if (r >= 1 && r <= file_.nrows && c >= 1 && c <= file_.ncols) {
                wanted_ = (std::int64_t{r} - 1) * file_.ncols + (c - 1);
                return;
            }
        }
        seek();
    }
    // From cell k_ on: settles the cells that take no file value.
    void seek();

    Frame& frame_;
    const GridDefinition& grid_;
    const GridHeader& file_;
    const std::string& file_name_;
    double* values_;
    CellRule rule_;
    bool same_grid_;
    std::size_t k_ = 0;
    std::size_t ncell_;
    std::size_t nvalues_;
    std::int64_t wanted_ = -1;
    std::size_t failed_cell_ = SIZE_MAX;
    int failure_ = 0;
};

}  // namespace layer_reading

template <class ValueAt>
void layer_reading::fill_layer(Frame& frame, Layer& layer, const ReadLayerArgs& args, const GridDefinition& grid,
                               const GridHeader& file, bool same_grid, const std::string& file_name,
                               ValueAt&& value_at) {
    const CellRule rule(file, grid, args.NoDataError);
    const std::size_t n = active_cells(grid);
    for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t index = file_index_of(grid, k, file, same_grid);
        if (index < 0) stop_cell_error(frame, kCellOutsideFile, file_name, grid.irow[k], grid.icol[k]);
        double v = value_at(index);
        if (const int code = rule.take(v); code != 0) {
            stop_cell_error(frame, code, file_name, grid.irow[k], grid.icol[k]);
        }
        layer.Values[k] = v;
    }
}

}  // namespace kelvaro
