/*
 * Splits text input into tokens and converts them in the manner of a list-directed read.
 * next_token walks the open line past blanks, tabs, commas and carriage returns, reads further
 * lines as needed and counts them, and replays "r*c" repeats from a held copy. read_text, read_int
 * and read_real each take one token, and read_int and read_real throw ListReadError on a malformed
 * value. next_token throws it at end of file. start_read must begin every read statement: it drops
 * the rest of the open line and any repeat left over.
 */
#include "asc_to_idf/list_directed.hpp"

#include <charconv>
#include <system_error>

namespace tools {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

}  // namespace

bool parse_int(std::string_view token, std::int32_t& value) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    // One leading plus is dropped because from_chars refuses it, while a second ("++5") still
    // fails.
    if (token.empty() || token.front() == '+') return false;
    // The whole token must convert: "12a" stops before the 'a' and fails, and an out-of-range
    // value fails through its error code.
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    return ec == std::errc() && end == token.data() + token.size();
}

bool parse_real(std::string_view token, float& value) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty() || token.front() == '+') return false;
    // Fortran's D exponent letter reads as E.
    char buffer[128];
    // A token of 128 characters or more is refused rather than copied past the buffer.
    if (token.size() >= sizeof buffer) return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        buffer[i] = (c == 'd' || c == 'D') ? 'e' : c;
    }
    // Fortran reads an exponent sign without a letter ("1.5+3") too.
    std::string_view text(buffer, token.size());
    std::string with_letter;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char prev = text[i - 1];
        // Only the first sign after a digit or point gets the letter: "1.5+3" becomes "1.5e+3".
        // The sign of "-2" sits at index 0 and is never checked, and "1e-3" is kept because its
        // sign follows 'e'.
        if ((text[i] == '+' || text[i] == '-') && prev != 'e' && prev != 'E' &&
            ((prev >= '0' && prev <= '9') || prev == '.')) {
            with_letter = std::string(text.substr(0, i)) + "e" + std::string(text.substr(i));
            text = with_letter;
            break;
        }
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

void ListReader::start_read() {
    line_open_ = false;
    repeat_left_ = 0;
}

std::string_view ListReader::next_token() {
    if (repeat_left_ > 0) {
        --repeat_left_;
        return repeat_value_;
    }
    for (;;) {
        if (!line_open_) {
            if (!std::getline(in_, line_)) throw ListReadError("end of file");
            ++line_number_;
            pos_ = 0;
            line_open_ = true;
        }
        while (pos_ < line_.size() && is_separator(line_[pos_])) ++pos_;
        // A blank line does not end the statement; the token comes from the next line.
        if (pos_ >= line_.size()) {
            line_open_ = false;
            continue;
        }
        const std::size_t start = pos_;
        while (pos_ < line_.size() && !is_separator(line_[pos_])) ++pos_;
        std::string_view token(line_.data() + start, pos_ - start);
        // A token starting with '*', or whose count is no positive integer, is returned whole and
        // fails as a number later.
        if (const auto star = token.find('*'); star != std::string_view::npos && star > 0) {
            std::int32_t count = 0;
            if (parse_int(token.substr(0, star), count) && count > 0) {
                // The value is copied because line_ is overwritten by the next line read; "3*0.5"
                // yields "0.5" now and on two more calls.
                repeat_value_ = std::string(token.substr(star + 1));
                if (repeat_value_.empty()) throw ListReadError("null values are not supported");
                repeat_left_ = count - 1;
                return repeat_value_;
            }
        }
        return token;
    }
}

std::string ListReader::read_text(std::size_t max_length) {
    std::string text(next_token());
    // Quotes are removed only when the same mark opens and closes the token.
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    if (text.size() > max_length) text.resize(max_length);
    return text;
}

std::int32_t ListReader::read_int() {
    const std::string_view token = next_token();
    std::int32_t value = 0;
    if (!parse_int(token, value))
        throw ListReadError("\"" + std::string(token) + "\" is not an integer");
    return value;
}

float ListReader::read_real() {
    const std::string_view token = next_token();
    float value = 0;
    if (!parse_real(token, value)) throw ListReadError("\"" + std::string(token) + "\" is not a real");
    return value;
}

void ListReader::read_reals(std::span<float> values) {
    for (float& v : values) v = read_real();
}

}  // namespace tools
