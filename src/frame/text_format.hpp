// Text out: every fixed-width number of every output goes through here.
// Formats into a caller's buffer, so a hot loop allocates nothing.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvaro {

// The text std::to_chars gives for `value` in fixed notation with
// `decimals` decimals, byte for byte (the exact binary value rounded half to
// even), into [first, last). Values of the usual sizes take an integer path
// several times faster than the general one, which takes the rest.
std::to_chars_result fixed_chars(char* first, char* last, double value, int decimals);
// fixed_chars's integer path in two steps, for a writer that places the
// text itself: fixed_parts takes the value apart (false for a value the
// integer path does not take), put_fixed_parts writes its `length`
// characters so that they end at `end`.
struct FixedParts {
    bool negative = false;
    std::uint64_t scaled = 0;  // |value| * 10^decimals, rounded half to even
    int length = 0;            // of the text
};
bool fixed_parts(double value, int decimals, FixedParts& parts);
inline void put_fixed_parts(char* end, const FixedParts& parts, int decimals) {
    std::uint64_t scaled = parts.scaled;
    char* p = end;
    if (decimals > 0) {
        for (int i = 0; i < decimals; ++i) {
            *--p = static_cast<char>('0' + scaled % 10);
            scaled /= 10;
        }
        *--p = '.';
    }
    do {
        *--p = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    } while (scaled != 0);
    if (parts.negative) *--p = '-';
}

// Right-aligned integer in `width` columns; asterisks when it does not fit.
void append_int(std::string& out, long long value, int width);
std::string format_int(long long value, int width);

// Fixed-point real, `width` columns, `decimals` decimals, right-aligned; a
// leading zero is dropped when only that makes it fit; asterisks otherwise.
void append_fixed(std::string& out, double value, int width, int decimals);
std::string format_fixed(double value, int width, int decimals);

// A format designator: "f12.3" (real) or "i6" (integer), letter in either case.
struct EditDescriptor {
    char kind = 0;  // 'f', 'i', or 0 when the text is no designator
    int width = 0;
    int decimals = 0;
};
EditDescriptor parse_edit_descriptor(std::string_view text);
// Integer designators truncate toward zero.
void append_edit(std::string& out, const EditDescriptor& d, double value);

// A text right-aligned in `width` columns (an Aw field); a longer text keeps
// its first `width` characters.
void append_text(std::string& out, std::string_view text, int width);

// General form of `width` columns with `significant` digits (as G15.7).
std::string format_general(double value, int width, int significant);

}  // namespace kelvaro
