// The tool IDF layout and its record operations. Records of 4
// bytes, 1-based; no leading marker record (unlike KELVARO's IDF layout):
//   1 ncols, 2 nrows, 3 xmin, 4 xmax, 5 ymin, 6 ymax, 7 min_value,
//   8 max_value, 9 nodata, 10 equidistance_flag, 11.. cell sizes, then data.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>

#include "idf_layout/record_file.hpp"

namespace tools {

struct IdfDimensions {
    std::int32_t ncols = 0;
    std::int32_t nrows = 0;
};

struct IdfExtent {
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// Record of the cell in row (1 = top) and column (1 = left).
std::int64_t idf_cell_record(std::int64_t row, std::int64_t column, std::int64_t ncols,
                             std::int64_t nrows, std::int32_t flag);

// Writers (TORVIDANE).
void write_idf_dimensions(RecordFile& file, std::int32_t ncols, std::int32_t nrows);
// Writes the flag (record 10) and the sizes from record 11; returns the flag.
std::int32_t write_idf_cell_sizes(RecordFile& file, std::int32_t ncols, std::int32_t nrows,
                                  std::span<const float> column_widths,
                                  std::span<const float> row_heights);
// Writes records 3-6, or when the extent is empty the console line
// " XMIN >= XMAX " / " YMIN >= YMAX " with the two values and nothing else.
void write_idf_extent(RecordFile& file, std::ostream& console, const IdfExtent& extent);
void write_idf_value_range(RecordFile& file, float smallest, float largest);
void write_idf_nodata(RecordFile& file, float nodata);
void write_idf_cell_value(RecordFile& file, std::int64_t row, std::int64_t column,
                          std::int64_t ncols, std::int64_t nrows, float value,
                          bool integer_mode, std::int32_t flag);
std::int32_t read_idf_equidistance_flag(RecordFile& file);

// Readers (velsurant).
IdfDimensions read_idf_dimensions(RecordFile& file);
IdfExtent read_idf_extent(RecordFile& file);
// Stops the program (ToolStop) with "ONLY EQUI.DIST. IDF SUSTAINED" when the
// flag is not 0, with "DX.NE.DY" when records 11 and 12 differ; else returns
// record 12.
float read_idf_cell_size_checked(RecordFile& file);
float read_idf_nodata(RecordFile& file);

}  // namespace tools
