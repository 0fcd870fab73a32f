// What the ESRI ASCII header reader, the grid reader and the writer share.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "frame/text_format.hpp"
#include "grids/band_writer.hpp"
#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;

namespace esri_ascii_file {

// The six header lines as every writer writes them.
std::string header_text(int ncols, int nrows, double xllcorner, double yllcorner, double cellsize, double nodata);

// The header `got` from the file: with `check` compared with `header` (4001
// when the geometry differs), which stays as it is; else taken as `header`.
void take_header(Frame& frame, std::string_view name, const GridHeader& got, GridHeader& header, bool check);

// Whether the designator's letter is f or i, the letters of cells.
bool has_cell_letter(std::string_view designator);

// The designator of a writer that writes cells whatever its letter: one the
// formatter cannot write stops before any file is made.
EditDescriptor cell_designator(Frame& frame, std::string_view designator, std::string_view file_name);

// The cells of `grid` as the bands of an ESRI ASCII grid by `d`, in bands of
// about `piece` bytes: straight from a cell list in raster order, else from
// its raster built whole.
std::unique_ptr<GridBands> ascii_grid_bands(GridState& grids, const GridDefinition& grid, const EditDescriptor& d,
                                            const CellValues& values, std::size_t piece);

}  // namespace esri_ascii_file
}  // namespace kelvaro
