// The text of one cell value in an ESRI ASCII grid file. The designator's
// field as the formatter writes it, with two mends so that every reader
// finds the same cells: a field that fills its width gets a blank before it
// (unless it starts the row), and a value too wide for its field is written
// in full, as the shortest text that reads back to it, instead of asterisks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "frame/text_format.hpp"

namespace kelvaro {

// `d` is a designator of kind 'f' or 'i'; 'i' truncates toward zero.
void append_cell(std::string& out, const EditDescriptor& d, double value, bool first_in_row);
// The most characters put_cell writes for one value by `d`.
std::size_t cell_text_bound(const EditDescriptor& d);
// An integer cell by an 'i' designator.
void append_int_cell(std::string& out, const EditDescriptor& d, long long value, bool first_in_row);

// The nodata a header gives for cells written by `d`: as the cells carry it,
// truncated toward zero for 'i'.
double nodata_as_written(const EditDescriptor& d, double nodata);

// A designator as put_cell takes it: what every cell of a grid shares is
// found once, before the first cell, such as the texts of zero, which most
// cells of many grids hold.
class CellFormat {
public:
    explicit CellFormat(const EditDescriptor& d);
    const EditDescriptor& designator() const { return d_; }

    // Fields up to this wide are written without the formatter; no full
    // text of a double is longer.
    static constexpr int kFastWidth = 32;

private:
    friend char* put_cell(char* out, const CellFormat& format, double value, bool first_in_row, std::string& scratch);
    friend char* put_other_cell(char* out, const CellFormat& format, double value, bool first_in_row,
                                std::string& scratch);

    // A cell's text known beforehand: as it stands after another cell, and
    // `first_skip` characters shorter at a row's start; blanks fill the rest.
    struct KnownText {
        char text[kFastWidth + 2];
        std::size_t size = 0;
        std::size_t first_skip = 0;
    };

    EditDescriptor d_;
    bool fast_fixed_ = false;  // an 'f' field of at most kFastWidth
    // The scaled integers (FixedParts::scaled) below these, of a positive
    // and of a negative value, have a text shorter than the field, found
    // without counting their digits.
    std::uint64_t short_below_[2] = {0, 0};
    bool zero_known_ = false;
    KnownText zero_[2];  // of 0 and -0
};

// A fixed-point text right-aligned in a field of `field` characters at
// `out`, which has room for the widest fast field and a blank: blanks
// first, then the text over them (a lone point for no decimals).
inline char* put_fixed_field(char* out, std::size_t field, const FixedParts& parts, int decimals) {
    std::memset(out, ' ', CellFormat::kFastWidth + 1);
    char* end = out + field;
    if (decimals == 0) *--end = '.';
    put_fixed_parts(end, parts, decimals);
    return out + field;
}

// The cells put_cell does not settle inline.
char* put_other_cell(char* out, const CellFormat& format, double value, bool first_in_row, std::string& scratch);

// append_cell into a buffer with room for cell_text_bound(d) characters;
// returns the end of the text. `scratch` is the caller's, kept from cell to
// cell, for the rare values that take the formatter's way. Inline, so that a
// grid's loop over its cells makes no call for the usual ones.
inline char* put_cell(char* out, const CellFormat& format, double value, bool first_in_row, std::string& scratch) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if ((bits << 1) == 0 && format.zero_known_) {
        const CellFormat::KnownText& zero = format.zero_[bits >> 63];
        const std::size_t skip = first_in_row ? zero.first_skip : 0;
        std::memcpy(out, zero.text + skip, CellFormat::kFastWidth + 1);
        return out + (zero.size - skip);
    }
    FixedParts parts;
    if (format.fast_fixed_ && exact_scaled(value, format.d_.decimals, parts.negative, parts.scaled) &&
        parts.scaled < format.short_below_[parts.negative ? 1 : 0]) {
        // append_cell's common case, a text shorter than its field, placed
        // straight into the buffer, which has room for a field and a blank:
        // blanks first, then the text right-aligned over them.
        return put_fixed_field(out, static_cast<std::size_t>(format.d_.width), parts, format.d_.decimals);
    }
    return put_other_cell(out, format, value, first_in_row, scratch);
}

}  // namespace kelvaro
