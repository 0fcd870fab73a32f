// The 4-byte little-endian words of the binary files (IDF grids, the
// hydrological model's .bda results), read and written whatever the
// machine's own byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kelvaro {

inline std::uint32_t get_u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::int32_t get_i32(const unsigned char* p) { return static_cast<std::int32_t>(get_u32(p)); }
// Through the integer word: a copy of the bytes into a float is the same
// load, but it made gcc spill registers in the .bda reader's sums per cell.
inline float get_f32(const unsigned char* p) { return std::bit_cast<float>(get_u32(p)); }

inline void put_u32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
inline void put_i32(unsigned char* p, std::int32_t v) { put_u32(p, static_cast<std::uint32_t>(v)); }
inline void put_f32(unsigned char* p, float v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof v);
    } else {
        put_u32(p, std::bit_cast<std::uint32_t>(v));
    }
}

}  // namespace kelvaro
