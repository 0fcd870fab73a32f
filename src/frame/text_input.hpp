// Text in: one line reader for every text input, one fixed-column field reader
// and one free-form number reader shared by every table reader.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro {

enum class LineStatus { ok, end, error };

// Reads lines from a stream: the line feed and a trailing carriage return are
// removed. `max_length` cuts a longer line (the rest of it is skipped). Can
// step back one line.
class LineReader {
public:
    explicit LineReader(std::FILE* stream, std::size_t max_length = std::string::npos)
        : stream_(stream), max_length_(max_length) {}

    LineStatus next(std::string& line);
    void step_back();  // the next call reads the last line again
    void rewind();
    int line_number() const { return line_number_; }  // of the line last read
    int status() const { return status_; }            // errno of the last failure

private:
    std::FILE* stream_;
    std::size_t max_length_;
    long last_length_ = 0;  // bytes the last line took from the stream
    int line_number_ = 0;
    int status_ = 0;
};

// Reads one line into `line` (see LineReader); no stepping back.
LineStatus read_text_line(std::FILE* stream, std::string& line, std::size_t max_length = std::string::npos);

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

// The next word of a free-form record from `pos` on (blanks, tabs and commas
// separate words); empty at the end of the line. Inline: table readers call
// it for every word of every line.
inline std::string_view next_free_word(std::string_view line, std::size_t& pos) {
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == ','; };
    while (pos < line.size() && separator(line[pos])) ++pos;
    std::size_t start = pos;
    while (pos < line.size() && !separator(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

// Reads the values of a free-form record. Returns the number of words read into `values` before the first
// that is not a number (or `count` when all were read).
int read_free_reals(std::string_view line, double* values, int count);
int read_free_ints(std::string_view line, long long* values, int count);

}  // namespace kelvaro
