// Text in: one line reader for every text input, one fixed-column field reader
// and one free-form number reader shared by every table reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kelvaro {

enum class LineStatus { ok, end, error };

// Reads lines from a stream: the line feed and a trailing carriage return are
// removed. `max_length` cuts a longer line (the rest of it is skipped).
class LineReader {
public:
    explicit LineReader(std::FILE* stream, std::size_t max_length = std::string::npos)
        : stream_(stream), max_length_(max_length) {}

    LineStatus next(std::string& line);
    void rewind();
    int line_number() const { return line_number_; }  // of the line last read
    int status() const { return status_; }            // errno of the last failure

private:
    std::FILE* stream_;
    std::size_t max_length_;
    int line_number_ = 0;
    int status_ = 0;
};

// The status number a failed read reports in its "ERROR iostat:" line.
inline constexpr int kFormatErrorStatus = 5010;
// The status a read reports when the file ends before what it needs.
inline constexpr int kEndOfFileStatus = -1;

// Fixed-column fields (column is 1-based). Blanks inside the field are
// ignored, a blank field is 0, a line shorter than the field reads the missing
// part as blank. Anything else than a number is a failure (false).
bool read_int_field(std::string_view line, int column, int width, long long& value);
// A real field without a decimal point or exponent has `implied_decimals`
// implied decimals; an exponent may be written with E or D.
bool read_real_field(std::string_view line, int column, int width, int implied_decimals, double& value);

// Free-form numbers: one word (sign, digits, optional point and digits,
// optional exponent with e, E, d or D). The whole word must be the number,
// and a number too large for a double is none.
bool parse_free_real(std::string_view word, double& value);
// The same, but a magnitude beyond a double reads as an infinity of its
// sign: for readers that refuse it themselves where they can tell the place.
bool parse_free_real_unbounded(std::string_view word, double& value);
bool parse_free_int(std::string_view word, long long& value);

// The powers of ten a short decimal divides by, each an exact double.
inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                               1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// The quick way through the free-form readers for the short numbers nearly
// every table holds. Each reads the number at `p` and returns where it ends,
// or nullptr when the text there is not such a number, which the full
// reader then decides on; what follows the number is the caller's to check.
//
// A short decimal: an optional sign, then at most 19 digits with at most one
// point among them, the digits' integer at most 2^53. That integer and the
// power of ten of its decimals are exact doubles, so one division rounds to
// the double nearest the decimal, as the full reader does.
inline const char* scan_short_decimal(const char* p, const char* end, double& value) {
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    const char* q = p;
    std::uint64_t mantissa = 0;
    while (q < end && static_cast<unsigned char>(*q - '0') <= 9) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
    }
    const std::uint64_t whole = mantissa;
    const std::size_t whole_digits = static_cast<std::size_t>(q - p);
    std::size_t decimals = 0;
    unsigned fraction_digits = 0;  // their bits ored: 0 when all are 0
    if (q < end && *q == '.') {
        const char* f = ++q;
        while (q < end && static_cast<unsigned char>(*q - '0') <= 9) {
            const unsigned d = static_cast<unsigned>(*q++ - '0');
            mantissa = mantissa * 10 + d;
            fraction_digits |= d;
        }
        decimals = static_cast<std::size_t>(q - f);
    }
    // Past 19 digits the mantissa may have wrapped: it is not used then.
    const std::size_t digits = whole_digits + decimals;
    if (digits == 0 || digits > 19 || mantissa > (std::uint64_t{1} << 53)) return nullptr;
    // Without a fraction the decimal is its whole part, which the division
    // would give as well.
    const double v = fraction_digits == 0 ? static_cast<double>(whole)
                                          : static_cast<double>(mantissa) / kExactPowersOfTen[decimals];
    value = negative ? -v : v;
    return q;
}

// A short integer: an optional sign and 1 to 18 digits, which a long long
// always holds.
inline const char* scan_short_int(const char* p, const char* end, long long& value) {
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    const char* q = p;
    std::uint64_t v = 0;
    while (q < end && static_cast<unsigned char>(*q - '0') <= 9) v = v * 10 + static_cast<unsigned>(*q++ - '0');
    if (q == p || q - p > 18) return nullptr;
    value = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    return q;
}

// Blanks, tabs and commas separate the words of a free-form record.
inline bool free_word_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

// The next word of a free-form record from `pos` on; empty at the end of the
// line. Inline: table readers call it for every word of every line.
inline std::string_view next_free_word(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && free_word_separator(line[pos])) ++pos;
    std::size_t start = pos;
    while (pos < line.size() && !free_word_separator(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

// Reads the values of a free-form record. Returns the number of words read into `values` before the first
// that is not a number (or `count` when all were read).
int read_free_reals(std::string_view line, double* values, int count);
int read_free_ints(std::string_view line, long long* values, int count);

}  // namespace kelvaro
