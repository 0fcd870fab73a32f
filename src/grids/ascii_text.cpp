#include "grids/ascii_text.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/part_failures.hpp"
#include "frame/text_input.hpp"
#include "frame/worker_team.hpp"

namespace kelvaro {

namespace {

std::array<unsigned char, 256> make_kinds() {
    std::array<unsigned char, 256> k{};
    k[static_cast<unsigned char>(' ')] = 1;
    k[static_cast<unsigned char>('\t')] = 1;
    k[static_cast<unsigned char>(',')] = 1;
    k[static_cast<unsigned char>('\r')] = 1;
    k[static_cast<unsigned char>('\n')] = 2;
    return k;
}

}  // namespace

const std::array<unsigned char, 256> TextScanner::kKinds = make_kinds();

TextScanner::TextScanner(Frame& frame, std::FILE* stream, std::string_view file_name, std::vector<char>& buffer,
                         std::size_t piece)
    : frame_(frame), stream_(stream), name_(file_name), buffer_(buffer) {
    if (buffer_.size() < piece) buffer_.resize(piece);
    data_ = buffer_.data();
    struct stat st {};
    if (fstat(fileno(stream_), &st) == 0) size_ = static_cast<std::int64_t>(st.st_size);
    seek(0);
}

void TextScanner::seek(std::int64_t offset) {
    errno = 0;
    if (fseeko(stream_, static_cast<off_t>(offset), SEEK_SET) != 0) {
        stop_read_error(frame_, name_, failed_io_status());
    }
    base_ = offset;
    pos_ = end_ = 0;
    eof_ = false;
    mid_line_ = false;
}

void TextScanner::stop_unreadable() const { stop_read_error(frame_, name_, kFormatErrorStatus); }

void TextScanner::stop_at_end() const { stop_read_error(frame_, name_, kEndOfFileStatus); }

void TextScanner::require_cells(const GridHeader& h) const {
    // Each cell needs a character and a separator but the last.
    const std::int64_t bytes = size_ - offset();
    if (raster_cells(h) > (bytes > 0 ? (bytes + 1) / 2 : 0)) stop_at_end();
}

bool TextScanner::fill() {
    if (eof_) return false;
    if (pos_ > 0) {
        std::memmove(data_, data_ + pos_, end_ - pos_);
        base_ += static_cast<std::int64_t>(pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    // A word as long as a whole piece is no number of any grid.
    if (end_ == buffer_.size()) stop_read_error(frame_, name_, kFormatErrorStatus);
    errno = 0;
    const std::size_t got = std::fread(data_ + end_, 1, buffer_.size() - end_, stream_);
    if (got == 0) {
        if (std::ferror(stream_)) stop_read_error(frame_, name_, failed_io_status());
        eof_ = true;
        return false;
    }
    end_ += got;
    return true;
}

void TextScanner::new_record() {
    if (!mid_line_) return;
    for (;;) {
        const void* nl = std::memchr(data_ + pos_, '\n', end_ - pos_);
        if (nl != nullptr) {
            pos_ = static_cast<std::size_t>(static_cast<const char*>(nl) - data_) + 1;
            break;
        }
        pos_ = end_;
        if (!fill()) break;
    }
    mid_line_ = false;
}

bool TextScanner::next_word(std::string_view& w, bool take) {
    for (;;) {
        while (pos_ < end_) {
            const int k = kind(data_[pos_]);
            if (k == 0) break;
            if (k == 2) mid_line_ = false;
            ++pos_;
        }
        if (pos_ == end_) {
            if (!fill()) return false;
            continue;
        }
        std::size_t q = pos_;
        while (q < end_ && kind(data_[q]) == 0) ++q;
        if (q == end_ && !eof_) {
            // The word may go on in the next piece; fill() moves it to the
            // front of the buffer even when the file has ended.
            const std::size_t length = q - pos_;
            if (fill()) continue;
            q = pos_ + length;
        }
        w = std::string_view(data_ + pos_, q - pos_);
        if (take) {
            pos_ = q;
            mid_line_ = true;
        }
        return true;
    }
}

bool parse_cell_real(std::string_view word, double& value) {
    // Most cells are plain decimals, which the quick way or std::from_chars
    // takes whole; a leading '+', D exponents and magnitudes beyond a double
    // go the free-form way, the last as infinities, which the layer readers
    // refuse naming the cell.
    const char* first = word.data();
    const char* last = first + word.size();
    if (TextScanner::plain_cell(first, last, value) == last) return true;
    return parse_free_real_unbounded(word, value);
}

bool parse_cell_int(std::string_view word, std::int32_t& value) {
    long long v = 0;
    if (!parse_free_int(word, v) || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

namespace {

enum class Label { ncols, nrows, xll, yll, cellsize, nodata, xll_centre, yll_centre, dx, dy, other };

Label label_of(std::string_view word) {
    char lower[16];
    if (word.size() >= sizeof lower) return Label::other;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view l(lower, word.size());
    if (l == "ncols") return Label::ncols;
    if (l == "nrows") return Label::nrows;
    if (l == "xllcorner") return Label::xll;
    if (l == "yllcorner") return Label::yll;
    if (l == "xllcenter") return Label::xll_centre;
    if (l == "yllcenter") return Label::yll_centre;
    if (l == "cellsize") return Label::cellsize;
    if (l == "dx") return Label::dx;
    if (l == "dy") return Label::dy;
    if (l == "nodata_value") return Label::nodata;
    return Label::other;
}

bool starts_like_number(std::string_view word) {
    const char c = word.front();
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

bool scan_ascii_header(Frame& frame, TextScanner& scanner, GridHeader& header) {
    const std::string_view name = scanner.file_name();
    auto malformed = [&] { stop_read_error(frame, name, kFormatErrorStatus); };
    GridHeader h = header;
    bool given[6] = {};
    bool x_centre = false;
    bool y_centre = false;
    double dx = 0.0;
    double dy = 0.0;
    bool has_dx = false;
    bool has_dy = false;
    // Six lines, seven when dx and dy stand for the cell size; the header
    // ends early at a line that starts with a number once the geometry is
    // complete (no nodata line).
    auto geometry_given = [&] { return given[0] && given[1] && given[2] && given[3] && (given[4] || (has_dx && has_dy)); };
    for (int line = 0; !(geometry_given() && given[5]); ++line) {
        if (line == 7) malformed();
        scanner.new_record();
        std::string_view word;
        if (!scanner.peek(word)) {
            if (geometry_given()) break;
            header = h;
            return false;
        }
        if (starts_like_number(word)) {
            if (geometry_given()) break;
            malformed();
        }
        scanner.word(word);
        Label label = label_of(word);
        if (label == Label::other) {
            if (line >= 6) malformed();
            label = static_cast<Label>(line);
        }
        std::string_view number;
        if (!scanner.word(number)) {
            header = h;
            return false;
        }
        double real = 0.0;
        if (label == Label::ncols || label == Label::nrows) {
            std::int32_t count = 0;
            if (!parse_cell_int(number, count) || count < 0) malformed();
            (label == Label::ncols ? h.ncols : h.nrows) = count;
        } else if (!parse_free_real(number, real)) {
            malformed();
        }
        switch (label) {
            case Label::ncols: given[0] = true; break;
            case Label::nrows: given[1] = true; break;
            case Label::xll_centre: x_centre = true; [[fallthrough]];
            case Label::xll: h.xllcorner = real; given[2] = true; break;
            case Label::yll_centre: y_centre = true; [[fallthrough]];
            case Label::yll: h.yllcorner = real; given[3] = true; break;
            case Label::cellsize: h.cellsize = real; given[4] = true; break;
            case Label::dx: dx = real; has_dx = true; break;
            case Label::dy: dy = real; has_dy = true; break;
            case Label::nodata: h.nodata = real; given[5] = true; break;
            case Label::other: break;
        }
    }
    if (has_dx || has_dy) {
        // Cells that are not square have no place in a grid of one cell size.
        if (!has_dx || !has_dy || !(dx == dy)) {
            stop_with_lines(frame, "ERROR while reading file: " + std::string(name), "ERROR dx and dy should be equal");
        }
        h.cellsize = dx;
        given[4] = true;
    }
    if (!given[5]) h.nodata = std::numeric_limits<double>::quiet_NaN();
    // The centre of the lower-left cell lies half a cell from its corner.
    if (x_centre) h.xllcorner -= 0.5 * h.cellsize;
    if (y_centre) h.yllcorner -= 0.5 * h.cellsize;
    header = h;
    return true;
}

void scan_whole_ascii_header(Frame& frame, TextScanner& scanner, GridHeader& header) {
    if (!scan_ascii_header(frame, scanner, header)) stop_read_error(frame, scanner.file_name(), kEndOfFileStatus);
    scanner.new_record();
}

namespace {

// Beyond this many bytes of text per cell the rows are no layout of a
// writer's: the file is left to the scan, which reads it a piece at a time.
constexpr std::int64_t kMostTextPerCell = 64;
// A longer word is left to the scan, which knows what its piece can hold.
constexpr std::ptrdiff_t kLongestWord = 4096;

// A cell read where it stands (TextScanner::plain_cell), or nullptr for a
// word to be read whole; integers are always read whole.
const char* plain_cell(const char* p, const char* e, double& v) { return TextScanner::plain_cell(p, e, v); }
const char* plain_cell(const char*, const char*, std::int32_t&) { return nullptr; }
bool parse_cell(std::string_view word, double& v) { return parse_cell_real(word, v); }
bool parse_cell(std::string_view word, std::int32_t& v) { return parse_cell_int(word, v); }

// The rows below `nrows` whose lines start in [from, to) of `text`, the
// first of them row `row`; false at a line that holds fewer than `ncols`
// words, a word that is not read as the scan would read it, or, with
// `whole_lines`, more than `ncols` words.
template <class T>
bool parse_rows(const char* text, std::size_t from, std::size_t to, std::size_t end, std::int64_t row,
                std::int64_t nrows, std::int64_t ncols, T* cells, bool whole_lines) {
    const char* p = text + from;
    const char* const last_start = text + to;
    const char* const e = text + end;
    for (; p < last_start && row < nrows; ++row) {
        T* out = cells + row * ncols;
        for (std::int64_t c = 0; c < ncols; ++c) {
            while (p < e && TextScanner::kind(*p) == 1) ++p;
            if (p == e || TextScanner::kind(*p) == 2) return false;
            T v;
            if (const char* q = plain_cell(p, e, v); q != nullptr) {
                if (q - p > kLongestWord) return false;
                p = q;
            } else {
                const char* w = p;
                while (w < e && TextScanner::kind(*w) == 0) ++w;
                if (w - p > kLongestWord || !parse_cell(std::string_view(p, static_cast<std::size_t>(w - p)), v)) {
                    return false;
                }
                p = w;
            }
            out[c] = v;
        }
        if (whole_lines) {
            while (p < e && TextScanner::kind(*p) == 1) ++p;
            if (p < e && TextScanner::kind(*p) != 2) return false;
        }
        // The rest of the line is dropped, as the scan drops it.
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(e - p));
        p = nl != nullptr ? static_cast<const char*>(nl) + 1 : e;
    }
    return true;
}

// The buffer with room for `n` values at least; what it held is not kept.
template <class T>
T* room_for(std::unique_ptr<T[]>& buffer, std::size_t& room, std::size_t n) {
    if (room < n) {
        buffer.reset();
        buffer = std::make_unique_for_overwrite<T[]>(n);
        room = n;
    }
    return buffer.get();
}

// The line feeds in [p, e). The library's memchr passes over a row's text
// several times faster than a count byte by byte.
std::int64_t line_feeds_in(const char* p, const char* e) {
    std::int64_t n = 0;
    for (const void* nl; (nl = std::memchr(p, '\n', static_cast<std::size_t>(e - p))) != nullptr; ++n) {
        p = static_cast<const char*>(nl) + 1;
    }
    return n;
}

}  // namespace

template <class T>
bool read_ascii_array_in_parts(int fd, std::int64_t offset, std::int64_t file_size, const GridHeader& h,
                               WorkerTeam& team, std::size_t threads, std::size_t count, AsciiRowBuffers& buffers,
                               T* out, bool whole_lines) {
    const std::int64_t ncols = h.ncols;
    const std::int64_t nrows = h.nrows;
    const std::int64_t bytes = file_size - offset;
    if (ncols <= 0 || nrows <= 0 || bytes <= 0) return false;
    const std::int64_t cells = ncols * nrows;
    if ((bytes - 4096) / kMostTextPerCell > cells) return false;
    const auto size = static_cast<std::size_t>(bytes);
    char* text = room_for(buffers.text, buffers.text_room, size);

    // Parts of the text's bytes; a part takes the lines that start in it.
    // Its failure is not told: the scan on one thread tells it.
    const auto start_of = [&](std::size_t part) { return size / count * part + std::min(part, size % count); };
    std::vector<std::int64_t> line_feeds(count, 0);
    PartFailures failures(count);
    for_each_part(&team, threads, static_cast<int>(count), [&](int k) {
        const auto part = static_cast<std::size_t>(k);
        const std::size_t from = start_of(part);
        const std::size_t to = start_of(part + 1);
        int status = 0;
        if (read_bytes_at(fd, offset + static_cast<std::int64_t>(from), text + from, to - from, status) !=
            static_cast<std::int64_t>(to - from)) {
            failures.fail(part, {0, status});
            return;
        }
        line_feeds[part] = line_feeds_in(text + from, text + to);
    });
    if (failures.first() != nullptr) return false;
    std::int64_t lines = 0;
    for (const std::int64_t n : line_feeds) lines += n;
    // A last line without a line feed is a line too.
    if (text[size - 1] != '\n') ++lines;
    if (lines < nrows) return false;

    // The row of the first line that starts in each part.
    std::vector<std::int64_t> first_row(count, 0);
    for (std::size_t part = 1; part < count; ++part) first_row[part] = first_row[part - 1] + line_feeds[part - 1];
    for_each_part(&team, threads, static_cast<int>(count), [&](int k) {
        const auto part = static_cast<std::size_t>(k);
        std::size_t from = start_of(part);
        const std::size_t to = start_of(part + 1);
        std::int64_t row = first_row[part];
        if (part > 0 && text[from - 1] != '\n') {
            const void* nl = std::memchr(text + from, '\n', to - from);
            if (nl == nullptr) return;
            from = static_cast<std::size_t>(static_cast<const char*>(nl) - text) + 1;
            ++row;
        }
        if (!parse_rows(text, from, to, size, row, nrows, ncols, out, whole_lines)) failures.fail(part);
    });
    return failures.first() == nullptr;
}

const double* read_ascii_rows_in_parts(int fd, std::int64_t offset, std::int64_t file_size, const GridHeader& h,
                                       WorkerTeam& team, std::size_t threads, std::size_t parts,
                                       AsciiRowBuffers& buffers) {
    const auto cells = static_cast<std::size_t>(raster_cells(h));
    if (cells == 0) return nullptr;
    double* out = room_for(buffers.cells, buffers.cell_room, cells);
    return read_ascii_array_in_parts(fd, offset, file_size, h, team, threads, parts, buffers, out, false) ? out : nullptr;
}

template bool read_ascii_array_in_parts(int, std::int64_t, std::int64_t, const GridHeader&, WorkerTeam&, std::size_t,
                                        std::size_t, AsciiRowBuffers&, double*, bool);
template bool read_ascii_array_in_parts(int, std::int64_t, std::int64_t, const GridHeader&, WorkerTeam&, std::size_t,
                                        std::size_t, AsciiRowBuffers&, std::int32_t*, bool);

}  // namespace kelvaro
