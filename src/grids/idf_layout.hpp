// KELVARO's IDF layout: 4-byte little-endian words. Word 1 the marker 1271,
// then ncols, nrows, xmin, xmax, ymin, ymax, the smallest and largest value,
// nodata, the equidistance flag (0), dx and dy; the cells from word 14 row by
// row from the top; then a comment block (flag 1, the count of its words, 64, and the
// words of its text).
#pragma once

#include <cstdint>

namespace kelvaro {

inline constexpr std::int32_t kIdfMarker = 1271;
inline constexpr std::int64_t kIdfHeaderWords = 13;
inline constexpr std::int64_t kIdfHeaderBytes = 4 * kIdfHeaderWords;
// The byte of the cell at the 0-based row-major index `cell`.
inline constexpr std::int64_t idf_cell_offset(std::int64_t cell) { return kIdfHeaderBytes + 4 * cell; }
inline constexpr int kIdfCommentLength = 255;
inline constexpr int kIdfCommentWords = 64;

}  // namespace kelvaro
