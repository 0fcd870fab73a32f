// Writing ESRI ASCII grids: the bands of a grid's cells, for write_layers,
// and whole arrays.

#include "grids/esri_ascii.hpp"
#include "grids/esri_ascii_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// Rows [first, end) of a cell list in raster order, at `p`, each cell taken
// from the layout's rows and checked against its row and the column order
// as it is taken; false when one does not fit (the list changed in place).
template <class ValueAt>
bool put_listed_rows(char*& p, const CellFormat& format, const GridHeader& h, const RasterLayout& layout,
                     const GridDefinition& g, const ValueAt& value_at, std::size_t cells, std::size_t first,
                     std::size_t end, std::string& scratch) {
    // Raw pointers into the cell list; a cell's place comes from irow and icol, both one-based,
    // while k indexes them and value_at alike.
    const int* irow = g.irow.data();
    const int* icol = g.icol.data();
    const std::size_t ncols = static_cast<std::size_t>(h.ncols);
    char* q = p;
    for (std::size_t r = first; r < end; ++r) {
        // layout.row_first[r] up to row_first[r + 1] is the list span of row r, each end clamped
        // to cells so a layout longer than the list never reads past it.
        std::size_t k = std::min(layout.row_first[r], cells);
        const std::size_t row_end = std::min(layout.row_first[r + 1], cells);
        const int row = static_cast<int>(r) + 1;
        for (std::size_t c = 0; c < ncols; ++c) {
            const int column = static_cast<int>(c) + 1;
            // Each column is nodata unless a listed cell for it is met: with 3 columns and cells
            // (2,1) = 5 and (2,3) = 7, row 2 reads 5, nodata, 7.
            double v = h.nodata;
            // The last of several cells on one spot holds it.
            while (k < row_end) {
                const int rr = irow[k];
                const int cc = icol[k];
                // Cells outside the grid are passed over and written nowhere.
                if (!cell_inside_grid(rr, cc, h)) {
                    ++k;
                    continue;
                }
                // A cell of another row, or of a column already written, means the list is no
                // longer in raster order.
                if (rr != row || cc < column) return false;
                // A cell of a later column waits until that column is reached.
                if (cc > column) break;
                v = value_at(k++);
            }
            q = put_cell(q, format, v, c == 0, scratch);
        }
        // An in-grid cell still left in the row's span after the last column also means the list
        // does not fit.
        for (; k < row_end; ++k) {
            if (cell_inside_grid(irow[k], icol[k], h)) return false;
        }
        *q++ = '\n';
    }
    // The caller's pointer moves only on success; on false it still stands where these rows began.
    p = q;
    return true;
}

// Cell value `v` at `p`: an integer by an 'i' designator exactly as it is.
template <class T>
char* put_value(char* p, const CellFormat& format, T v, bool first_in_row, std::string& scratch) {
    // Integers under an 'i' designator are written as long long by append_int_cell and never go
    // through double, so an int64 beyond 2^53 keeps every digit; everything else goes through
    // put_cell as a double.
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
        // The cells of row r that the span holds: with 4 columns and 10 values, row 2 has 2 and
        // row 3 has none.
        const std::size_t given = raster.size() > r * ncols ? std::min(ncols, raster.size() - r * ncols) : 0;
        // Read only for c below given, so it is never dereferenced past the span.
        const T* row = raster.data() + r * ncols;
        std::size_t c = 0;
        for (; c < given; ++c) q = put_value(q, format, row[c], c == 0, scratch);
        for (; c < ncols; ++c) q = put_cell(q, format, nodata, c == 0, scratch);
        *q++ = '\n';
    }
    p = q;
}

// A grid's cells as an ESRI ASCII grid's bands: the header before the
// first band, the cells as placed.
class AsciiBands final : public GridBands {
public:
    AsciiBands(GridState& grids, const GridDefinition& grid, const EditDescriptor& d, const CellValues& values,
               std::size_t piece)
        : placed_(grids.raster_layouts, grid, values), format_(d) {
        const GridHeader& h = grid.header;
        // The header's nodata is written the way d renders it, worked out once here.
        header_ = header_text(h.ncols, h.nrows, h.xllcorner, h.yllcorner, h.cellsize, nodata_as_written(d, h.nodata));
        // Each row is bounded by its columns times the widest cell text plus a newline; for
        // example, 100 columns at 12 bytes give 1201, and the header's size is laid out ahead of
        // the first band.
        lay_out(row_count(h), column_count(h), column_count(h) * cell_text_bound(d) + 1, piece, header_.size(), 0);
    }
    char* put(std::size_t band, char* p, std::string& scratch) override {
        const GridHeader& h = placed_.grid.header;
        // Only band 0 carries the header, so the header comes before every row.
        if (band == 0) p = std::copy(header_.begin(), header_.end(), p);
        const Rows rows = rows_of(band);
        // Once the raster is whole, rows come from it, and cells beyond its end are nodata.
        if (placed_.whole) {
            put_raster_rows<double>(p, format_, column_count(h), placed_.raster, h.nodata, rows.first, rows.end,
                                    scratch);
            return p;
        }
        // Otherwise the list is written straight through the accessor that with_value_at hands
        // over for the values' type.
        const bool fits = placed_.values.with_value_at([&](const auto& value_at) {
            return put_listed_rows(p, format_, h, placed_.layout, placed_.grid, value_at, placed_.cells, rows.first,
                                   rows.end, scratch);
        });
        // nullptr reports that the list no longer fits raster order for this band.
        return fits ? p : nullptr;
    }
    // Asks placed_ to place the cells whole, which is the route put takes when placed_.whole is
    // set.
    void take_whole() override { placed_.place(true); }

private:
    PlacedCells placed_;
    // Built once in the constructor and copied only into band 0.
    std::string header_;
    CellFormat format_;
};

}  // namespace

