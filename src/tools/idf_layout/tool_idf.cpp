/*
 * Reads and writes the header and cell records of the tool IDF layout through a RecordFile, each
 * operation at fixed record numbers. The equidistance flag written by write_idf_cell_sizes decides
 * how many size records follow record 10. Through idf_cell_record, that flag also decides where
 * the cell data begins, so cell writes must pass the same flag and dimensions used for the sizes.
 * The readers accept only grids with flag 0 and two equal size records, and give back the header
 * fields one by one.
 */
#include "idf_layout/tool_idf.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "idf_layout/free_format.hpp"
#include "idf_layout/tool_stop.hpp"

namespace tools {

namespace {

constexpr std::int64_t record_flag = 10;
constexpr std::int64_t record_first_size = 11;

// Equal largest and smallest; an empty set is not equal (its largest is
// -huge and its smallest +huge, as the Fortran intrinsics give).
bool all_equal(std::span<const float> sizes) {
    // The sizes must be checked as empty first, since minmax_element on an empty range returns end
    // iterators that cannot be dereferenced.
    if (sizes.empty()) return false;
    const auto [lo, hi] = std::minmax_element(sizes.begin(), sizes.end());
    return *lo == *hi;
}

}  // namespace

std::int64_t idf_cell_record(std::int64_t row, std::int64_t column, std::int64_t ncols,
                             std::int64_t nrows, std::int32_t flag) {
    // With flag 0 there is one height and one width (records 11 and 12), so cell (1,1) is record
    // 13. With flag 1, nrows heights and ncols widths come first: for 3 rows by 4 columns they
    // fill records 11-17, cell (1,1) is 18 and cell (2,1) is 22.
    return 12 + flag * (nrows + ncols - 2) + (row - 1) * ncols + column;
}

void write_idf_dimensions(RecordFile& file, std::int32_t ncols, std::int32_t nrows) {
    file.write_int(1, ncols);
    file.write_int(2, nrows);
}

std::int32_t write_idf_cell_sizes(RecordFile& file, std::int32_t ncols, std::int32_t nrows,
                                  std::span<const float> column_widths,
                                  std::span<const float> row_heights) {
    // Each span is cut to at most ncols or nrows values, and a negative count is treated as 0.
    const auto widths = column_widths.first(std::min<std::size_t>(column_widths.size(),
                                                                  std::max(ncols, 0)));
    const auto heights = row_heights.first(std::min<std::size_t>(row_heights.size(),
                                                                 std::max(nrows, 0)));
    // Flag 0 needs both lists non-empty and uniform; an empty list of widths or heights gives flag
    // 1.
    const std::int32_t flag = all_equal(widths) && all_equal(heights) ? 0 : 1;
    file.write_int(record_flag, flag);
    std::int64_t record = record_first_size;
    // In 64 bits: a count of -2147483648 must not overflow.
    const std::int64_t n_heights = std::min<std::int64_t>(
        (std::int64_t{nrows} - 1) * flag + 1, static_cast<std::int64_t>(heights.size()));
    const std::int64_t n_widths = std::min<std::int64_t>(
        (std::int64_t{ncols} - 1) * flag + 1, static_cast<std::int64_t>(widths.size()));
    for (std::int64_t i = 0; i < n_heights; ++i) file.write_real(record++, heights[static_cast<std::size_t>(i)]);
    for (std::int64_t i = 0; i < n_widths; ++i) file.write_real(record++, widths[static_cast<std::size_t>(i)]);
    return flag;
}

void write_idf_extent(RecordFile& file, std::ostream& console, const IdfExtent& extent) {
    // The negated comparison also rejects NaN bounds. On rejection none of records 3-6 is written.
    if (!(extent.xmax > extent.xmin)) {
        console << " XMIN >= XMAX " << free_real(extent.xmin) << free_real(extent.xmax) << '\n';
        return;
    }
    if (!(extent.ymax > extent.ymin)) {
        console << " YMIN >= YMAX " << free_real(extent.ymin) << free_real(extent.ymax) << '\n';
        return;
    }
    file.write_real(3, extent.xmin);
    file.write_real(4, extent.xmax);
    file.write_real(5, extent.ymin);
    file.write_real(6, extent.ymax);
}

void write_idf_value_range(RecordFile& file, float smallest, float largest) {
    file.write_real(7, smallest);
    file.write_real(8, largest);
}

void write_idf_nodata(RecordFile& file, float nodata) { file.write_real(9, nodata); }

void write_idf_cell_value(RecordFile& file, std::int64_t row, std::int64_t column,
                          std::int64_t ncols, std::int64_t nrows, float value,
                          bool integer_mode, std::int32_t flag) {
    const std::int64_t record = idf_cell_record(row, column, ncols, nrows, flag);
    if (!integer_mode) {
        file.write_real(record, value);
        return;
    }
    // Half away from zero by the sign bit, then truncated.
    // Out of the integer range (or NaN) the Fortran result is undefined; clamp.
    const double shifted = std::trunc(std::signbit(value) ? double{value} - 0.5 : double{value} + 0.5);
    std::int32_t stored = 0;
    if (shifted >= 2147483647.0) stored = 2147483647;
    else if (shifted <= -2147483648.0) stored = -2147483647 - 1;
    else if (!std::isnan(shifted)) stored = static_cast<std::int32_t>(shifted);
    file.write_int(record, stored);
}

std::int32_t read_idf_equidistance_flag(RecordFile& file) { return file.read_int(record_flag); }

IdfDimensions read_idf_dimensions(RecordFile& file) { return {file.read_int(1), file.read_int(2)}; }

IdfExtent read_idf_extent(RecordFile& file) {
    return {file.read_real(3), file.read_real(4), file.read_real(5), file.read_real(6)};
}

float read_idf_cell_size_checked(RecordFile& file) {
    // The flag is checked first, so the size records of a grid with flag 1 are never compared.
    if (read_idf_equidistance_flag(file) != 0) throw ToolStop("ONLY EQUI.DIST. IDF SUSTAINED");
    const float first = file.read_real(record_first_size);
    const float second = file.read_real(record_first_size + 1);
    // A NaN size never equals itself, so it also stops with "DX.NE.DY".
    if (first != second) throw ToolStop("DX.NE.DY");
    return second;
}

float read_idf_nodata(RecordFile& file) { return file.read_real(9); }

}  // namespace tools
