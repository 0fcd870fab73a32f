// Writing grids in the run's output format, with their log lines and, for the
// first file of a numbered series, their MapStack entries.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;

// A grid to write: the grid's cells, its file, the texts its log line and
// index entry take, its designator and its values.
struct LayerWrite {
    const GridDefinition* grid = nullptr;
    std::string_view file_name;
    std::string_view description;
    std::string_view write_unit;
    std::string_view designator;
    std::optional<std::string_view> time_step;
    CellValues values;
};

// Layer `slot` of `grid` as a grid to write, to its FileName with its own
// values.
LayerWrite layer_write(const GridDefinition& grid, int slot, std::string_view designator,
                       std::optional<std::string_view> time_step = std::nullopt);

// Writes each grid in turn to its file: "ascii" as an ESRI ASCII grid with
// the values formatted by its designator ("f12.3", "i6"), "idf" as an IDF
// grid; its time step ("OneDay", "OneDecade", "OneMonth", "OneYear") goes to
// the MapStack index. A file that was not written (another format, or a
// designator that is neither f nor i) is neither logged nor indexed.
//
// The grids go in turns of up to 64 files opened before any is written,
// written at once in bands of rows on the run's team, whatever their order
// of cells; the rasters of cells not in raster order that a turn builds are
// bounded together. A grid whose directory or file cannot be made, or whose
// designator writes no file or stops the run, begins a turn and is reported
// as it would be alone. A grid that cannot be written stops the run with the
// grids before it whole and the files its turn made for the grids after it
// taken away again. Writing in turn would have left two things as they were
// that this leaves changed: a directory made for a later grid of the turn
// stays, and a later grid's file that was there before is left empty or
// holding the beginning of its new text.
void write_layers(Frame& frame, GridState& grids, std::span<const LayerWrite> writes);

// write_layers of layer_write(grid, slot, designator, time_step) alone.
void write_layer(Frame& frame, GridState& grids, int slot, std::string_view designator, GridDefinition& grid,
                 std::optional<std::string_view> time_step = std::nullopt);

}  // namespace kelvaro
