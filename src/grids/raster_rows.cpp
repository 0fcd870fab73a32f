#include "grids/raster_rows.hpp"

#include <algorithm>

#include "grids/read_layer.hpp"

namespace kelvaro {

RasterRows::RasterRows(const GridDefinition& grid, const Layer& layer, std::vector<double>& row_buffer,
                       std::optional<bool> in_order)
    : grid_(grid),
      layer_(layer),
      row_(row_buffer),
      ncols_(grid.header.ncols > 0 ? static_cast<std::size_t>(grid.header.ncols) : 0),
      ncell_(std::min({static_cast<std::size_t>(std::max(grid.ncell, 0)), layer.Values.size(), grid.irow.size(),
                       grid.icol.size()})),
      in_order_(in_order ? *in_order : layer_reading::file_order_follows_cells(grid, grid.header, true)) {
    if (in_order_) {
        row_.resize(ncols_);
        return;
    }
    const std::size_t nrows = grid.header.nrows > 0 ? static_cast<std::size_t>(grid.header.nrows) : 0;
    raster_.assign(nrows * ncols_, grid.header.nodata);
    for (std::size_t k = 0; k < ncell_; ++k) {
        const int r = grid.irow[k];
        const int c = grid.icol[k];
        if (!cell_inside_grid(r, c, grid.header)) continue;
        raster_[static_cast<std::size_t>(r - 1) * ncols_ + static_cast<std::size_t>(c - 1)] = layer.Values[k];
    }
}

const double* RasterRows::row(std::int64_t r) {
    if (!in_order_) return raster_.data() + static_cast<std::size_t>(r) * ncols_;
    std::fill(row_.begin(), row_.end(), grid_.header.nodata);
    for (; k_ < ncell_; ++k_) {
        const int rr = grid_.irow[k_];
        const int cc = grid_.icol[k_];
        if (!cell_inside_grid(rr, cc, grid_.header)) continue;
        if (rr - 1 != r) break;
        row_[static_cast<std::size_t>(cc - 1)] = layer_.Values[k_];
    }
    return row_.data();
}

namespace {

// Entries kept: a run writes over a handful of cell lists.
constexpr std::size_t kKnownLayouts = 8;

}  // namespace

const RasterLayout& raster_layout(std::vector<RasterLayout>& known, const GridDefinition& grid, bool fresh) {
    const std::size_t cells =
        std::min({static_cast<std::size_t>(std::max(grid.ncell, 0)), grid.irow.size(), grid.icol.size()});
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
    l.row_first.assign(nrows + 1, cells);
    std::size_t r = 0;
    l.row_first[0] = 0;
    for (std::size_t k = 0; k < cells; ++k) {
        const int rr = grid.irow[k];
        if (!cell_inside_grid(rr, grid.icol[k], h)) continue;
        while (r + 1 < static_cast<std::size_t>(rr)) l.row_first[++r] = k;
    }
    return l;
}

}  // namespace kelvaro
