// Free-format reading of text input as a Fortran list-directed READ does it:
// every read statement starts on a new line, takes its values from as many
// lines as it needs (values separated by blanks, tabs or commas; "r*c" repeats
// c r times) and skips the rest of its last line.
#pragma once

#include <cstdint>
#include <istream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tools {

class ListReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ListReader {
public:
    explicit ListReader(std::istream& in) : in_(in) {}

    // Starts the next read statement: the rest of the current line is skipped.
    void start_read();
    // Items of the current read statement; throw ListReadError at the end of
    // the file or on a value of the wrong kind.
    std::string read_text(std::size_t max_length);
    std::int32_t read_int();
    float read_real();
    void read_reals(std::span<float> values);

    long line_number() const { return line_number_; }

private:
    std::string_view next_token();

    std::istream& in_;
    std::string line_;
    std::size_t pos_ = 0;
    bool line_open_ = false;
    long line_number_ = 0;
    // A pending "r*c": the value and how many times it remains.
    std::string repeat_value_;
    std::int64_t repeat_left_ = 0;
};

// The number conversions of the reader, exposed for tests.
bool parse_int(std::string_view token, std::int32_t& value);
bool parse_real(std::string_view token, float& value);

}  // namespace tools
