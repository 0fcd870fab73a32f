// Text out: every fixed-width number of every output goes through here.
// Formats into a caller's buffer, so a hot loop allocates nothing.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace kelvaro {

// The text std::to_chars gives for `value` in fixed notation with
// `decimals` decimals, byte for byte (the exact binary value rounded half to
// even), into [first, last). Values of the usual sizes take an integer path
// several times faster than the general one, which takes the rest.
std::to_chars_result fixed_chars(char* first, char* last, double value, int decimals);
// The same text for the values of the integer path, written so that it ends
// at `end` (with room for kFixedTextRoom characters before it); returns its
// first character, or nullptr for a value the integer path does not take.
inline constexpr int kFixedTextRoom = 40;
char* fixed_text_before(char* end, double value, int decimals);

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
