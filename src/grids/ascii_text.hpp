// The text of an ESRI ASCII grid read in pieces of bounded size: free-form
// words, the header by its labels, the cell numbers. Nothing here holds more
// of a file than one piece, whatever the header says.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "frame/text_input.hpp"
#include "frame/work_sharing.hpp"
#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class WorkerTeam;

// Cell numbers: free-form reals (NaN and infinities as written for values
// that no field holds, and a magnitude beyond a double as an infinity: the
// reader of the cells decides what to make of them) and 32-bit integers.
bool parse_cell_real(std::string_view word, double& value);
bool parse_cell_int(std::string_view word, std::int32_t& value);

// Free-form records over a file: a record starts on a new line, takes its
// words from as many lines as it needs (blanks, tabs and commas separate
// them) and drops the rest of its last line. The file is read through
// `buffer`, a piece at a time; the buffer is the caller's, to be kept for the
// next file.
class TextScanner {
public:
    TextScanner(Frame& frame, std::FILE* stream, std::string_view file_name, std::vector<char>& buffer,
                std::size_t piece = kPiece);
    static constexpr std::size_t kPiece = SharingPolicy::ascii_piece_bytes;

    // Reads on from byte `offset` of the file.
    void seek(std::int64_t offset);
    // Starts the next record: the rest of the line last read from is skipped.
    void new_record();
    // The next word of the record; false at the end of the file. The view
    // holds until the next call.
    bool word(std::string_view& w) {
        // Fast path: blanks, then a word that ends inside the piece.
        const char* p = data_ + pos_;
        const char* const e = data_ + end_;
        while (p < e && kind(*p) == 1) ++p;
        if (p < e && kind(*p) == 0) {
            const char* q = p;
            while (q < e && kind(*q) == 0) ++q;
            if (q < e) {
                w = std::string_view(p, static_cast<std::size_t>(q - p));
                pos_ = static_cast<std::size_t>(q - data_);
                mid_line_ = true;
                return true;
            }
        }
        return next_word(w, true);
    }
    // The next word as a cell value (parse_cell_real); false at the end of
    // the file, the read error for a word that is no number. A plain decimal
    // is read where it stands, without finding its end first. A word that
    // reaches the end of the piece may go on in the next one.
    bool real(double& value) {
        const char* p = data_ + pos_;
        const char* const e = data_ + end_;
        while (p < e && kind(*p) == 1) ++p;
        if (p < e && kind(*p) == 0) {
            const char* q = plain_cell(p, e, value);
            if (q != nullptr && q < e) {
                pos_ = static_cast<std::size_t>(q - data_);
                mid_line_ = true;
                return true;
            }
        }
        std::string_view w;
        if (!next_word(w, true)) return false;
        if (!parse_cell_real(w, value)) stop_unreadable();
        return true;
    }
    // The next word without taking it.
    bool peek(std::string_view& w) { return next_word(w, false); }
    // The file offset of the first byte not yet taken.
    std::int64_t offset() const { return base_ + static_cast<std::int64_t>(pos_); }
    std::int64_t file_size() const { return size_; }
    std::string_view file_name() const { return name_; }
    // A word that is no number where one is expected: the read error.
    [[noreturn]] void stop_unreadable() const;
    // The file ends before the cells its header promises: the read error.
    [[noreturn]] void stop_at_end() const;
    // Stops (stop_at_end) unless the rest of the file from where the scanner
    // stands can hold the cells of `h`: checked before anything is sized by them.
    void require_cells(const GridHeader& h) const;

    // 0 a character of a word, 1 a separator, 2 a line feed.
    static int kind(char c) { return kKinds[static_cast<unsigned char>(c)]; }

    // A cell value read where it stands in [p, e): a short decimal (see
    // scan_short_decimal) or else what std::from_chars takes, ended by a
    // separator, a line feed or `e`. Returns its end, or nullptr for any
    // other text, which is then left to parse_cell_real as a whole word.
    static const char* plain_cell(const char* p, const char* e, double& value) {
        const char* q = scan_short_decimal(p, e, value);
        if (q == nullptr || (q < e && kind(*q) == 0)) {
            const auto r = std::from_chars(p, e, value);
            if (r.ec != std::errc()) return nullptr;
            q = r.ptr;
            if (q < e && kind(*q) == 0) return nullptr;
        }
        return q;
    }

private:
    static const std::array<unsigned char, 256> kKinds;
    bool next_word(std::string_view& w, bool take);
    bool fill();

