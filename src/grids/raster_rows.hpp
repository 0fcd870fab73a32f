// The raster of a grid's cells, and where the cells of a list lie in it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "grids/layer.hpp"

namespace kelvaro {

// The raster of the first `cells` cells of a grid's list, row major: cell
// k's value_of(k) where it lies (the last of several cells on one spot),
// nodata elsewhere. For cells that are not in raster order, whose rows are
// then written from it.
template <class ValueOf>
void fill_raster(const GridDefinition& grid, std::size_t cells, const ValueOf& value_of, std::vector<double>& raster) {
    const GridHeader& h = grid.header;
    const std::size_t ncols = static_cast<std::size_t>(std::max(h.ncols, 0));
    raster.assign(static_cast<std::size_t>(std::max(h.nrows, 0)) * ncols, h.nodata);
    for (std::size_t k = 0; k < cells; ++k) {
        const int r = grid.irow[k];
        const int c = grid.icol[k];
        if (cell_inside_grid(r, c, h)) raster[static_cast<std::size_t>(r - 1) * ncols + static_cast<std::size_t>(c - 1)] = value_of(k);
    }
}

// Where the cells of a grid's list lie in its raster, found once for a list
// and kept: whether they come in raster order and, when they do, where each
// row's cells start in the list. A list changed in place keeps its entry, so
// a user of `row_first` checks every cell it takes against its row and
// column order, and asks again with `fresh` when one does not fit.
struct RasterLayout {
    const GridDefinition* grid = nullptr;
    const int* irow = nullptr;
    const int* icol = nullptr;
    std::size_t cells = 0;
    int nrows = 0;
    int ncols = 0;
    bool in_order = false;
    // The cells of row r (0-based) are [row_first[r], row_first[r + 1]),
    // with any cell outside the raster that lies among them.
    std::vector<std::size_t> row_first;
};

// The layout of `grid`'s cell list from `known` (the caller's, kept for the
// run), found and added when the list is not there in its place and size.
const RasterLayout& raster_layout(std::vector<RasterLayout>& known, const GridDefinition& grid, bool fresh = false);

// A grid's cells as a writer puts them band by band: where those that
// `values` covers lie in the grid's raster and, where they do not come in
// raster order or did not fit where they were found to lie (`fresh`), the
// raster built whole from its value of each cell.
struct PlacedCells {
    PlacedCells(std::vector<RasterLayout>& known, const GridDefinition& grid, const CellValues& values)
        : known(known), grid(grid), values(values) {
        place(false);
    }
    void place(bool fresh) {
        values.with_value_at([&](const auto& value_at) {
            layout = raster_layout(known, grid, fresh);
            cells = std::min(layout.cells, values.count());
            whole = fresh || !layout.in_order;
            if (whole) fill_raster(grid, cells, value_at, raster);
        });
    }

    std::vector<RasterLayout>& known;
    const GridDefinition& grid;
    CellValues values;
    RasterLayout layout;
    std::size_t cells = 0;
    bool whole = false;
    std::vector<double> raster;
};

}  // namespace kelvaro
