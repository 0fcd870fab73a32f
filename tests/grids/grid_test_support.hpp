// Small grid definitions and file helpers shared by the grid tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "grids/layer.hpp"
#include "support/test_frame.hpp"

namespace kelvaro::testing {

// A set of `slots` slots over the given active cells (row, column).
inline GridDefinition make_grid(GridHeader header, const std::vector<std::pair<int, int>>& cells, int slots = 2) {
    GridDefinition g;
    g.header = header;
    g.layers.resize(static_cast<std::size_t>(slots));
    for (auto [r, c] : cells) {
        g.irow.push_back(r);
        g.icol.push_back(c);
    }
    g.ncell = static_cast<int>(g.irow.size());
    return g;
}

// Every cell of the raster active, row by row.
inline GridDefinition make_full_grid(GridHeader header, int slots = 2) {
    GridDefinition g = make_grid(header, {}, slots);
    for (int r = 1; r <= header.nrows; ++r) {
        for (int c = 1; c <= header.ncols; ++c) {
            g.irow.push_back(r);
            g.icol.push_back(c);
        }
    }
    g.ncell = static_cast<int>(g.irow.size());
    return g;
}

// Opens a control file of "PauseError No" and `items`, and the run files, as
// the start of a run does.
inline void open_test_run(TestFrame& t, const std::string& items = "") {
    t.use_control_file("PauseError No\n" + items);
    t.open_run_files();
}

// Little-endian 4-byte word `record` (1-based) of a file's bytes.
inline std::int32_t int_record(const std::string& bytes, std::size_t record) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * (record - 1);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}
inline float real_record(const std::string& bytes, std::size_t record) {
    std::int32_t i = int_record(bytes, record);
    float f;
    std::memcpy(&f, &i, 4);
    return f;
}
inline void set_int_record(std::string& bytes, std::size_t record, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) bytes[4 * (record - 1) + static_cast<std::size_t>(b)] = static_cast<char>(u >> (8 * b));
}
inline void set_real_record(std::string& bytes, std::size_t record, float v) {
    std::int32_t i;
    std::memcpy(&i, &v, 4);
    set_int_record(bytes, record, i);
}

}  // namespace kelvaro::testing
