/*
 * Keeps at most eight cell-list layouts, each known by its grid, the addresses of its row and
 * column lists, its listed cell count and its raster size, and returns a kept match unless `fresh`
 * asks for it to be worked out anew.
 */
#include "grids/raster_rows.hpp"

#include <algorithm>

#include "grids/read_layer.hpp"

namespace kelvaro {

namespace {

// Entries kept: a run writes over a handful of cell lists.
constexpr std::size_t kKnownLayouts = 8;

}  // namespace

const RasterLayout& raster_layout(std::vector<RasterLayout>& known, const GridDefinition& grid, bool fresh) {
    const std::size_t cells = listed_cells(grid);
    const GridHeader& h = grid.header;
    auto same = [&](const RasterLayout& l) {
        return l.grid == &grid && l.irow == grid.irow.data() && l.icol == grid.icol.data() && l.cells == cells &&
               l.nrows == h.nrows && l.ncols == h.ncols;
    };
    auto it = std::find_if(known.begin(), known.end(), same);
    if (it != known.end() && !fresh) return *it;
    if (it == known.end()) {
        if (known.size() < kKnownLayouts) {
            known.reserve(kKnownLayouts);
            it = known.emplace(known.end());
        } else {
            // The oldest entry goes.
            std::rotate(known.begin(), known.begin() + 1, known.end());
            it = known.end() - 1;
        }
    }
    RasterLayout& l = *it;
    l.grid = &grid;
    l.irow = grid.irow.data();
    l.icol = grid.icol.data();
    l.cells = cells;
    l.nrows = h.nrows;
    l.ncols = h.ncols;
    l.in_order = layer_reading::file_order_follows_cells(grid, h, true);
    l.row_first.clear();
    if (!l.in_order) return l;
    const std::size_t nrows = static_cast<std::size_t>(std::max(h.nrows, 0));
    // Every start defaults to the end of the list, so rows past the last cell inside the raster
    // are empty.
    l.row_first.assign(nrows + 1, cells);
    std::size_t r = 0;
    l.row_first[0] = 0;
    // Each cell inside the raster starts every earlier row not yet started: cells in rows 1, 1 and
    // 3 of a 3-row raster give 0, 2, 2, 3, with row 2 empty; cells outside fall into the range
    // around them.
    for (std::size_t k = 0; k < cells; ++k) {
        const int rr = grid.irow[k];
        if (!cell_inside_grid(rr, grid.icol[k], h)) continue;
        while (r + 1 < static_cast<std::size_t>(rr)) l.row_first[++r] = k;
    }
    return l;
}

}  // namespace kelvaro
