// Small evaluation cell sets for the tests: n cells in one row, slots filled
// value by value.
#pragma once

#include <string>
#include <vector>

#include "crop_damage/evaluation_cell_sets.hpp"
#include "grids/layer.hpp"

namespace kelvaro::testing {

inline GridDefinition make_cell_set(int ncell, int slots, double cellsize = 100.0) {
    GridDefinition g;
    g.header = {1, ncell > 0 ? ncell : 1, 0.0, 0.0, cellsize, -9999.0};
    g.layers.resize(static_cast<std::size_t>(slots));
    for (int k = 1; k <= ncell; ++k) {
        g.irow.push_back(1);
        g.icol.push_back(k);
    }
    g.ncell = ncell;
    return g;
}

inline void fill_slot(GridDefinition& g, int slot, const std::vector<double>& values) {
    Layer& layer = layer_in_slot(g, slot);
    create_layer(layer, "test", "-", std::nullopt, "", false, g);
    for (std::size_t k = 0; k < values.size() && k < layer.Values.size(); ++k) layer.Values[k] = values[k];
}

}  // namespace kelvaro::testing
