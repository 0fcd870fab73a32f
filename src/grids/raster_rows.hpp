// The raster a layer makes, handed out row by row: the layer's value where
// an active cell lies (the last one when several do), nodata elsewhere.
// When the active cells come in raster order (as every builder numbers them)
// only one row is held; otherwise the whole raster is built once.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "grids/layer.hpp"

namespace kelvaro {

class RasterRows {
public:
    // `row_buffer` is the caller's, kept for the next raster; `in_order`
    // says whether the cells come in raster order, when the caller knows.
    RasterRows(const GridDefinition& grid, const Layer& layer, std::vector<double>& row_buffer,
               std::optional<bool> in_order = std::nullopt);
    // Row r (0-based); rows are asked for in order from the top.
    const double* row(std::int64_t r);

private:
    const GridDefinition& grid_;
    const Layer& layer_;
    std::vector<double>& row_;
    std::vector<double> raster_;  // only when the cells are in another order
    std::size_t ncols_;
    std::size_t ncell_;
    std::size_t k_ = 0;
    bool in_order_;
};

}  // namespace kelvaro