    Frame& frame_;
    std::FILE* stream_;
    std::string_view name_;
    std::vector<char>& buffer_;
    char* data_ = nullptr;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::int64_t base_ = 0;  // file offset of data_[0]
    std::int64_t size_ = 0;
    bool eof_ = false;
    bool mid_line_ = false;
};

// The header of an ESRI ASCII grid from where the scanner stands. Labels are
// compared without regard to case: ncols, nrows, xllcorner or xllcenter,
// yllcorner or yllcenter, cellsize (or dx and dy, which must be equal) and
// NODATA_value; a line with another word gives the item of its position.
// A sixth line that starts with a number is the first row: the file has no
// nodata line and its nodata is NaN, which no cell equals. A centre is made a
// corner. A number that is not one or counts below zero stop the run with
// the read error; returns false when the file ends inside the header.
bool scan_ascii_header(Frame& frame, TextScanner& scanner, GridHeader& header);
// The header for a reader of the cells, which then stands at the first row:
// a file that ends inside the header is the read error.
void scan_whole_ascii_header(Frame& frame, TextScanner& scanner, GridHeader& header);

// Rows 1 to nrows of a grid from where the scanner stands (after the
// header), each a record of ncols values: on_cell(index, value) with the
// 0-based row-major index. A file that ends before the last cell stops the
// run with the read error.
template <class OnCell>
void scan_ascii_rows(TextScanner& scanner, const GridHeader& h, OnCell&& on_cell) {
    std::int64_t index = 0;
    for (std::int64_t r = 0; h.ncols > 0 && r < h.nrows; ++r) {
        scanner.new_record();
        for (std::int64_t c = 0; c < h.ncols; ++c, ++index) {
            double v;
            if (!scanner.real(v)) scanner.stop_at_end();
            on_cell(index, v);
        }
    }
}

// The text and values of a grid's rows read in parts on the run's team,
// kept from one file to the next. Neither is cleared before use: each part
// writes its own share first, on its own thread.
struct AsciiRowBuffers {
    std::unique_ptr<char[]> text;
    std::size_t text_room = 0;
    std::unique_ptr<double[]> cells;
    std::size_t cell_room = 0;
};

// Rows 1 to nrows of a grid whose every row stands on a line of its own, as
// the writers lay them out: the text from byte `offset` of the open file
// `fd` to its end (`file_size`), read and parsed in `parts` parts of lines
// on at most `threads` threads of the team. Gives the values in raster order, the
// ones scan_ascii_rows hands over for the same text; nullptr where the text
// is laid out otherwise (a row over several lines, an empty line among the
// rows, fewer lines than rows, a word that is no number or far too long, far
// more text than the cells need) or cannot be read. Nothing is told then:
// a scan on one thread meets whatever failure there is where it lies.
const double* read_ascii_rows_in_parts(int fd, std::int64_t offset, std::int64_t file_size, const GridHeader& h,
                                       WorkerTeam& team, std::size_t threads, std::size_t parts,
                                       AsciiRowBuffers& buffers);

// The cells of a grid read as one free-form record of nrows x ncols values
// (a whole array) from byte `offset` of `fd` on, in `parts` parts on at most
// `threads` threads of the team, into `out` (room for them all): the
// values a scan of the record gives, where every row stands alone on a line
// of its own, as the writers lay them out. False where the text is laid out
// otherwise (as read_ascii_rows_in_parts, or, with `whole_lines`, a line
// with more values than a row) or cannot be read: `out` then holds nothing
// of use and nothing is told, a scan on one thread meeting whatever failure
// there is. For cells of double or std::int32_t.
template <class T>
bool read_ascii_array_in_parts(int fd, std::int64_t offset, std::int64_t file_size, const GridHeader& h,
                               WorkerTeam& team, std::size_t threads, std::size_t parts, AsciiRowBuffers& buffers,
                               T* out, bool whole_lines = true);

}  // namespace kelvaro
