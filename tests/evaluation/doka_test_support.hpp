// A small synthetic set of DOKA grids, written by the test into its working
// directory: the four index grids and the wet and drought table of every
// (crop, soil) asked for.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "support/test_frame.hpp"

namespace kelvaro::testing {

inline constexpr int kDokaRows = 14;
inline constexpr int kDokaCols = 5;
inline constexpr double kDokaNodata = -9999.0;

// An ESRI ASCII grid of the DOKA geometry (or another size) with value(r, c).
inline std::string doka_grid_text(const std::function<double(int, int)>& value, int nrows = kDokaRows,
                                  int ncols = kDokaCols) {
    std::string text = "ncols " + std::to_string(ncols) + "\nnrows " + std::to_string(nrows) +
                       "\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%s%g", c > 1 ? " " : "", value(r, c));
            text += buf;
        }
        text += '\n';
    }
    return text;
}

// Index grids that point every position at itself.
inline void write_identity_index_grids(TestFrame& t, const std::string& dir, int nrows = kDokaRows,
                                       int ncols = kDokaCols) {
    for (int kind : {1, 2}) {
        const std::string k = std::to_string(kind);
        t.write_file(dir + "/dka-row-" + k + ".asc", doka_grid_text([](int r, int) { return r; }, nrows, ncols));
        t.write_file(dir + "/dka-col-" + k + ".asc", doka_grid_text([](int, int c) { return c; }, nrows, ncols));
    }
}

// One table file of (crop, soil, kind) with value(r, c) in percent.
inline void write_doka_table(TestFrame& t, const std::string& dir, int crop, int soil, int kind,
                             const std::function<double(int, int)>& value, int nrows = kDokaRows,
                             int ncols = kDokaCols) {
    t.write_file(dir + "/dka" + std::to_string(crop) + "-" + std::to_string(soil) + "-" + std::to_string(kind) +
                     ".asc",
                 doka_grid_text(value, nrows, ncols));
}

// A table whose percentage tells the cell it was taken from: row r and
// column c hold r + c / 100, plus `offset`.
inline double doka_position_value(int r, int c, double offset = 0.0) { return r + c / 100.0 + offset; }

inline void write_doka_tables(TestFrame& t, const std::string& dir, int crop, int soil, double wet_offset = 0.0,
                              double drought_offset = 50.0) {
    const std::string stem = dir + "/dka" + std::to_string(crop) + "-" + std::to_string(soil) + "-";
    t.write_file(stem + "1.asc",
                 doka_grid_text([&](int r, int c) { return doka_position_value(r, c, wet_offset); }));
    t.write_file(stem + "2.asc",
                 doka_grid_text([&](int r, int c) { return doka_position_value(r, c, drought_offset); }));
}

}  // namespace kelvaro::testing
