// The text of one cell value in an ESRI ASCII grid file. The designator's
// field as the formatter writes it, with two mends so that every reader
// finds the same cells: a field that fills its width gets a blank before it
// (unless it starts the row), and a value too wide for its field is written
// in full, as the shortest text that reads back to it, instead of asterisks.
#pragma once

#include <cstddef>
#include <string>

#include "frame/text_format.hpp"

namespace kelvaro {

// `d` is a designator of kind 'f' or 'i'; 'i' truncates toward zero.
void append_cell(std::string& out, const EditDescriptor& d, double value, bool first_in_row);
// The most characters put_cell writes for one value by `d`.
std::size_t cell_text_bound(const EditDescriptor& d);
// append_cell into a buffer with room for cell_text_bound(d) characters;
// returns the end of the text. `scratch` is the caller's, kept from cell to
// cell, for the rare values that take the formatter's way.
char* put_cell(char* out, const EditDescriptor& d, double value, bool first_in_row, std::string& scratch);
// An integer cell by an 'i' designator.
void append_int_cell(std::string& out, const EditDescriptor& d, long long value, bool first_in_row);

// The nodata a header gives for cells written by `d`: as the cells carry it,
// truncated toward zero for 'i'.
double nodata_as_written(const EditDescriptor& d, double nodata);

}  // namespace kelvaro
