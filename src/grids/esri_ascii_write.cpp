// Writing ESRI ASCII grids: a layer, the grids of a print time together in
// bands of rows on the run's team, and whole arrays.

#include "grids/esri_ascii.hpp"
#include "grids/esri_ascii_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <type_traits>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/text_format.hpp"
#include "grids/band_writer.hpp"
#include "grids/cell_text.hpp"
#include "grids/data_file.hpp"
#include "grids/raster_rows.hpp"

namespace kelvaro {

using namespace esri_ascii_file;

namespace {

// Cell k's value: its own, or its group's where it names one.
struct OwnValue {
    const double* own;
    double operator()(std::size_t k) const { return own[k]; }
};
struct GroupValue {
    const double* own;
    const int* group_of_cell;
    const double* group_values;
    std::size_t groups;
    double operator()(std::size_t k) const {
        const auto a = static_cast<std::size_t>(group_of_cell[k]);
        return a >= 1 && a <= groups ? group_values[a - 1] : own[k];
    }
};

// use(value_at) with the value of cell k as the values give it.
template <class Use>
auto with_value_at(const CellValues& v, const Use& use) {
    if (v.group_of_cell.empty()) return use(OwnValue{v.own.data()});
    return use(GroupValue{v.own.data(), v.group_of_cell.data(), v.group_values.data(), v.group_values.size()});
}

// Rows [first, end) of a cell list in raster order, at `p`, each cell taken
// from the layout's rows and checked against its row and the column order
// as it is taken; false when one does not fit (the list changed in place).
template <class ValueAt>
bool put_listed_rows(char*& p, const CellFormat& format, const GridHeader& h, const RasterLayout& layout,
                     const GridDefinition& g, const ValueAt& value_at, std::size_t cells, std::size_t first,
                     std::size_t end, std::string& scratch) {
    const int* irow = g.irow.data();
    const int* icol = g.icol.data();
    const std::size_t ncols = static_cast<std::size_t>(h.ncols);
    char* q = p;
    for (std::size_t r = first; r < end; ++r) {
        std::size_t k = std::min(layout.row_first[r], cells);
        const std::size_t row_end = std::min(layout.row_first[r + 1], cells);
        const int row = static_cast<int>(r) + 1;
        for (std::size_t c = 0; c < ncols; ++c) {
            const int column = static_cast<int>(c) + 1;
            double v = h.nodata;
            // The last of several cells on one spot holds it.
            while (k < row_end) {
                const int rr = irow[k];
                const int cc = icol[k];
                if (!cell_inside_grid(rr, cc, h)) {
                    ++k;
                    continue;
                }
                if (rr != row || cc < column) return false;
                if (cc > column) break;
                v = value_at(k++);
            }
            q = put_cell(q, format, v, c == 0, scratch);
        }
        for (; k < row_end; ++k) {
            if (cell_inside_grid(irow[k], icol[k], h)) return false;
        }
        *q++ = '\n';
    }
    p = q;
    return true;
}

// Cell value `v` at `p`: an integer by an 'i' designator exactly as it is.
template <class T>
char* put_value(char* p, const CellFormat& format, T v, bool first_in_row, std::string& scratch) {
    if constexpr (std::is_integral_v<T>) {
        if (format.designator().kind == 'i') {
            scratch.clear();
            append_int_cell(scratch, format.designator(), static_cast<long long>(v), first_in_row);
            return std::copy(scratch.begin(), scratch.end(), p);
        }
    }
    return put_cell(p, format, static_cast<double>(v), first_in_row, scratch);
}

// Rows [first, end) of a raster of `ncols` columns in raster order at `p`;
// the cells past the end of `raster` are nodata.
template <class T>
void put_raster_rows(char*& p, const CellFormat& format, std::size_t ncols, std::span<const T> raster, double nodata,
                     std::size_t first, std::size_t end, std::string& scratch) {
    char* q = p;
    for (std::size_t r = first; r < end; ++r) {
        const std::size_t given = raster.size() > r * ncols ? std::min(ncols, raster.size() - r * ncols) : 0;
        const T* row = raster.data() + r * ncols;
        std::size_t c = 0;
        for (; c < given; ++c) q = put_value(q, format, row[c], c == 0, scratch);
        for (; c < ncols; ++c) q = put_cell(q, format, nodata, c == 0, scratch);
        *q++ = '\n';
    }
    p = q;
}

// A grid as its bands are put: the header before its first band and its
// cells as placed.
struct AsciiBands {
    std::string header;
    PlacedCells placed;
    std::optional<CellFormat> format;
    std::size_t band_rows = 1;

