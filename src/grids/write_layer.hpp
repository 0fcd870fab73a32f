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

// Writes the grids to their files, in the run's output format: "ascii" an
// ESRI ASCII grid, its values formatted by the designator ("f12.3", "i6");
// "idf" an IDF grid. The time step ("OneDay", "OneDecade", "OneMonth",
// "OneYear") goes to the MapStack index. Only a file that is written is
// logged and indexed: another format writes none, and so does an ESRI ASCII
// designator that is neither f nor i.
// The files go in turns of up to 64. A turn's files are all opened before
// any is written; then they are written together, in bands of rows, on the
// run's team. The files, the log and the index are as when the grids are
// written one after another.
// A grid that cannot be written or closed stops the run. The grids before it
// are whole, and the files its turn made after it are taken away. Two things
// are left that writing one after another would not leave: a directory made
// for a later grid of the turn, and a later grid's file that was there
// before, now empty or holding the beginning of its new text.
void write_layers(Frame& frame, GridState& grids, std::span<const LayerWrite> writes);

// write_layers of layer_write(grid, slot, designator, time_step) alone.
void write_layer(Frame& frame, GridState& grids, int slot, std::string_view designator, GridDefinition& grid,
                 std::optional<std::string_view> time_step = std::nullopt);

}  // namespace kelvaro
