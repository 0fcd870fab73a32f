// Reading an IDF grid into a layer.

#include "grids/idf.hpp"
#include "grids/idf_file.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/little_endian.hpp"
#include "frame/part_failures.hpp"
#include "frame/work_sharing.hpp"
#include "frame/worker_team.hpp"
#include "grids/data_file.hpp"

namespace kelvaro {

using namespace idf_file;

std::size_t idf_file::cells_following(const int* irow, const int* icol, std::size_t n, unsigned row,
                                        unsigned column) {
    constexpr std::size_t kFirst = 8;
    constexpr std::size_t kGroup = 64;
    auto follows = [&](std::size_t j) {
        return static_cast<unsigned>(irow[j]) == row &&
               static_cast<unsigned>(icol[j]) == column + static_cast<unsigned>(j);
    };
    std::size_t run = 0;
    for (; run < n && run < kFirst; ++run) {
        if (!follows(run)) return run;
    }
    for (; run + kGroup <= n; run += kGroup) {
        unsigned differ = 0;
        for (std::size_t j = run; j < run + kGroup; ++j) {
            differ |= (static_cast<unsigned>(irow[j]) ^ row) |
                      (static_cast<unsigned>(icol[j]) ^ (column + static_cast<unsigned>(j)));
        }
        if (differ != 0) break;
    }
    while (run < n && follows(run)) ++run;
    return run;
}

namespace {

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
    constexpr std::size_t kStretch = SharingPolicy::idf_stretch_cells;
    // Each group is copied out before its values are written: the first
    // value of a group lands on its own stored word at the latest.
    constexpr std::size_t kGroup = 64;
    unsigned char group[4 * kGroup];
    const auto file_nodata = static_cast<float>(read.file.nodata);
    bool any = false;
    for (std::size_t at = begin; at < end; at += kStretch) {
        const std::size_t n = std::min(kStretch, end - at);
        double* out = read.out + at;
        unsigned char* stored = reinterpret_cast<unsigned char*>(out) + 4 * n;
        int status = 0;
        const std::int64_t offset = idf_cell_offset(first + static_cast<std::int64_t>(at - begin));
        if (read_bytes_at(read.fd, offset, stored, 4 * n, status) != static_cast<std::int64_t>(4 * n)) return false;
        for (std::size_t j = 0; j < n; j += kGroup) {
            const std::size_t m = std::min(kGroup, n - j);
            std::memcpy(group, stored + 4 * j, 4 * m);
            any |= widen_cells(group, out + j, m, file_nodata);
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
// converted as a group. The failure is at its cell: a failure of the cell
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
    const std::size_t ncell = std::min(listed_cells(grid), layer.Values.size());
    const SameGridRead read{fileno(fp), file, held, grid, layer.Values.data(), {file, grid, no_data_error}};
    const WorkSharing& sharing = frame.sharing.idf_cells;
    WorkerTeam& team = frame.team();
    const std::size_t threads = sharing.threads_or_one(ncell, team);
    const std::size_t count = sharing.parts(threads);
    PartFailures failures(count);
    if (count == 1) {
        if (const auto f = gather_cells(read, 0, ncell, run_piece(grids), kPieceCells)) failures.fail(0, *f);
    } else {
        constexpr std::size_t kPartPieceBytes = SharingPolicy::idf_part_piece_bytes;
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

}  // namespace

void read_idf_layer(Frame& frame, GridState& grids, Layer& layer, const ReadLayerArgs& args) {
    std::string name;
    GridDefinition& grid = layer_reading::start_reading(frame, grids, args, name);

    const int unit = open_idf_for_reading(frame, grids, name);
    std::FILE* fp = data_stream(frame, unit, name);
    const GridHeader file = read_header_records(frame, fp, name);
    const bool same = idf_matches_grid(file, grid.header);
    if (args.SameGrid && !same) raise_error(frame, 4001, name);

    // The cells the file holds (the header reader has found them all), read a
    // piece at a time; a cell an active cell asks for beyond them, or one a
    // file cut short since lacks, is a read failure.
    const std::int64_t held = raster_cells(file);
    if (same) {
        layer_reading::prepare_layer(layer, args, name, grid, false);
        gather_same_grid(frame, grids, fp, name, file, held, grid, layer, args.NoDataError);
        close_data_file(frame, grids, unit);
        return;
    }
    unsigned char* piece = run_piece(grids);
    const bool in_order = layer_reading::file_order_follows_cells(grid, file, same);
    layer_reading::prepare_layer(layer, args, name, grid, !in_order);
    if (in_order) {
        // Front to back, from the first cell still wanted: the values go
        // straight to the layer.
        layer_reading::LayerFiller filler(frame, layer, args, grid, file, same, name);
        for (std::int64_t first = filler.wanted(); first >= 0 && first < held; first = filler.wanted()) {
            const std::int64_t count = std::min(kPieceCells, held - first);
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
                piece_first = index - index % kPieceCells;
                const std::int64_t count = std::min(kPieceCells, held - piece_first);
                piece_got = static_cast<std::int64_t>(read_at(frame, fp, name, idf_cell_offset(piece_first), piece,
                                                              static_cast<std::size_t>(4 * count)) / 4);
                if (index >= piece_first + piece_got) stop_read_error(frame, name, kEndOfFileStatus);
            }
            return get_f32(piece + 4 * (index - piece_first));
        });
    }
    close_data_file(frame, grids, unit);
}

}  // namespace kelvaro
