// The format of a grid file as its name tells it, and the whole raster of a
// map in either format (a zone grid, a crop map).
#pragma once

#include <string_view>
#include <type_traits>
#include <vector>

#include "frame/file_formats.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/idf_raster.hpp"

namespace kelvaro {

// ".asc" an ESRI ASCII grid, ".idf" an IDF grid (case-sensitive).
inline GridFormat grid_format_of(std::string_view file_name) {
    for (const GridFormat format : {GridFormat::esri_ascii, GridFormat::idf}) {
        if (file_name.ends_with(extension_of(format))) return format;
    }
    return GridFormat::unknown;
}

// The cells of a map, row major from the top, its header into `header`: an
// ESRI ASCII file's as the real or the integer array reader reads them (the
// logged one with `show_ascii_read`), an IDF file's each the file's
// single-precision value made a T by `from_idf`. False, with nothing read,
// for a name of neither format.
template <class T, class FromIdf>
bool read_map_raster(Frame& frame, GridState& grids, std::string_view file_name, GridHeader& header,
                     std::vector<T>& cells, FromIdf&& from_idf, bool show_ascii_read = false) {
    switch (grid_format_of(file_name)) {
        case GridFormat::esri_ascii:
            if constexpr (std::is_same_v<T, double>) {
                read_ascii_grid_real_array(frame, grids, file_name, cells, header);
            } else if (show_ascii_read) {
                read_ascii_grid_int_array_logged(frame, grids, file_name, cells, header);
            } else {
                read_ascii_grid_int_array(frame, grids, file_name, cells, header);
            }
            return true;
        case GridFormat::idf:
            read_idf_raster(frame, grids, file_name, header, cells, from_idf);
            return true;
        case GridFormat::unknown: break;
    }
    return false;
}

}  // namespace kelvaro
