// The lines the hydrological result files share: the commented header lines
// of the legend files and the CSV tables, and the dates of a table line.
#pragma once

#include <string>
#include <string_view>

#include "frame/calendar.hpp"

namespace kelvaro {

// Every value of the hydrological result files: 14 columns, 2 decimals.
inline constexpr const char* kResultValueFormat = "f14.2";
inline constexpr int kResultValueWidth = 14;
inline constexpr int kResultValueDecimals = 2;

// "* ", then name, unit and description right-aligned in 20, 15 and 50 columns.
std::string legend_row(std::string_view name, std::string_view unit, std::string_view description);

// The head of a header line ("* Number of gridcells : ") followed by a whole
// number in 19 columns, or by a real in 19 columns with 4 decimals, and a tail.
std::string count_line(std::string_view head, long long count, std::string_view tail);
std::string hectares_line(std::string_view head, double hectares, std::string_view tail);

// "yyyy-mm-dd" and "hh:mm:ss" of a date record, from the integer parts of its fields.
std::string date_column(const DateRecord& date);
std::string time_column(const DateRecord& date);

// ",value" in the result value format.
void append_result_value(std::string& line, double value);

}  // namespace kelvaro
