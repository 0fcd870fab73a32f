// State of the grid readers and writers shared over a run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "frame/worker_team.hpp"
#include "grids/ascii_text.hpp"
#include "grids/layer.hpp"
#include "grids/raster_rows.hpp"

namespace kelvaro {

class GridState {
public:
    // The set the layer operations use when a caller passes none; the mask
    // builder fills it, the set-up of the crop cell sets reads headers into it.
    GridDefinition default_grid;
    // The one data-file handle on which grid and table files are opened, one
    // at a time (0: none open), and the name of the grid file being read.
    int data_unit = 0;
    std::string grid_file_name;
    // The mode the mask builder keeps from call to call (1: from a mask grid).
    int mask_mode = 0;
    // The header the whole-array integer reader compares its files with.
    GridHeader reference_header;
    // Buffers kept from one grid file to the next: the piece of a file being
    // read or written and one row of cell values.
    std::vector<char> text_buffer;
    std::string out_buffer;
    std::vector<double> row_values;

    // A large ESRI ASCII grid is formatted in bands of rows on the run's
    // team and written band after band in row order, so the file has the
    // bytes of a write on one thread. Each round formats a band per thread
    // while the text of the round before goes out.
    struct FormatBands : CellSharing {
        std::size_t band_cells = std::size_t{1} << 14;
        std::vector<std::vector<char>> texts;  // each band's text, two rounds of them
        std::vector<std::size_t> text_ends;
        std::vector<char> fits;                // whether each band's cells fitted the layout
        std::vector<std::string> scratch;
    } format_bands;
    // The grids of one time written at once: each thread formats a band of
    // rows of a file into a piece of its own and writes it in the file's
    // row order; a band takes about `band_bytes` of text.
    struct GridsAtOnce : CellSharing {
        std::size_t band_bytes = std::size_t{1} << 18;
        std::vector<std::vector<char>> texts;  // one a thread
        std::vector<std::string> scratch;      // one a thread
    } grids_at_once;
    // Where the cells of each written cell list lie, found once per list.
    std::vector<RasterLayout> raster_layouts;

    // A large IDF grid is read in parts of its active cells on the
    // run's team, each part through a piece of its own where its cells
    // do not follow each other in the file; it is written band after band of
    // rows, one band converted on the team while the one before goes out.
    struct IdfParts : CellSharing {
        std::vector<std::vector<char>> pieces;
        std::size_t band_bytes = std::size_t{1} << 20;
        std::vector<char> bands[2];
    } idf_parts;

    // A large ESRI ASCII grid whose rows stand one to a line is read and
    // parsed in parts of its lines on the run's team; any other text is
    // scanned on one thread.
    struct AsciiParts : CellSharing {
        AsciiRowBuffers buffers;
    } ascii_parts;
};

}  // namespace kelvaro
