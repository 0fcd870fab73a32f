// Writing a layer as an IDF grid.

#include "grids/idf.hpp"
#include "grids/idf_file.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/little_endian.hpp"
#include "frame/work_sharing.hpp"
#include "frame/worker_team.hpp"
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
ValueRange range_of_cells(const GridDefinition& g, const Layer& layer, std::size_t cells) {
    ValueRange range;
    for (std::size_t k = 0; k < cells; ++k) {
        if (cell_inside_grid(g.irow[k], g.icol[k], g.header)) range.take(static_cast<float>(layer.Values[k]));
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
// converted as a block. False as soon as a cell does not fit its row and
// the column order (the list changed in place).
bool put_listed_rows(unsigned char* dst, const GridDefinition& g, const RasterLayout& layout, const double* values,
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
            for (std::size_t c = 0; c < ncols; ++c) put_f32(dst + 4 * c, static_cast<float>(values[k + c]));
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
            const auto v = static_cast<float>(values[k]);
            put_f32(dst + 4 * static_cast<std::size_t>(c - 1), v);
            range.take(v);
        }
    }
    return true;
}

// A layer as its bands are put: the header's place before the first band,
// the comment block after the last, its cells as placed and each band's
// range (joined in band order once all are put), or, for a raster built
// whole, the range of the cells.
struct IdfBands {
    const GridDefinition& g;
    const Layer& layer;
    std::string tail;
    PlacedCells placed{};
    std::size_t band_rows = 1;
    std::vector<ValueRange> ranges{};
    ValueRange whole_range{};

    void find_cells(GridState& grids, bool fresh) {
        const double* values = layer.Values.data();
        placed.place(grids.raster_layouts, g, layer.Values.size(), [values](std::size_t k) { return values[k]; },
                     fresh);
        if (placed.whole) whole_range = range_of_cells(g, layer, placed.cells);
    }
    char* put(std::size_t band, char* text) {
        auto* p = reinterpret_cast<unsigned char*>(text);
        if (band == 0) p = std::fill_n(p, kIdfHeaderBytes, 0);
        const auto ncols = static_cast<std::size_t>(std::max(g.header.ncols, 0));
        const auto [first, end] = rows_of_band(band, band_rows, static_cast<std::size_t>(std::max(g.header.nrows, 0)));
        if (placed.whole) {
            const double* raster = placed.raster.data();
            for (const double* v = raster + first * ncols; v != raster + end * ncols; ++v, p += 4) {
                put_f32(p, static_cast<float>(*v));
            }
        } else if (put_listed_rows(p, g, placed.layout, layer.Values.data(), placed.cells, first, end, ranges[band])) {
            p += 4 * ncols * (end - first);
        } else {
            return nullptr;
        }
        if (band + 1 == ranges.size()) p = std::copy(tail.begin(), tail.end(), p);
        return reinterpret_cast<char*>(p);
    }
    ValueRange range() const {
        if (placed.whole) return whole_range;
        ValueRange all;
        for (const ValueRange& r : ranges) {
            all.min = std::min(all.min, r.min);
            all.max = std::max(all.max, r.max);
        }
        return all;
    }
};

}  // namespace

void write_idf_layer(Frame& frame, GridState& grids, int slot, const GridDefinition* grid) {
    const GridDefinition& g = grid != nullptr ? *grid : grids.default_grid;
    const Layer& layer = layer_in_slot(g, slot);
    const GridHeader& h = g.header;
    ensure_file_directory(frame, layer.FileName, {}, true);

    const int unit = open_data_file(frame, grids, layer.FileName, "REPLACE", "UNFORMATTED", "STREAM", "WRITE");
    const auto ncols = static_cast<std::size_t>(std::max(h.ncols, 0));
    const auto nrows = static_cast<std::size_t>(std::max(h.nrows, 0));
    IdfBands bands{.g = g, .layer = layer, .tail = std::string(8, '\0')};
    put_i32(reinterpret_cast<unsigned char*>(bands.tail.data()), 1);
    put_i32(reinterpret_cast<unsigned char*>(bands.tail.data()) + 4, kIdfCommentChunks);
    bands.tail += idf_comment_text(frame, layer.Description, layer.WriteUnit);
    bands.find_cells(grids, false);
    const std::size_t row_bytes = 4 * ncols;
    const WorkSharing& sharing = frame.sharing.grid_bands;
    const RowBands split = row_bands(nrows, row_bytes, sharing.piece_bytes);
    bands.band_rows = split.rows;
    bands.ranges.resize(split.count);

    BandFile file{.fd = data_descriptor(frame, unit), .bands = bands.ranges.size()};
    WorkerTeam& team = frame.team();
    const std::size_t threads = sharing.threads_or_one(ncols * nrows, team);
    const std::size_t room = kIdfHeaderBytes + std::min(nrows, bands.band_rows) * row_bytes + bands.tail.size();
    write_bands(
        team, sharing, threads, grids.band_pieces, room, {&file, 1},
        [&](std::size_t, std::size_t band, char* text, std::string&) { return bands.put(band, text); },
        [&](std::size_t) { bands.find_cells(grids, true); });
    if (file.thrown) std::rethrow_exception(file.thrown);
    // The header carries the range of the cells, so it goes over its place last.
    unsigned char w[kIdfHeaderBytes];
    idf_header_bytes(h, bands.range(), w);
    errno = 0;
    if (file.status == 0 && ::pwrite(file.fd, w, kIdfHeaderBytes, 0) != static_cast<ssize_t>(kIdfHeaderBytes)) {
        file.status = errno != 0 ? errno : EIO;
    }
    if (file.status != 0) raise_error(frame, 3001, layer.FileName, file.status);
    close_data_file(frame, grids, unit, true);
}

}  // namespace kelvaro
