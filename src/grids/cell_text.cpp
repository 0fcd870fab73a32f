#include "grids/cell_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace kelvaro {

namespace {

constexpr int kFastWidth = CellFormat::kFastWidth;

// The value truncated toward zero, as an 'i' designator writes it; false
// beyond the integers the formatter writes.
bool truncated_integer(double value, long long& integer) {
    const double t = std::trunc(value);
    if (!std::isfinite(t) || std::fabs(t) >= 9.2e18) return false;
    integer = static_cast<long long>(t);
    return true;
}

// Mends the field the formatter appended at `at`. A field of asterisks gets
// the shortest text of the value in full; it holds no integer the formatter
// writes, which append_cell writes itself.
void mend_field(std::string& out, std::size_t at, const EditDescriptor& d, double value, bool first_in_row) {
    if (at == out.size() || out[at] == ' ') return;
    if (out[at] == '*') {
        char text[64];
        const auto r = std::to_chars(text, text + sizeof text, d.kind == 'i' ? std::trunc(value) : value);
        out.resize(at);
        out.append(text, r.ptr);
    }
    if (!first_in_row) out.insert(at, 1, ' ');
}

// A right-aligned text of `len` characters in a field of `width`.
void append_aligned(std::string& out, const char* text, std::size_t len, std::size_t width, bool first_in_row) {
    if (len < width) {
        out.append(width - len, ' ');
    } else if (!first_in_row) {
        out.push_back(' ');
    }
    out.append(text, len);
}

}  // namespace

void append_cell(std::string& out, const EditDescriptor& d, double value, bool first_in_row) {
    const auto width = static_cast<std::size_t>(d.width);
    char text[64];
    if (d.kind == 'f' && std::isfinite(value)) {
        // The common case straight from std::to_chars: the same text as the
        // formatter's whenever it fits its field.
        const auto r = fixed_chars(text, text + sizeof text - 1, value, d.decimals);
        if (r.ec == std::errc()) {
            auto len = static_cast<std::size_t>(r.ptr - text);
            if (d.decimals == 0) text[len++] = '.';
            if (len <= width) {
                append_aligned(out, text, len, width, first_in_row);
                return;
            }
        }
    } else if (long long integer = 0; d.kind == 'i' && truncated_integer(value, integer)) {
        append_int_cell(out, d, integer, first_in_row);
        return;
    }
    const std::size_t at = out.size();
    append_edit(out, d, value);
    mend_field(out, at, d, value, first_in_row);
}

void append_int_cell(std::string& out, const EditDescriptor& d, long long value, bool first_in_row) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, value);
    append_aligned(out, text, static_cast<std::size_t>(r.ptr - text), static_cast<std::size_t>(d.width), first_in_row);
}

std::size_t cell_text_bound(const EditDescriptor& d) {
    // A field, or the full text of a value too wide for it, and a blank.
    return static_cast<std::size_t>(std::max(d.width, kFastWidth)) + 1;
}

CellFormat::CellFormat(const EditDescriptor& d)
    : d_(d), fast_fixed_(d.kind == 'f' && d.width <= kFastWidth && d.decimals >= 0) {
    if (fast_fixed_) {
        // A text is shorter than its field when its whole part has at most
        // `whole_digits` digits, one fewer than would fill the field, so
        // when the scaled integer is below 10^(decimals + whole_digits).
        const int tail = d.decimals > 0 ? 1 + d.decimals : 1;  // the point (alone for no decimals) and decimals
        for (int sign = 0; sign < 2; ++sign) {
            const int whole_digits = d.width - sign - tail - 1;
            const int digits = d.decimals + whole_digits;
            if (whole_digits < 1) {
                short_below_[sign] = 0;
            } else if (digits > 19) {
                short_below_[sign] = std::numeric_limits<std::uint64_t>::max();
            } else {
                short_below_[sign] = fixed_detail::kPowersOfTen[digits];
            }
        }
    }
    zero_known_ = d.width <= kFastWidth;
    std::string after;
    std::string first;
    for (int sign = 0; sign < 2; ++sign) {
        const double zero = sign == 0 ? 0.0 : -0.0;
        after.clear();
        first.clear();
        append_cell(after, d, zero, false);
        append_cell(first, d, zero, true);
        KnownText& known = zero_[sign];
        std::memset(known.text, ' ', sizeof known.text);
        // A row's first field differs only by the blank before a full one.
        if (after.size() >= sizeof known.text || first.size() > after.size() ||
            after.compare(after.size() - first.size(), first.size(), first) != 0) {
            zero_known_ = false;
            continue;
        }
        std::memcpy(known.text, after.data(), after.size());
        known.size = after.size();
        known.first_skip = after.size() - first.size();
    }
}

char* put_other_cell(char* out, const CellFormat& format, double value, bool first_in_row, std::string& scratch) {
    const EditDescriptor& d = format.d_;
    FixedParts parts;
    if (format.fast_fixed_ && fixed_parts(value, d.decimals, parts)) {
        // A text that fills its field, with the blank before it after
        // another field, likewise straight into the buffer.
        const auto width = static_cast<std::size_t>(d.width);
        const auto length = static_cast<std::size_t>(parts.length) + (d.decimals == 0 ? 1 : 0);
        if (length <= width) {
            const std::size_t field = length == width && !first_in_row ? width + 1 : width;
            return put_fixed_field(out, field, parts, d.decimals);
        }
    } else if (long long integer = 0; d.kind == 'i' && d.width <= kFastWidth && truncated_integer(value, integer)) {
        // The integer designator's common case, placed straight into the
        // buffer as the fixed-point one is.
        char text[24];
        const auto r = std::to_chars(text, text + sizeof text, integer);
        const auto length = static_cast<std::size_t>(r.ptr - text);
        const auto width = static_cast<std::size_t>(d.width);
        if (length <= width) {
            const std::size_t field = length == width && !first_in_row ? width + 1 : width;
            std::memset(out, ' ', kFastWidth + 1);
            std::memcpy(out + field - length, text, length);
            return out + field;
        }
    }
    scratch.clear();
    append_cell(scratch, d, value, first_in_row);
    std::memcpy(out, scratch.data(), scratch.size());
    return out + scratch.size();
}

double nodata_as_written(const EditDescriptor& d, double nodata) {
    return d.kind == 'i' ? std::trunc(nodata) : nodata;
}

}  // namespace kelvaro
