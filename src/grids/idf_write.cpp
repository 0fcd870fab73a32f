// Writing a grid's cells as an IDF grid, for write_layers.

#include "grids/idf.hpp"
#include "grids/idf_file.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "frame/files.hpp"
#include "frame/little_endian.hpp"
#include "grids/band_writer.hpp"
#include "grids/data_file.hpp"
#include "grids/raster_rows.hpp"

namespace kelvaro {

using namespace idf_file;

namespace {

// The smallest and largest cell value in single precision, as std::min and
// std::max taken over the cells one after the other find them.
struct ValueRange {
    float min = 1.0e11f;
    float max = -1.0e11f;
    void take(float v) {
        min = std::min(min, v);
        max = std::max(max, v);
    }
};

// The range taken over `n` stored values, as one pass of ValueRange::take
// finds it. The words are compared as integers that order like the floats
// (negative ones with their magnitude bits turned over), a NaN as neither
// end, so that the loop needs no branch; a zero found is given the sign of
// the first zero of the piece, which is the one a pass in order keeps.
void take_range(ValueRange& range, const unsigned char* p, std::size_t n) {
    constexpr std::int32_t kMost = INT32_MAX;
    constexpr std::int32_t kLeast = INT32_MIN;
    std::int32_t lo = kMost;
    std::int32_t hi = kLeast;
    for (std::size_t j = 0; j < n; ++j) {
        const auto word = std::bit_cast<std::int32_t>(get_f32(p + 4 * j));
        const std::int32_t key = word ^ ((word >> 31) & kMost);
        const std::int32_t nan = -static_cast<std::int32_t>((word & kMost) > 0x7f800000);
        lo = std::min(lo, (key & ~nan) | (nan & kMost));
        hi = std::max(hi, (key & ~nan) | (nan & kLeast));
    }
    // No key of a number is either bound: the piece held only NaNs.
    if (lo == kMost) return;
    auto value_of = [](std::int32_t k) { return std::bit_cast<float>(k ^ ((k >> 31) & kMost)); };
    auto first_zero = [&] {
        for (std::size_t i = 0;; ++i) {
            if (const float v = get_f32(p + 4 * i); v == 0.0f) return v;
        }
    };
    float least = value_of(lo);
    float most = value_of(hi);
    if (least == 0.0f) least = first_zero();
    if (most == 0.0f) most = first_zero();
    range.min = std::min(range.min, least);
    range.max = std::max(range.max, most);
}

// The range over those of the first `cells` cells of the list that lie
// inside the grid, in cell order.
template <class ValueAt>
ValueRange range_of_cells(const GridDefinition& g, const ValueAt& value_at, std::size_t cells) {
    ValueRange range;
    for (std::size_t k = 0; k < cells; ++k) {
        if (cell_inside_grid(g.irow[k], g.icol[k], g.header)) range.take(static_cast<float>(value_at(k)));
    }
    return range;
}

void idf_header_bytes(const GridHeader& h, const ValueRange& range, unsigned char* w) {
    put_i32(w, kIdfMarker);
    put_i32(w + 4, h.ncols);
    put_i32(w + 8, h.nrows);
    put_f32(w + 12, static_cast<float>(h.xllcorner));
    put_f32(w + 16, static_cast<float>(as_stored_real(h.xllcorner) + h.ncols * h.cellsize));
    put_f32(w + 20, static_cast<float>(h.yllcorner));
    put_f32(w + 24, static_cast<float>(as_stored_real(h.yllcorner) + h.nrows * h.cellsize));
    put_f32(w + 28, range.min);
    put_f32(w + 32, range.max);
    put_f32(w + 36, static_cast<float>(h.nodata));
    put_i32(w + 40, 0);
    put_f32(w + 44, static_cast<float>(h.cellsize));
    put_f32(w + 48, static_cast<float>(h.cellsize));
}

// Rows [first, end) of a cell list in raster order at `dst`, their range
// taken in cell order; a row whose cells are all its columns in order is
// converted at once. False as soon as a cell does not fit its row and
// the column order (the list changed in place).
template <class ValueAt>
bool put_listed_rows(unsigned char* dst, const GridDefinition& g, const RasterLayout& layout, const ValueAt& value_at,
                     std::size_t cells, std::size_t first, std::size_t end, ValueRange& range) {
    const GridHeader& h = g.header;
    const int* irow = g.irow.data();
    const int* icol = g.icol.data();
    const auto ncols = static_cast<std::size_t>(h.ncols);
    const auto nodata = static_cast<float>(h.nodata);
    for (std::size_t r = first; r < end; ++r, dst += 4 * ncols) {
        std::size_t k = std::min(layout.row_first[r], cells);
        const std::size_t row_end = std::min(layout.row_first[r + 1], cells);
        const auto row = static_cast<int>(r) + 1;
        int last_column = 0;
        if (row_end - k >= ncols && cells_following(irow + k, icol + k, ncols, static_cast<unsigned>(row), 1) == ncols) {
            for (std::size_t c = 0; c < ncols; ++c) put_f32(dst + 4 * c, static_cast<float>(value_at(k + c)));
            take_range(range, dst, ncols);
            k += ncols;
            last_column = h.ncols;
        } else {
            for (std::size_t c = 0; c < ncols; ++c) put_f32(dst + 4 * c, nodata);
        }
        // The last of several cells on one spot holds it.
        for (; k < row_end; ++k) {
            const int c = icol[k];
            if (!cell_inside_grid(irow[k], c, h)) continue;
            if (irow[k] != row || c < last_column) return false;
            last_column = c;
            const auto v = static_cast<float>(value_at(k));
            put_f32(dst + 4 * static_cast<std::size_t>(c - 1), v);
            range.take(v);
        }
    }
    return true;
}

// A grid's cells as an IDF grid's bands: the header's place before the
// first band, the comment block after the last, the cells as placed and
// each band's range, joined in band order once all are put.
class IdfBands final : public GridBands {
public:
    IdfBands(Frame& frame, GridState& grids, const GridDefinition& grid, const CellValues& values,
             std::string_view description, std::string_view unit, std::size_t piece)
        : placed_(grids.raster_layouts, grid, values), tail_(8, '\0') {
        put_i32(reinterpret_cast<unsigned char*>(tail_.data()), 1);
        put_i32(reinterpret_cast<unsigned char*>(tail_.data()) + 4, kIdfCommentWords);
        tail_ += idf_comment_text(frame, description, unit);
        const GridHeader& h = grid.header;
        lay_out(row_count(h), column_count(h), 4 * column_count(h), piece, kIdfHeaderBytes, tail_.size());
        ranges_.resize(bands);
        take_whole_range();
    }
    char* put(std::size_t band, char* text, std::string&) override {
        auto* p = reinterpret_cast<unsigned char*>(text);
        if (band == 0) p = std::fill_n(p, kIdfHeaderBytes, 0);
        const std::size_t ncols = column_count(placed_.grid.header);
        const Rows rows = rows_of(band);
        if (placed_.whole) {
            const double* raster = placed_.raster.data();
            for (const double* v = raster + rows.first * ncols; v != raster + rows.end * ncols; ++v, p += 4) {
                put_f32(p, static_cast<float>(*v));
            }
        } else if (placed_.values.with_value_at([&](const auto& value_at) {
                       return put_listed_rows(p, placed_.grid, placed_.layout, value_at, placed_.cells, rows.first,
                                              rows.end, ranges_[band]);
                   })) {
            p += 4 * ncols * (rows.end - rows.first);
        } else {
            return nullptr;
        }
        if (band + 1 == bands) p = std::copy(tail_.begin(), tail_.end(), p);
        return reinterpret_cast<char*>(p);
    }
    void take_whole() override {
        placed_.place(true);
        take_whole_range();
    }
    // The header carries the range of the cells, so it goes over its place last.
    int finish(int fd) override {
        ValueRange all;
        for (const ValueRange& r : ranges_) {
            all.min = std::min(all.min, r.min);
            all.max = std::max(all.max, r.max);
        }
        unsigned char w[kIdfHeaderBytes];
        idf_header_bytes(placed_.grid.header, all, w);
        errno = 0;
        if (::pwrite(fd, w, kIdfHeaderBytes, 0) != static_cast<ssize_t>(kIdfHeaderBytes)) return failed_io_status();
        return 0;
    }

private:
    // A raster built whole has the one range of its cells, taken in cell order.
    void take_whole_range() {
        if (!placed_.whole) return;
        placed_.values.with_value_at([&](const auto& value_at) {
            ranges_.assign(1, range_of_cells(placed_.grid, value_at, placed_.cells));
        });
    }

    PlacedCells placed_;
    std::string tail_;
    std::vector<ValueRange> ranges_;  // of each band, or of a raster built whole
};

}  // namespace

std::unique_ptr<GridBands> idf_grid_bands(Frame& frame, GridState& grids, const GridDefinition& grid,
                                          const CellValues& values, std::string_view description,
                                          std::string_view unit, std::size_t piece) {
    return std::make_unique<IdfBands>(frame, grids, grid, values, description, unit, piece);
}

}  // namespace kelvaro