namespace esri_ascii_file {

bool has_cell_letter(std::string_view designator) {
    // Trailing blanks are cut and leading ones skipped, so a blank or empty designator has no
    // letter.
    const std::string_view text = trim_right(designator);
    const std::size_t first = text.find_first_not_of(' ');
    // OR with 0x20 lowercases an ASCII letter, so F10.3 and I5 count just as f and i do.
    return first != std::string_view::npos && ((text[first] | 0x20) == 'f' || (text[first] | 0x20) == 'i');
}

EditDescriptor cell_designator(Frame& frame, std::string_view designator, std::string_view file_name) {
    const EditDescriptor d = parse_edit_descriptor(designator);
    // Kind 0 is a designator that parse_edit_descriptor could not read; the run stops with two
    // lines naming the designator and the file.
    if (d.kind == 0) {
        stop_with_lines(frame, "ERROR format designator " + std::string(trim_right(designator)) + " cannot be written",
                        "ERROR while writing file: " + std::string(trim_right(file_name)));
    }
    return d;
}

std::unique_ptr<GridBands> ascii_grid_bands(GridState& grids, const GridDefinition& grid, const EditDescriptor& d,
                                            const CellValues& values, std::size_t piece) {
    return std::make_unique<AsciiBands>(grids, grid, d, values, piece);
}

}  // namespace esri_ascii_file

namespace {

// A whole array as an ESRI ASCII grid's bands.
template <class T>
class ArrayBands final : public GridBands {
public:
    ArrayBands(std::string header, const EditDescriptor& d, std::size_t nrows, std::size_t ncols,
               std::span<const T> values, double nodata, std::size_t piece)
        : header_(std::move(header)), format_(d), ncols_(ncols), values_(values), nodata_(nodata) {
        // Same row bound as the grid bands: columns times the widest cell text plus the newline,
        // with the header laid out ahead of the first band.
        lay_out(nrows, ncols, ncols * cell_text_bound(d) + 1, piece, header_.size(), 0);
    }
    char* put(std::size_t band, char* p, std::string& scratch) override {
        if (band == 0) p = std::copy(header_.begin(), header_.end(), p);
        const auto [first, end] = rows_of(band);
        // values_ is a span, so the array must stay alive while write_bands runs; write_array
        // keeps it alive for that long.
        put_raster_rows(p, format_, ncols_, values_, nodata_, first, end, scratch);
        return p;
    }

private:
    std::string header_;
    CellFormat format_;
    std::size_t ncols_;
    std::span<const T> values_;
    double nodata_;
};

// One writer for every element type.
template <class T>
void write_array(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                 double yllcorner, double cellsize, double nodata, std::span<const T> values,
                 std::string_view designator) {
    const std::string name(trim_right(file_name));
    // The designator is checked before the file is opened, so an unwritable one leaves no file
    // behind.
    const EditDescriptor d = cell_designator(frame, designator, name);
    const int unit = open_data_file(frame, grids, name, "UNKNOWN", "FORMATTED", "SEQUENTIAL", "WRITE");
    BandFile file{.grid = std::make_unique<ArrayBands<T>>(
                      header_text(ncols, nrows, xllcorner, yllcorner, cellsize, nodata_as_written(d, nodata)), d,
                      row_count({.nrows = nrows}), column_count({.ncols = ncols}), values, nodata,
                      frame.sharing.grid_bands.piece_bytes),
                  .fd = data_descriptor(frame, unit)};
    BandFile* const files[] = {&file};
    // The single file goes through the band writer on the team, with its pieces taken from
    // grids.band_pieces.
    write_bands(frame.team(), frame.sharing.grid_bands, grids.band_pieces, files);
    end_written_file(frame, grids, unit, name, file);
}

}  // namespace

// One entry per element type, all through write_array; the integer ones can take the exact 'i'
// path of put_value.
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

void write_ascii_grid_header(Frame& frame, int unit, std::string_view file_name, int ncols, int nrows, double xllcorner,
                             double yllcorner, double cellsize, double nodata) {
    // Writes only the header, to a unit already open; nodata is written as given, not through
    // nodata_as_written as the band writers do.
    const std::string text = header_text(ncols, nrows, xllcorner, yllcorner, cellsize, nodata);
    std::FILE* fp = frame.files.stream(unit);
    // errno is cleared so the status raised reflects this write alone.
    errno = 0;
    // A unit with no stream, or a short write, raises 3001 with the I/O status.
    if (fp == nullptr || std::fwrite(text.data(), 1, text.size(), fp) != text.size()) {
        raise_error(frame, 3001, trim_right(file_name), failed_io_status());
    }
}

}  // namespace kelvaro
