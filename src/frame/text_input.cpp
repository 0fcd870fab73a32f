#include "frame/text_input.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame/files.hpp"

namespace kelvaro {

LineStatus LineReader::next(std::string& line) {
    line.clear();
    status_ = 0;
    if (stream_ == nullptr) {
        status_ = EBADF;
        return LineStatus::error;
    }
    int c;
    long consumed = 0;
    // The readers of a run are single-threaded: no lock per character.
    while ((c = getc_unlocked(stream_)) != EOF) {
        ++consumed;
        if (c == '\n') break;
        if (line.size() < max_length_) line.push_back(static_cast<char>(c));
    }
    if (c == EOF && std::ferror(stream_)) {
        status_ = failed_io_status();
        std::clearerr(stream_);
        return LineStatus::error;
    }
    if (consumed == 0) return LineStatus::end;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++line_number_;
    return LineStatus::ok;
}

void LineReader::rewind() {
    std::rewind(stream_);
    line_number_ = 0;
}

bool parse_free_real_unbounded(std::string_view word, double& value) {
    if (word.empty() || word.size() > 120) return false;
    const char* const end = word.data() + word.size();
    double quick = 0;
    if (scan_short_decimal(word.data(), end, quick) == end) {
        value = quick;
        return true;
    }
    // Checked in place first: a word without a D exponent or a leading '+'
    // is already what std::from_chars takes, and needs no copy.
    std::size_t i = 0;
    const auto skip_digits = [&] {
        const std::size_t from = i;
        while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i;
        return i - from;
    };
    if (word[i] == '+' || word[i] == '-') ++i;
    std::size_t digits = skip_digits();
    if (i < word.size() && word[i] == '.') {
        ++i;
        digits += skip_digits();
    }
    if (digits == 0) return false;
    bool d_exponent = false;
    if (i < word.size()) {
        const char e = word[i];
        if (e != 'e' && e != 'E' && e != 'd' && e != 'D') return false;
        d_exponent = e == 'd' || e == 'D';
        ++i;
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
        if (skip_digits() == 0 || i != word.size()) return false;
    }
    const char* first = word.data() + (word[0] == '+' ? 1 : 0);
    const char* last = word.data() + word.size();
    double v = 0;
    if (!d_exponent) {
        const auto r = std::from_chars(first, last, v);
        if (r.ec != std::errc::result_out_of_range) {
            if (r.ec != std::errc() || r.ptr != last) return false;
            value = v;
            return true;
        }
    }
    // A D exponent becomes an E, and std::strtod (which wants the text ended
    // by a NUL) takes what is out of std::from_chars's range.
    char buf[128];
    const std::size_t n = static_cast<std::size_t>(last - first);
    std::memcpy(buf, first, n);
    for (std::size_t k = 0; k < n; ++k) {
        if (buf[k] == 'd' || buf[k] == 'D') buf[k] = 'e';
    }
    buf[n] = '\0';
    const auto r = std::from_chars(buf, buf + n, v);
    if (r.ec == std::errc::result_out_of_range) {
        v = std::strtod(buf, nullptr);
    } else if (r.ec != std::errc() || r.ptr != buf + n) {
        return false;
    }
    value = v;
    return true;
}

bool parse_free_real(std::string_view word, double& value) {
    // A magnitude beyond a double would go on as an infinity into every sum
    // and grid it reaches.
    double v = 0;
    if (!parse_free_real_unbounded(word, v) || !std::isfinite(v)) return false;
    value = v;
    return true;
}

bool parse_free_int(std::string_view word, long long& value) {
    if (word.empty()) return false;
    const char* const end = word.data() + word.size();
    long long quick = 0;
    if (scan_short_int(word.data(), end, quick) == end) {
        value = quick;
        return true;
    }
    std::size_t i = word[0] == '+' ? 1 : 0;
    if (i == word.size() || (i == 1 && word[1] == '-')) return false;
    long long v = 0;
    auto r = std::from_chars(word.data() + i, word.data() + word.size(), v);
    if (r.ec != std::errc() || r.ptr != word.data() + word.size()) return false;
    value = v;
    return true;
}

namespace {

// The blanks a fixed-column field may hold around and within its number.
bool field_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A field's number as it is meant: a number written without a point or an
// exponent has `implied_decimals` decimals.
double with_implied_decimals(double v, std::string_view text, int implied_decimals) {
    if (implied_decimals <= 0 || text.find_first_of(".eEdD") != std::string_view::npos) return v;
    return v / std::pow(10.0, implied_decimals);
}

// A field that holds one short number between blanks (see
// scan_short_decimal), read in place: the number's text, empty for any other
// field, which is then squeezed and read in full.
template <typename T>
std::string_view short_field(std::string_view line, int column, int width,
                             const char* (*scan)(const char*, const char*, T&), T& value) {
    if (column < 1 || width < 0 || static_cast<std::size_t>(column - 1) >= line.size()) return {};
    const std::size_t first = static_cast<std::size_t>(column - 1);
    const char* p = line.data() + first;
    const char* const end = line.data() + std::min(line.size(), first + static_cast<std::size_t>(width));
    while (p < end && field_blank(*p)) ++p;
    const char* const start = p;
    T v{};
    p = scan(p, end, v);
    if (p == nullptr) return {};
    const std::string_view number(start, static_cast<std::size_t>(p - start));
    while (p < end && field_blank(*p)) ++p;
    if (p != end) return {};
    value = v;
    return number;
}

// Any other field: its blanks squeezed out and the rest read by `parse`; a
// blank field reads as 0, a field too long for `Capacity` as none.
template <std::size_t Capacity, typename T, typename Parse>
bool read_squeezed_field(std::string_view line, int column, int width, T& value, Parse parse) {
    if (column < 1 || width < 0) return false;
    char buf[Capacity];
    std::size_t n = 0;
    const std::size_t first = static_cast<std::size_t>(column - 1);
    for (std::size_t k = first; k < first + static_cast<std::size_t>(width) && k < line.size(); ++k) {
        if (field_blank(line[k])) continue;
        if (n + 1 >= Capacity) return false;
        buf[n++] = line[k];
    }
    if (n == 0) {
        value = 0;
        return true;
    }
    return parse(std::string_view(buf, n), value);
}

}  // namespace

bool read_int_field(std::string_view line, int column, int width, long long& value) {
    if (!short_field(line, column, width, scan_short_int, value).empty()) return true;
    return read_squeezed_field<64>(line, column, width, value, parse_free_int);
}

bool read_real_field(std::string_view line, int column, int width, int implied_decimals, double& value) {
    double quick = 0;
    const std::string_view number = short_field(line, column, width, scan_short_decimal, quick);
    if (!number.empty()) {
        value = with_implied_decimals(quick, number, implied_decimals);
        return true;
    }
    return read_squeezed_field<128>(line, column, width, value, [&](std::string_view text, double& to) {
        double v = 0;
        if (!parse_free_real(text, v)) return false;
        to = with_implied_decimals(v, text, implied_decimals);
        return true;
    });
}

namespace {

template <typename T, typename Parse>
int read_free_values(std::string_view line, T* values, int count, Parse parse) {
    std::size_t pos = 0;
    int got = 0;
    while (got < count) {
        std::string_view word = next_free_word(line, pos);
        if (word.empty() || !parse(word, values[got])) break;
        ++got;
    }
    return got;
}

}  // namespace

int read_free_reals(std::string_view line, double* values, int count) {
    return read_free_values(line, values, count, parse_free_real);
}

int read_free_ints(std::string_view line, long long* values, int count) {
    return read_free_values(line, values, count, parse_free_int);
}

}  // namespace kelvaro
