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

// Writes the grids to their files, as each written in turn would be:
// "ascii" as an ESRI ASCII grid with the values formatted by the designator
// ("f12.3", "i6"), "idf" as an IDF grid; the time step ("OneDay",
// "OneDecade", "OneMonth", "OneYear") goes to the MapStack index. A file not
// written (another format, or a designator that is neither f nor i) is
// neither logged nor indexed. The files go in turns of up to 64 opened
// before any is written, and are written at once in bands of rows on the
// run's team. A grid that cannot be written stops the run with the grids
// before it whole and the files its turn made after it taken away again;
// unlike writing in turn, a directory made for a later grid of the turn
// stays, and a later grid's file that was there before is left empty or
// holding the beginning of its new text.
void write_layers(Frame& frame, GridState& grids, std::span<const LayerWrite> writes);

// write_layers of layer_write(grid, slot, designator, time_step) alone.
void write_layer(Frame& frame, GridState& grids, int slot, std::string_view designator, GridDefinition& grid,
                 std::optional<std::string_view> time_step = std::nullopt);

}  // namespace kelvaro
