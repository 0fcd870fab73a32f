// State of the grid readers and writers shared over a run.
#pragma once

#include <cstddef>
#include <vector>

#include "grids/ascii_text.hpp"
#include "grids/band_writer.hpp"
#include "grids/layer.hpp"
#include "grids/raster_rows.hpp"

namespace kelvaro {

class GridState {
public:
    // The set the layer operations use when a caller passes none; the mask
    // builder fills it, the set-up of the crop cell sets reads headers into it.
    GridDefinition default_grid;
    // The one data-file handle on which grid and table files are opened, one
    // at a time (0: none open).
    int data_unit = 0;
    // The mode the mask builder keeps from call to call (1: from a mask grid).
    int mask_mode = 0;
    // The header the whole-array integer reader compares its files with.
    GridHeader reference_header;
    // The piece of a grid file being read, kept from one file to the next.
    std::vector<char> text_buffer;

    // Every grid file is written in bands of rows (frame.sharing.grid_bands),
    // each put by a thread of the run's team into a piece of its own and
    // written in its file's row order; the pieces are kept from one file to
    // the next.
    BandPieces band_pieces;
    // Where the cells of each written cell list lie, found once per list.
    std::vector<RasterLayout> raster_layouts;

    // A large IDF grid is read in parts of its active cells on the run's
    // team (frame.sharing.idf_cells), each part through a piece of its own
    // where its cells do not follow each other in the file.
    std::vector<std::vector<char>> idf_pieces;

    // A large ESRI ASCII grid whose rows stand one to a line is read and
    // parsed in parts of its lines on the run's team
    // (frame.sharing.ascii_lines); any other text is scanned on one thread.
    AsciiRowBuffers ascii_rows;
};

}  // namespace kelvaro
