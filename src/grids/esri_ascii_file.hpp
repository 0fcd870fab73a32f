// What the ESRI ASCII header part, reader and writer share.
#pragma once

#include <string>
#include <string_view>

#include "grids/layer.hpp"

namespace kelvaro {

class Frame;

namespace esri_ascii_file {

// The six header lines as every writer writes them.
std::string header_text(int ncols, int nrows, double xllcorner, double yllcorner, double cellsize, double nodata);

// The header `got` from the file: with `check` compared with `header` (4001
// when the geometry differs), which stays as it is; else taken as `header`.
void take_header(Frame& frame, std::string_view name, const GridHeader& got, GridHeader& header, bool check);

}  // namespace esri_ascii_file
}  // namespace kelvaro
