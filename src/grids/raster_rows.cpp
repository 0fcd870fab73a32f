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

}  // namespace kelvaro
