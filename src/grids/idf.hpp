// Reading and writing IDF grids (the layout in grids/idf_layout.hpp).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "grids/band_writer.hpp"
#include "grids/idf_layout.hpp"
#include "grids/layer.hpp"
#include "grids/read_layer.hpp"

namespace kelvaro {

class Frame;
class GridState;

// Reads an IDF file into the layer; arguments and rules as read_layer.
void read_idf_layer(Frame& frame, GridState& grids, Layer& layer, const ReadLayerArgs& args);

// With a file number the open file is read and stays open; otherwise the file
// (from Item when given, else file_name) is opened and closed again. With
// `check` the geometry is compared with `header` (4001), which stays as it is.
void read_idf_header(Frame& frame, GridState& grids, std::optional<int> unit, std::string_view file_name,
                     std::optional<std::string_view> item, GridHeader& header, bool check = false);

// Writes layer `slot` of the grid (the default grid when none is given) to its
// FileName, with the comment block of the user, the date, the description and
// the write unit, as write_layers writes a grid (grids/write_layer.cpp), but
// without console lines or log.
// No run calls this; it is kept, and IdfWriter tests it.
void write_idf_layer(Frame& frame, GridState& grids, int slot, const GridDefinition* grid = nullptr);

// The cells of `grid` as the bands of an IDF grid, in bands of about `piece`
// bytes, its header's range of the values taken in cell order.
std::unique_ptr<GridBands> idf_grid_bands(Frame& frame, GridState& grids, const GridDefinition& grid,
                                          const CellValues& values, std::string_view description,
                                          std::string_view unit, std::size_t piece);

// The comment text a written file carries (255 characters, blank-padded).
std::string idf_comment_text(Frame& frame, std::string_view description, std::string_view unit);

// The texts of the comment block of the file open on the run's data-file
// handle; texts the block does not give keep their contents.
// No run calls this; it is kept, and IdfReader.HeaderFromAnOpenFileAndTheCommentBlockTexts tests it.
void read_idf_comment_block(Frame& frame, GridState& grids, std::string& parameter, std::string& description, std::string& unit,
                            const GridHeader& header);

// A single-precision value widened back, as the file holds it.
inline double as_stored_real(double v) { return static_cast<double>(static_cast<float>(v)); }

}  // namespace kelvaro