    void find_cells(GridState& grids, const AsciiGridJob& job, bool fresh) {
        const CellValues& v = job.values;
        const std::size_t values =
            v.group_of_cell.empty() ? v.own.size() : std::min(v.own.size(), v.group_of_cell.size());
        with_value_at(v, [&](const auto& value_at) {
            placed.place(grids.raster_layouts, *job.grid, values, value_at, fresh);
        });
    }
    // Band `band` of the job's rows at `p`; nullptr when a cell did not fit.
    char* put(const AsciiGridJob& job, std::size_t band, char* p, std::string& scratch) const {
        const GridDefinition& g = *job.grid;
        const GridHeader& h = g.header;
        if (band == 0) p = std::copy(header.begin(), header.end(), p);
        // Plain names, not a structured binding: the lambda below captures them.
        const auto rows = rows_of_band(band, band_rows, static_cast<std::size_t>(std::max(h.nrows, 0)));
        const std::size_t first = rows.first;
        const std::size_t end = rows.second;
        if (placed.whole) {
            put_raster_rows<double>(p, *format, static_cast<std::size_t>(h.ncols), placed.raster, h.nodata, first,
                                    end, scratch);
            return p;
        }
        const bool fits = with_value_at(job.values, [&](const auto& value_at) {
            return put_listed_rows(p, *format, h, placed.layout, g, value_at, placed.cells, first, end, scratch);
        });
        return fits ? p : nullptr;
    }
};

// Whether the designator's letter is f or i, the letters of cells.
bool has_cell_letter(std::string_view designator) {
    const std::string_view text = trim_right(designator);
    const std::size_t first = text.find_first_not_of(' ');
    return first != std::string_view::npos && ((text[first] | 0x20) == 'f' || (text[first] | 0x20) == 'i');
}

// The designator of a writer that writes cells whatever its letter: one the
// formatter cannot write stops before any file is made.
EditDescriptor cell_designator(Frame& frame, std::string_view designator, std::string_view file_name) {
    const EditDescriptor d = parse_edit_descriptor(designator);
    if (d.kind == 0) {
        stop_with_lines(frame, "ERROR format designator " + std::string(trim_right(designator)) + " cannot be written",
                        "ERROR while writing file: " + std::string(trim_right(file_name)));
    }
    return d;
}

// One writer for every element type.
template <class T>
void write_array(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                 double yllcorner, double cellsize, double nodata, std::span<const T> values,
                 std::string_view designator) {
    const std::string name(trim_right(file_name));
    const EditDescriptor d = cell_designator(frame, designator, name);
    const int unit = open_data_file(frame, grids, name, "UNKNOWN", "FORMATTED", "SEQUENTIAL", "WRITE");
    const std::string header = header_text(ncols, nrows, xllcorner, yllcorner, cellsize, nodata_as_written(d, nodata));
    const CellFormat format(d);
    const auto columns = static_cast<std::size_t>(std::max(ncols, 0));
    const auto rows = static_cast<std::size_t>(std::max(nrows, 0));
    const std::size_t row_bytes = columns * cell_text_bound(d) + 1;
    const WorkSharing& sharing = frame.sharing.grid_bands;
    const RowBands split = row_bands(rows, row_bytes, sharing.piece_bytes);
    const std::size_t band_rows = split.rows;
    BandFile file{.fd = data_descriptor(frame, unit), .bands = split.count};
    WorkerTeam& team = frame.team();
    write_bands(
        team, sharing, sharing.threads_or_one(columns * rows, team), grids.band_pieces,
        header.size() + std::min(rows, band_rows) * row_bytes, {&file, 1},
        [&](std::size_t, std::size_t band, char* p, std::string& scratch) {
            if (band == 0) p = std::copy(header.begin(), header.end(), p);
            const auto [first, end] = rows_of_band(band, band_rows, rows);
            put_raster_rows(p, format, columns, values, nodata, first, end, scratch);
            return p;
        },
        [](std::size_t) {});
    if (file.thrown) std::rethrow_exception(file.thrown);
    if (file.status != 0) raise_error(frame, 3001, name, file.status);
    close_data_file(frame, grids, unit);
}

}  // namespace

void write_ascii_grid_real4(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                            double yllcorner, double cellsize, double nodata, std::span<const float> values,
                            std::string_view designator) {
    write_array(frame, grids, file_name, ncols, nrows, xllcorner, yllcorner, cellsize, nodata, values, designator);
}
void write_ascii_grid_real8(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                            double yllcorner, double cellsize, double nodata, std::span<const double> values,
                            std::string_view designator) {
    write_array(frame, grids, file_name, ncols, nrows, xllcorner, yllcorner, cellsize, nodata, values, designator);
}
void write_ascii_grid_int2(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                           double yllcorner, double cellsize, double nodata, std::span<const std::int16_t> values,
                           std::string_view designator) {
    write_array(frame, grids, file_name, ncols, nrows, xllcorner, yllcorner, cellsize, nodata, values, designator);
}
void write_ascii_grid_int4(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                           double yllcorner, double cellsize, double nodata, std::span<const std::int32_t> values,
                           std::string_view designator) {
    write_array(frame, grids, file_name, ncols, nrows, xllcorner, yllcorner, cellsize, nodata, values, designator);
}
void write_ascii_grid_int8(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                           double yllcorner, double cellsize, double nodata, std::span<const std::int64_t> values,
                           std::string_view designator) {
    write_array(frame, grids, file_name, ncols, nrows, xllcorner, yllcorner, cellsize, nodata, values, designator);
}

bool write_ascii_grid_layer(Frame& frame, GridState& grids, int slot, std::string_view designator, const GridDefinition* grid) {
    const GridDefinition& g = grid != nullptr ? *grid : grids.default_grid;
    const Layer& layer = layer_in_slot(g, slot);
    ensure_file_directory(frame, layer.FileName, {}, true);
    if (!has_cell_letter(designator)) return false;
    const EditDescriptor d = cell_designator(frame, designator, layer.FileName);

    const int unit = open_data_file(frame, grids, layer.FileName, "UNKNOWN", "FORMATTED", "SEQUENTIAL", "WRITE");
    AsciiGridJob job{.grid = &g, .file_name = layer.FileName, .designator = d, .values = {layer.Values, {}, {}},
                     .unit = unit};
    write_ascii_grids_together(frame, grids, {&job, 1});
    end_ascii_grid_job(frame, grids, job);
    return true;
}

std::optional<EditDescriptor> ascii_cell_designator(std::string_view designator) {
    const EditDescriptor d = parse_edit_descriptor(designator);
    if (!has_cell_letter(designator) || d.kind == 0) return std::nullopt;
    return d;
}

bool ascii_cells_in_raster_order(GridState& grids, const GridDefinition& grid) {
    return raster_layout(grids.raster_layouts, grid).in_order;
}

void write_ascii_grids_together(Frame& frame, GridState& grids, std::span<AsciiGridJob> jobs) {
    const std::size_t n = jobs.size();
    const WorkSharing& sharing = frame.sharing.grid_bands;
    // Everything the threads share is found here, before they start.
    std::vector<AsciiBands> bands(n);
    std::vector<BandFile> files(n);
    std::size_t all_cells = 0;
    std::size_t room = 0;
    for (std::size_t f = 0; f < n; ++f) {
        const AsciiGridJob& job = jobs[f];
        const GridHeader& h = job.grid->header;
        AsciiBands& b = bands[f];
        b.header = header_text(h.ncols, h.nrows, h.xllcorner, h.yllcorner, h.cellsize,
                               nodata_as_written(job.designator, h.nodata));
        b.find_cells(grids, job, false);
        b.format.emplace(job.designator);
        const std::size_t ncols = static_cast<std::size_t>(std::max(h.ncols, 0));
        const std::size_t nrows = static_cast<std::size_t>(std::max(h.nrows, 0));
        const std::size_t row_bytes = ncols * cell_text_bound(job.designator) + 1;
        const RowBands split = row_bands(nrows, row_bytes, sharing.piece_bytes);
        b.band_rows = split.rows;
        files[f].fd = data_descriptor(frame, job.unit);
        files[f].bands = split.count;
        room = std::max(room, b.header.size() + std::min(nrows, b.band_rows) * row_bytes);
        all_cells += ncols * nrows;
    }
    WorkerTeam& team = frame.team();
    const std::size_t threads = sharing.threads_or_one(all_cells, team);
    write_bands(
        team, sharing, threads, grids.band_pieces, room, files,
        [&](std::size_t f, std::size_t band, char* text, std::string& scratch) {
            return bands[f].put(jobs[f], band, text, scratch);
        },
        [&](std::size_t f) { bands[f].find_cells(grids, jobs[f], true); });
    for (std::size_t f = 0; f < n; ++f) {
        jobs[f].status = files[f].status;
        jobs[f].thrown = files[f].thrown;
    }
}

void end_ascii_grid_job(Frame& frame, GridState& grids, AsciiGridJob& job) {
    if (job.thrown) std::rethrow_exception(job.thrown);
    if (job.status != 0) raise_error(frame, 3001, job.file_name, job.status);
    close_data_file(frame, grids, job.unit);
}

void write_ascii_grid_header(Frame& frame, int unit, std::string_view file_name, int ncols, int nrows, double xllcorner,
                             double yllcorner, double cellsize, double nodata) {
    const std::string text = header_text(ncols, nrows, xllcorner, yllcorner, cellsize, nodata);
    std::FILE* fp = frame.files.stream(unit);
    errno = 0;
    if (fp == nullptr || std::fwrite(text.data(), 1, text.size(), fp) != text.size()) {
        raise_error(frame, 3001, trim_right(file_name), errno != 0 ? errno : EIO);
    }
}

}  // namespace kelvaro
