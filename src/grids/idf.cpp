#include "grids/grid_state.hpp"
#include "grids/idf.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "frame/clock.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/little_endian.hpp"
#include "frame/part_failures.hpp"
#include "frame/text_input.hpp"
#include "frame/work_sharing.hpp"
#include "frame/worker_team.hpp"
#include "grids/band_writer.hpp"
#include "grids/raster_rows.hpp"

namespace kelvaro {

namespace {

constexpr std::size_t kHeaderBytes = kIdfHeaderBytes;
// Cells are read and written through pieces of this many bytes.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

std::FILE* stream_of(Frame& frame, int unit, std::string_view name) {
    std::FILE* fp = frame.files.stream(unit);
    if (fp == nullptr) stop_read_error(frame, name, EBADF);
    return fp;
}

// Reads `count` bytes at `offset`; returns how many there were. A failing
// device stops the run; the end of the file does not.
std::size_t read_at(Frame& frame, std::FILE* fp, std::string_view name, std::int64_t offset, unsigned char* out,
                    std::size_t count) {
    errno = 0;
    if (fseeko(fp, static_cast<off_t>(offset), SEEK_SET) != 0) stop_read_error(frame, name, errno != 0 ? errno : EIO);
    std::size_t got = std::fread(out, 1, count, fp);
    if (got != count && std::ferror(fp)) stop_read_error(frame, name, errno != 0 ? errno : EIO);
    return got;
}

std::int64_t file_size(Frame& frame, std::FILE* fp, std::string_view name) {
    // A regular file says its size without a seek (which reads its last block).
    struct stat st {};
    errno = 0;
    if (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode)) return static_cast<std::int64_t>(st.st_size);
    if (fseeko(fp, 0, SEEK_END) != 0) stop_read_error(frame, name, errno != 0 ? errno : EIO);
    return static_cast<std::int64_t>(ftello(fp));
}

// Records 2, 3, 4, 6, 10, 11, 12 and 13 as a geometry; 3007 when the file is
// not equidistant, the read error when it ends before the cells the header
// promises. Read straight from the file: the stream's buffer would read a
// whole block for them.
GridHeader read_header_records(Frame& frame, std::FILE* fp, std::string_view name) {
    unsigned char w[kHeaderBytes];
    int status = 0;
    const std::int64_t got = read_bytes_at(fileno(fp), 0, w, kHeaderBytes, status);
    if (got < 0) stop_read_error(frame, name, status);
    if (got != static_cast<std::int64_t>(kHeaderBytes)) stop_read_error(frame, name, kEndOfFileStatus);
    GridHeader h;
    h.ncols = get_i32(w + 4);
    h.nrows = get_i32(w + 8);
    h.xllcorner = get_f32(w + 12);
    h.yllcorner = get_f32(w + 20);
    h.nodata = get_f32(w + 36);
    const std::int32_t equidistance = get_i32(w + 40);
    const float dx = get_f32(w + 44);
    const float dy = get_f32(w + 48);
    if (equidistance != 0 || dx != dy) raise_error(frame, 3007, name);
    h.cellsize = dx;
    // Every caller sizes its work by the header: a file cut short never gets that far.
    const std::int64_t cells = static_cast<std::int64_t>(std::max(h.ncols, 0)) * std::max(h.nrows, 0);
    if (cells > (file_size(frame, fp, name) - static_cast<std::int64_t>(kHeaderBytes)) / 4) {
        stop_read_error(frame, name, kEndOfFileStatus);
    }
    return h;
}

// The file holds its corner and cell size in single precision; a grid matches
// when its own values, so rounded, are the file's.
bool idf_matches_grid(const GridHeader& file, const GridHeader& grid) {
    return file.ncols == grid.ncols && file.nrows == grid.nrows &&
           file.xllcorner == as_stored_real(grid.xllcorner) && file.yllcorner == as_stored_real(grid.yllcorner) &&
           file.cellsize == as_stored_real(grid.cellsize);
}

int open_idf_for_reading(Frame& frame, GridState& grids, std::string_view name) {
    int unit = open_file(frame, name, "OLD", "UNFORMATTED", "DIRECT");
    grids.data_unit = unit;
    return unit;
}

void close_data_file(Frame& frame, GridState& grids, int unit) {
    close_unit(frame, unit);
    if (grids.data_unit == unit) grids.data_unit = 0;
}

// The 24 characters of the C library's ctime, without its line end.
std::string ctime_text(const LocalTime& t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Days since 1970-01-01 (a Thursday) of the civil date.
    const int y = t.year - (t.month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (t.month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + t.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    const int weekday = static_cast<int>(((days % 7) + 11) % 7);  // 0 = Sunday
    const int month = std::clamp(t.month, 1, 12) - 1;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[weekday], kMonths[month], t.day, t.hour,
                  t.minute, t.second, t.year);
    return buf;
}

// How many of the `n` cells from `irow`/`icol` on lie in row `row` at
// columns `column`, `column` + 1, ... one after the other (compared as
// unsigned words). A long run is checked a block at a time without a branch
// per cell: the check reads the cell lists, which are as large as the file.
std::size_t cells_following(const int* irow, const int* icol, std::size_t n, unsigned row, unsigned column) {
    constexpr std::size_t kFirst = 8;
    constexpr std::size_t kBlock = 64;
    auto follows = [&](std::size_t j) {
        return static_cast<unsigned>(irow[j]) == row &&
               static_cast<unsigned>(icol[j]) == column + static_cast<unsigned>(j);
    };
    std::size_t run = 0;
    for (; run < n && run < kFirst; ++run) {
        if (!follows(run)) return run;
    }
    for (; run + kBlock <= n; run += kBlock) {
        unsigned differ = 0;
        for (std::size_t j = run; j < run + kBlock; ++j) {
            differ |= (static_cast<unsigned>(irow[j]) ^ row) |
                      (static_cast<unsigned>(icol[j]) ^ (column + static_cast<unsigned>(j)));
        }
        if (differ != 0) break;
    }
    while (run < n && follows(run)) ++run;
    return run;
}

// `n` stored values widened into `dst`; whether any of them is the file's
// nodata (compared as the float it is, as the widened values would compare)
// or no finite number. The values are taken as they are, so that the loop
// has no branch; the caller mends the rare run that holds such a value.
bool widen_cells(const unsigned char* src, double* dst, std::size_t n, float file_nodata) {
    int any = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const float v = get_f32(src + 4 * j);
        dst[j] = v;
        any |= (v == file_nodata) | (v - v != 0.0f);
    }
    return any != 0;
}

// What a file of the grid's own geometry gives its active cells.
struct SameGridRead {
    int fd;
    const GridHeader& file;
    std::int64_t held;  // the cells the file holds
    const GridDefinition& grid;
    double* out;
    layer_reading::CellRule rule;
};

// The file cell of `begin` when cells [begin, end) lie one after the other
// in the file from it on, all of them held; -1 otherwise.
std::int64_t first_of_following_cells(const SameGridRead& read, std::size_t begin, std::size_t end) {
    const GridHeader& file = read.file;
    const int* irow = read.grid.irow.data();
    const int* icol = read.grid.icol.data();
    if (begin >= end || !cell_inside_grid(irow[begin], icol[begin], file)) return -1;
    const auto ncols = static_cast<std::size_t>(file.ncols);
    const std::int64_t first = (std::int64_t{irow[begin]} - 1) * file.ncols + (icol[begin] - 1);
    if (static_cast<std::int64_t>(end - begin) > read.held - first) return -1;
    auto row = static_cast<unsigned>(irow[begin]);
    auto column = static_cast<unsigned>(icol[begin]);
    for (std::size_t k = begin; k < end; ++row, column = 1) {
        const std::size_t run = std::min<std::size_t>(end - k, ncols - column + 1);
        if (cells_following(irow + k, icol + k, run, row, column) != run) return -1;
        k += run;
    }
    return first;
}

// Cells [begin, end), which lie one after the other in the file from cell
// `first` on, read a stretch at a time into the upper half of the stretch's
// own values and widened front to back: a value widened never lands on a
// stored one not yet taken, so the layer is the only buffer, and a stretch
// stays in the core's cache from its read to its last value. False when a
// read falls short; the part is then read through its piece, which tells why.
// A failing cell is kept in `failure` (see gather_cells).
bool read_into_layer(const SameGridRead& read, std::size_t begin, std::size_t end, std::int64_t first,
                     std::optional<PartFailure>& failure) {
    constexpr std::size_t kStretch = std::size_t{1} << 15;
    // Each block is copied out before its values are written: the first
    // value of a block lands on its own stored word at the latest.
    constexpr std::size_t kBlock = 64;
    unsigned char block[4 * kBlock];
    const auto file_nodata = static_cast<float>(read.file.nodata);
    bool any = false;
    for (std::size_t at = begin; at < end; at += kStretch) {
        const std::size_t n = std::min(kStretch, end - at);
        double* out = read.out + at;
        unsigned char* stored = reinterpret_cast<unsigned char*>(out) + 4 * n;
        int status = 0;
        const std::int64_t offset = idf_cell_offset(first + static_cast<std::int64_t>(at - begin));
        if (read_bytes_at(read.fd, offset, stored, 4 * n, status) != static_cast<std::int64_t>(4 * n)) return false;
        for (std::size_t j = 0; j < n; j += kBlock) {
            const std::size_t m = std::min(kBlock, n - j);
            std::memcpy(block, stored + 4 * j, 4 * m);
            any |= widen_cells(block, out + j, m, file_nodata);
        }
    }
    if (!any) return true;
    for (std::size_t k = begin; k < end; ++k) {
        if (const int code = read.rule.take(read.out[k]); code != 0) {
            failure = PartFailure{code, 0, k};
            return true;
        }
    }
    return true;
}

// Fills active cells [begin, end) of the layer: cell k takes file cell
// (irow - 1) * ncols + icol - 1. The cells are taken in cell order, each from
// the piece of the file that holds it, and the part stops at the first cell
// that fails; a run of cells that lie one after the other in the file is
// converted as a block. The failure is at its cell: a failure of the cell
// itself (`code`: layer_reading::CellRule, or a cell outside the raster), or
// a failed read with its status.
std::optional<PartFailure> gather_cells(const SameGridRead& read, std::size_t begin, std::size_t end,
                                        unsigned char* piece, std::int64_t piece_cells) {
    if (const std::int64_t first = first_of_following_cells(read, begin, end); first >= 0) {
        std::optional<PartFailure> failure;
        if (read_into_layer(read, begin, end, first, failure)) return failure;
    }
    const GridHeader& file = read.file;
    const int* irow = read.grid.irow.data();
    const int* icol = read.grid.icol.data();
    const auto file_nodata = static_cast<float>(file.nodata);  // the file's own word
    std::int64_t first = 0;  // the piece holds file cells [first, first + got)
    std::int64_t got = 0;
    std::size_t k = begin;
    while (k < end) {
        const int r = irow[k];
        const int c = icol[k];
        if (!cell_inside_grid(r, c, file)) return PartFailure{layer_reading::kCellOutsideFile, 0, k};
        const std::int64_t index = (std::int64_t{r} - 1) * file.ncols + (c - 1);
        if (index >= read.held) return PartFailure{0, kEndOfFileStatus, k};
        if (index < first || index >= first + got) {
            // Forward from the cell; a cell behind the piece ends the next one.
            first = index >= first ? index : std::max<std::int64_t>(0, index - piece_cells + 1);
            const std::int64_t count = std::min(piece_cells, read.held - first);
            int status = 0;
            const std::int64_t bytes = read_bytes_at(read.fd, idf_cell_offset(first), piece,
                                                    static_cast<std::size_t>(4 * count), status);
            if (bytes < 0) return PartFailure{0, status, k};
            got = bytes / 4;
            if (index >= first + got) return PartFailure{0, kEndOfFileStatus, k};
        }
        // The cells from k on that follow in the same row of the file, as
        // far as the piece goes.
        const std::size_t most = static_cast<std::size_t>(
            std::min({static_cast<std::int64_t>(end - k), first + got - index, std::int64_t{file.ncols} - (c - 1)}));
        const std::size_t run = 1 + cells_following(irow + k + 1, icol + k + 1, most - 1, static_cast<unsigned>(r),
                                                    static_cast<unsigned>(c) + 1);
        const unsigned char* src = piece + 4 * (index - first);
        double* dst = read.out + k;
        if (widen_cells(src, dst, run, file_nodata)) {
            for (std::size_t j = 0; j < run; ++j) {
                if (const int code = read.rule.take(dst[j]); code != 0) return PartFailure{code, 0, k + j};
            }
        }
        k += run;
    }
    return std::nullopt;
}

// Fills the layer from a file of the grid's own geometry, a large grid in
// parts of its cells on the run's team. Each part stops at its first
// failing cell; the first failure of the first part that has one is the one
// a read in cell order meets, and it is the one told.
void gather_same_grid(Frame& frame, GridState& grids, std::FILE* fp, const std::string& name,
                      const GridHeader& file, std::int64_t held, const GridDefinition& grid, Layer& layer,
                      bool no_data_error) {
    const std::size_t ncell = std::min({static_cast<std::size_t>(std::max(grid.ncell, 0)), layer.Values.size(),
                                        grid.irow.size(), grid.icol.size()});
    const SameGridRead read{fileno(fp), file, held, grid, layer.Values.data(), {file, grid, no_data_error}};
    const WorkSharing& sharing = frame.sharing.idf_cells;
    WorkerTeam& team = frame.team();
    const std::size_t threads = sharing.threads_or_one(ncell, team);
    const std::size_t count = sharing.parts(threads);
    PartFailures failures(count);
    if (count == 1) {
        std::vector<char>& buffer = grids.text_buffer;
        if (buffer.size() < kPieceBytes) buffer.resize(kPieceBytes);
        if (const auto f = gather_cells(read, 0, ncell, reinterpret_cast<unsigned char*>(buffer.data()),
                                        static_cast<std::int64_t>(kPieceBytes / 4))) {
            failures.fail(0, *f);
        }
    } else {
        // Pieces of an eighth the size, which keeps the memory of a read
        // with its several pieces small beside its layer.
        constexpr std::size_t kPartPieceBytes = kPieceBytes / 8;
        std::vector<std::vector<char>>& pieces = grids.idf_pieces;
        if (pieces.size() < count) pieces.resize(count);
        for (std::size_t p = 0; p < count; ++p) {
            if (pieces[p].size() < kPartPieceBytes) pieces[p].resize(kPartPieceBytes);
        }
        for_each_part(&team, threads, static_cast<int>(count), [&](int part) {
            const auto p = static_cast<std::size_t>(part);
            if (const auto f = gather_cells(read, ncell * p / count, ncell * (p + 1) / count,
                                            reinterpret_cast<unsigned char*>(pieces[p].data()),
                                            static_cast<std::int64_t>(kPartPieceBytes / 4))) {
                failures.fail(p, *f);
            }
        });
    }
    if (const PartFailure* f = failures.first()) {
        const std::size_t cell = f->at;
        if (f->code != 0) layer_reading::stop_cell_error(frame, f->code, name, grid.irow[cell], grid.icol[cell]);
        stop_read_error(frame, name, f->status);
    }
    // Values of a grid whose cell lists fall short of its cell count.
    double* out = layer.Values.data();
    std::fill(out + ncell, out + layer.Values.size(), 0.0);
}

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

// The range over the active cells inside the grid, in cell order.
ValueRange range_of_cells(const GridDefinition& g, const Layer& layer) {
    ValueRange range;
    const std::size_t active = std::min({static_cast<std::size_t>(std::max(g.ncell, 0)), layer.Values.size(),
                                         g.irow.size(), g.icol.size()});
    for (std::size_t k = 0; k < active; ++k) {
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
// the comment block after the last, where the cells lie and each band's
// range (joined in band order once all are put), or, for cells that do not
// come in raster order, the raster built whole and the range of the cells.
struct IdfBands {
    const GridDefinition& g;
    const Layer& layer;
    std::string tail;
    RasterLayout layout{};
    std::size_t cells = 0;
    std::size_t band_rows = 1;
    std::vector<ValueRange> ranges{};
    bool whole = false;
    std::vector<double> raster{};
    ValueRange whole_range{};

    void take_whole() {
        whole = true;
        const double* values = layer.Values.data();
        fill_raster(g, cells, [values](std::size_t k) { return values[k]; }, raster);
        whole_range = range_of_cells(g, layer);
    }
    char* put(std::size_t band, char* text) {
        auto* p = reinterpret_cast<unsigned char*>(text);
        if (band == 0) p = std::fill_n(p, kHeaderBytes, 0);
        const auto ncols = static_cast<std::size_t>(std::max(g.header.ncols, 0));
        const auto nrows = static_cast<std::size_t>(std::max(g.header.nrows, 0));
        const std::size_t first = std::min(nrows, band * band_rows);
        const std::size_t end = std::min(nrows, first + band_rows);
        if (whole) {
            for (const double* v = raster.data() + first * ncols; v != raster.data() + end * ncols; ++v, p += 4) {
                put_f32(p, static_cast<float>(*v));
            }
        } else if (put_listed_rows(p, g, layout, layer.Values.data(), cells, first, end, ranges[band])) {
            p += 4 * ncols * (end - first);
        } else {
            return nullptr;
        }
        if (band + 1 == ranges.size()) p = std::copy(tail.begin(), tail.end(), p);
        return reinterpret_cast<char*>(p);
    }
    ValueRange range() const {
        if (whole) return whole_range;
        ValueRange all;
        for (const ValueRange& r : ranges) {
            all.min = std::min(all.min, r.min);
            all.max = std::max(all.max, r.max);
        }
        return all;
    }
};

}  // namespace

std::string idf_comment_text(Frame& frame, std::string_view description, std::string_view unit) {
    std::string text = "User :";
    if (const char* user = std::getenv("USERNAME"); user != nullptr) {
        text += trim_right(std::string_view(user).substr(0, 50));
    }
    text += "\r\n";
    text += "iMODFLOW Version 2005: \r\n";
    text += "Creation Date: " + ctime_text(frame.clock().now()) + "\r\n";
    text += "Parameter:";
    text += trim_right(description);
    text += "\r\n";
    text += "Units:";
    text += trim_right(unit);
    text.resize(kIdfCommentLength, ' ');
    return text;
}

void read_idf_layer(Frame& frame, GridState& grids, Layer& layer, const ReadLayerArgs& args) {
    const std::string name = layer_reading::resolve_file_name(frame, args);
    grids.grid_file_name = name;
    layer_reading::check_create_arguments(frame, args);
    GridDefinition& grid = layer_reading::grid_of(grids, args);

    const int unit = open_idf_for_reading(frame, grids, name);
    std::FILE* fp = stream_of(frame, unit, name);
    const GridHeader file = read_header_records(frame, fp, name);
    const bool same = idf_matches_grid(file, grid.header);
    if (args.SameGrid && !same) raise_error(frame, 4001, name);

    // The cells the file holds, read a piece at a time; a cell an active
    // cell asks for beyond them is a read failure.
    const std::int64_t n = static_cast<std::int64_t>(std::max(file.ncols, 0)) * std::max(file.nrows, 0);
    const std::int64_t held =
        std::min(n, std::max<std::int64_t>(0, (file_size(frame, fp, name) - kIdfHeaderBytes) / 4));
    if (same) {
        layer_reading::prepare_layer(layer, args, name, grid, false);
        gather_same_grid(frame, grids, fp, name, file, held, grid, layer, args.NoDataError);
        close_data_file(frame, grids, unit);
        return;
    }
    std::vector<char>& buffer = grids.text_buffer;
    if (buffer.size() < kPieceBytes) buffer.resize(kPieceBytes);
    auto* piece = reinterpret_cast<unsigned char*>(buffer.data());
    const std::int64_t piece_cells = static_cast<std::int64_t>(kPieceBytes / 4);
    const bool in_order = layer_reading::file_order_follows_cells(grid, file, same);
    layer_reading::prepare_layer(layer, args, name, grid, !in_order);
    if (in_order) {
        // Front to back, from the first cell still wanted: the values go
        // straight to the layer.
        layer_reading::LayerFiller filler(frame, layer, args, grid, file, same, name);
        for (std::int64_t first = filler.wanted(); first >= 0 && first < held; first = filler.wanted()) {
            const std::int64_t count = std::min(piece_cells, held - first);
            const auto got = static_cast<std::int64_t>(
                read_at(frame, fp, name, idf_cell_offset(first), piece, static_cast<std::size_t>(4 * count)) / 4);
            if (got == 0) break;
            for (std::int64_t i = 0; i < got; ++i) filler.take(first + i, get_f32(piece + 4 * i));
        }
        filler.finish();
    } else {
        // Cells in another order: the piece that holds each one.
        std::int64_t piece_first = 0;
        std::int64_t piece_got = 0;
        layer_reading::fill_layer(frame, layer, args, grid, file, same, name, [&](std::int64_t index) -> double {
            if (index >= held) stop_read_error(frame, name, kEndOfFileStatus);
            if (index < piece_first || index >= piece_first + piece_got) {
                piece_first = index - index % piece_cells;
                const std::int64_t count = std::min(piece_cells, held - piece_first);
                piece_got = static_cast<std::int64_t>(read_at(frame, fp, name, idf_cell_offset(piece_first), piece,
                                                              static_cast<std::size_t>(4 * count)) / 4);
                if (index >= piece_first + piece_got) stop_read_error(frame, name, kEndOfFileStatus);
            }
            return get_f32(piece + 4 * (index - piece_first));
        });
    }
    close_data_file(frame, grids, unit);
}

void read_idf_header(Frame& frame, GridState& grids, std::optional<int> unit, std::string_view file_name,
                     std::optional<std::string_view> item, GridHeader& header, bool check) {
    std::string name;
    int u = 0;
    if (unit) {
        u = *unit;
        name = file_name.empty() ? frame.files.name_of(u) : std::string(trim_right(file_name));
    } else {
        name = item ? get_control_item(frame, *item) : std::string(trim_right(file_name));
        u = open_idf_for_reading(frame, grids, name);
    }
    const GridHeader file = read_header_records(frame, stream_of(frame, u, name), name);
    if (check) {
        if (!idf_matches_grid(file, header)) raise_error(frame, 4001, name);
    } else {
        header = file;
    }
    if (!unit) close_data_file(frame, grids, u);
}

void write_idf_layer(Frame& frame, GridState& grids, int slot, const GridDefinition* grid) {
    const GridDefinition& g = grid != nullptr ? *grid : grids.default_grid;
    const Layer& layer = layer_in_slot(g, slot);
    const GridHeader& h = g.header;
    ensure_file_directory(frame, layer.FileName, {}, true);

    const int unit = open_file(frame, layer.FileName, "REPLACE", "UNFORMATTED", "STREAM", "WRITE");
    grids.data_unit = unit;
    std::FILE* fp = frame.files.stream(unit);
    const auto ncols = static_cast<std::size_t>(std::max(h.ncols, 0));
    const auto nrows = static_cast<std::size_t>(std::max(h.nrows, 0));
    IdfBands bands{.g = g, .layer = layer, .tail = std::string(8, '\0')};
    put_i32(reinterpret_cast<unsigned char*>(bands.tail.data()), 1);
    put_i32(reinterpret_cast<unsigned char*>(bands.tail.data()) + 4, kIdfCommentChunks);
    bands.tail += idf_comment_text(frame, layer.Description, layer.WriteUnit);
    bands.layout = raster_layout(grids.raster_layouts, g);
    bands.cells = std::min(bands.layout.cells, layer.Values.size());
    if (!bands.layout.in_order) bands.take_whole();
    const std::size_t row_bytes = 4 * ncols;
    const WorkSharing& sharing = frame.sharing.grid_bands;
    bands.band_rows = std::max<std::size_t>(1, sharing.piece / std::max<std::size_t>(row_bytes, 1));
    bands.ranges.resize(std::max<std::size_t>(1, (nrows + bands.band_rows - 1) / bands.band_rows));

    BandFile file{.fd = fp != nullptr ? fileno(fp) : -1, .bands = bands.ranges.size()};
    WorkerTeam& team = frame.team();
    const std::size_t threads = sharing.threads_or_one(ncols * nrows, team);
    const std::size_t room = kHeaderBytes + std::min(nrows, bands.band_rows) * row_bytes + bands.tail.size();
    write_bands(
        team, threads, grids.band_pieces, room, {&file, 1},
        [&](std::size_t, std::size_t band, char* text, std::string&) { return bands.put(band, text); },
        [&](std::size_t) {
            bands.layout = raster_layout(grids.raster_layouts, g, true);
            bands.take_whole();
        });
    if (file.thrown) std::rethrow_exception(file.thrown);
    // The header carries the range of the cells, so it goes over its place last.
    unsigned char w[kHeaderBytes];
    idf_header_bytes(h, bands.range(), w);
    errno = 0;
    if (file.status == 0 && ::pwrite(file.fd, w, kHeaderBytes, 0) != static_cast<ssize_t>(kHeaderBytes)) {
        file.status = errno != 0 ? errno : EIO;
    }
    if (file.status != 0) raise_error(frame, 3001, layer.FileName, file.status);
    close_unit(frame, unit, true);
    if (grids.data_unit == unit) grids.data_unit = 0;
}

void read_idf_comment_block(Frame& frame, GridState& grids, std::string& parameter, std::string& description, std::string& unit,
                            const GridHeader& header) {
    const int u = grids.data_unit;
    const std::string name = frame.files.name_of(u);
    std::FILE* fp = stream_of(frame, u, name);
    const std::int64_t n = static_cast<std::int64_t>(std::max(header.ncols, 0)) * std::max(header.nrows, 0);
    unsigned char w[8];
    // A file that ends after its cells has no comment block; the cells are
    // counted against the file before any offset is reckoned from them.
    const std::int64_t size = file_size(frame, fp, name);
    if (n > size / 4 || idf_cell_offset(n) + 8 > size) return;
    if (read_at(frame, fp, name, idf_cell_offset(n), w, 8) != 8 || get_i32(w) != 1) return;
    const std::int32_t chunks = std::clamp<std::int32_t>(get_i32(w + 4), 0, kIdfCommentChunks);
    // The writer's last chunk has three characters: take what the file holds.
    std::string text(static_cast<std::size_t>(chunks) * 4, ' ');
    const std::size_t got =
        read_at(frame, fp, name, idf_cell_offset(n) + 8, reinterpret_cast<unsigned char*>(text.data()), text.size());
    text.resize(std::min<std::size_t>(got, kIdfCommentLength));

    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::string lower = to_lower_case(line);
        std::string* target = nullptr;
        if (lower.find("parameter:") != std::string::npos || lower.find("variable:") != std::string::npos) {
            target = &parameter;
        } else if (lower.find("description:") != std::string::npos) {
            target = &description;
        } else if (lower.find("units:") != std::string::npos) {
            target = &unit;
        }
        if (target != nullptr) *target = std::string(trim_right(line.substr(line.find(':') + 1)));
        start = end + 2;
    }
}

}  // namespace kelvaro
