// Small evaluation cell sets for the tests: n cells in one row, slots filled
// value by value.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "crop_damage/evaluation_cell_sets.hpp"
#include "grids/layer.hpp"
#include "support/test_frame.hpp"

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

namespace kelvaro::testing {

// An ESRI ASCII grid of one row over the cells of make_cell_set(n).
inline std::string row_grid(const std::vector<double>& values, double cellsize = 100.0) {
    std::string text = "ncols " + std::to_string(values.size()) + "\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize " +
                       std::to_string(cellsize) + "\nNODATA_value -9999\n";
    for (double v : values) text += std::to_string(v) + " ";
    return text + "\n";
}

// The texts of `files` (one after another) a run on `threads` threads wrote
// are those of the run on one thread, which comes first and keeps them in
// `one_thread`.
inline void expect_files_as_on_one_thread(const TestFrame& t, std::initializer_list<const char*> files, int threads,
                                          std::string& one_thread) {
    std::string all;
    for (const char* file : files) all += t.read_file(file);
    if (threads == 1) {
        one_thread = all;
    } else {
        EXPECT_EQ(all, one_thread) << threads << " threads";
    }
}

// The values of the last line of a written ESRI ASCII grid.
inline std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') + 1);
}

}  // namespace kelvaro::testing
