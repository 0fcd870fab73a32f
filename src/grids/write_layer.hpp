// Writing a layer in the run's output format, with its log line and, for the
// first file of a numbered series, its MapStack entry.
#pragma once

#include <optional>
#include <string_view>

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

}  // namespace kelvaro
