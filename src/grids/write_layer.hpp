// Writing a layer in the run's output format, with its log line and, for the
// first file of a numbered series, its MapStack entry.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "grids/esri_ascii.hpp"
#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;

// Writes layer `slot` of `grid` to its FileName: "ascii" as an ESRI ASCII grid
// with the values formatted by `designator` ("f12.3", "i6"), "idf" as an IDF
// grid. `time_step` ("OneDay", "OneDecade", "OneMonth", "OneYear") goes to the
// MapStack index. A file that was not written (another format, or a
// designator that is neither f nor i) is neither logged nor indexed.
void write_layer(Frame& frame, GridState& grids, int slot, std::string_view designator, GridDefinition& grid,
                 std::optional<std::string_view> time_step = std::nullopt);

// A grid of a print time as write_layer writes a layer: the grid's cells,
// the texts its log line and index entry take, and its values.
struct LayerWrite {
    const GridDefinition* grid = nullptr;
    std::string_view file_name;
    std::string_view description;
    std::string_view write_unit;
    std::string_view designator;
    std::optional<std::string_view> time_step;
    CellValues values;
};

// Writes the grids of one time with the files, log and index entries,
// console lines and failures of write_layer called for each in turn, the
// ESRI ASCII grids whose cells come in raster order at once on the run's
// team, in turns of up to 64 files opened before any is written. Any other
// grid, and one whose directory or file cannot be made, is handed to
// `write_alone` (its index in `writes`) in its turn, after the grids before
// it are done, to be written by write_layer. A grid that cannot be written
// stops the run with the grids before it whole and the files its turn made
// for the grids after it taken away again. Writing in turn would have left
// two things as they were that this leaves changed: a directory made for a
// later grid of the turn stays, and a later grid's file that was there
// before is left empty or holding the beginning of its new text.
void write_layers(Frame& frame, GridState& grids, std::span<const LayerWrite> writes,
                  const std::function<void(std::size_t)>& write_alone);

}  // namespace kelvaro
