// The raster a layer makes, handed out row by row: the layer's value where
// an active cell lies (the last one when several do), nodata elsewhere.
// When the active cells come in raster order (as every builder numbers them)
// only one row is held; otherwise the whole raster is built once.
#pragma once

#include <cstddef>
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
    // Row r (0-based); rows are asked for in order from the top, but those
    // of a raster built whole (`in_order` false) in any order and from
    // several threads at once: they are only read.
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

}  // namespace kelvaro
