// Reading a map file into a layer: the file from a name or a control-file
// item, the reader by the name's extension, the geometry check against the
// grid definition and the rules for cells without data.
#pragma once

#include <optional>
#include <string>

#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;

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

namespace layer_reading {

// The pieces the ESRI ASCII and IDF readers share.
std::string resolve_file_name(Frame& frame, const ReadLayerArgs& args);
void check_create_arguments(Frame& frame, const ReadLayerArgs& args);
GridDefinition& grid_of(GridState& grids, const ReadLayerArgs& args);
// Creates the layer (Create) or clears its values over the grid.
void prepare_layer(Layer& layer, const ReadLayerArgs& args, const std::string& file_name,
                   const GridDefinition& grid);
// Fills the values from a file raster whose geometry is `file`:
// value_at(index) gives the value at the 0-based row-major index of the file
// cell (and stops the run itself when it cannot be read).
template <class ValueAt>
void fill_layer(Frame& frame, Layer& layer, const ReadLayerArgs& args, const GridDefinition& grid,
                const GridHeader& file, bool same_grid, const std::string& file_name, ValueAt&& value_at);

[[noreturn]] void stop_cell_error(Frame& frame, int code, const std::string& file_name, int row, int column);
// The file cell under the centre of active cell k; false when outside the file.
bool file_cell_under_centre(const GridDefinition& grid, int k, const GridHeader& file, int& row, int& column);

}  // namespace layer_reading

template <class ValueAt>
void layer_reading::fill_layer(Frame& frame, Layer& layer, const ReadLayerArgs& args, const GridDefinition& grid,
                               const GridHeader& file, bool same_grid, const std::string& file_name,
                               ValueAt&& value_at) {
    const double grid_nodata = grid.header.nodata;
    const long long ncols_f = file.ncols;
    for (int k = 1; k <= grid.ncell; ++k) {
        const int r = grid.irow[static_cast<std::size_t>(k - 1)];
        const int c = grid.icol[static_cast<std::size_t>(k - 1)];
        int row = r;
        int column = c;
        if (!same_grid && !file_cell_under_centre(grid, k, file, row, column)) {
            stop_cell_error(frame, 9902, file_name, r, c);
        }
        const double v = value_at((row - 1) * ncols_f + (column - 1));
        const bool is_nodata = v == file.nodata;
        if (is_nodata && args.NoDataError) stop_cell_error(frame, 9901, file_name, r, c);
        layer.Values[static_cast<std::size_t>(k - 1)] = is_nodata ? grid_nodata : v;
    }
}

}  // namespace kelvaro
