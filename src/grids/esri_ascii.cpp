/*
 * Reads and writes ESRI ASCII grid text: headers, single rows, whole arrays, a mask of active
 * cells, and grid layers written in bands on a worker team. Writers build the header through
 * append_header, either into an AsciiOut that buffers text and hands it to the stream, or into a
 * TextOut string that the band writer copies before each file's first band. AsciiBands puts a
 * job's rows either by walking its cell list in raster order or from a raster built whole. Readers
 * scan the open stream with a TextScanner and then seek the stream back to the line after what
 * they used. GridState's data_unit, out_buffer, text_buffer and raster_layouts are shared across
 * calls. Each job given to write_ascii_grids_together must then go through end_ascii_grid_job so
 * that its errors are raised and its file is closed.
 */
#include "grids/grid_state.hpp"
#include "grids/esri_ascii.hpp"


#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <type_traits>

#include "frame/console.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/memory_pages.hpp"
#include "frame/text_format.hpp"
#include "frame/text_input.hpp"
#include "grids/ascii_text.hpp"
#include "grids/band_writer.hpp"
#include "grids/cell_text.hpp"
#include "grids/raster_rows.hpp"

namespace kelvaro {

namespace {

// Headers and single rows are read through a piece of this size (a word
// longer than it is no number).
constexpr std::size_t kHeaderPiece = 4096;
// AsciiOut hands its buffer to the file once a finished line leaves it holding at least this many
// bytes.
constexpr std::size_t kFlushSize = std::size_t{1} << 20;

// ---- reading -----------------------------------------------------------

std::FILE* stream_of(Frame& frame, int unit) {
    // A unit with no stream is reported as a read error with EBADF under the unit's own file name.
    std::FILE* fp = frame.files.stream(unit);
    if (fp == nullptr) stop_read_error(frame, frame.files.name_of(unit), EBADF);
    return fp;
}

std::size_t cell_count(const GridHeader& h) {
    // Zero or negative sizes give no cells, so callers size arrays to zero instead of wrapping a
    // negative product.
    if (h.nrows <= 0 || h.ncols <= 0) return 0;
    // The product is taken in size_t, so 50000 rows by 50000 columns gives 2500000000 rather than
    // overflowing int.
    return static_cast<std::size_t>(h.nrows) * static_cast<std::size_t>(h.ncols);
}

int open_data_file(Frame& frame, GridState& grids, std::string_view file_name) {
    int unit = open_file(frame, file_name, "OLD");
    // The unit is recorded so that close_data_file, and any code that reads grids.data_unit, can
    // find the open grid file.
    grids.data_unit = unit;
    return unit;
}

void close_data_file(Frame& frame, GridState& grids, int unit) {
    close_unit(frame, unit);
    // The record is cleared only when it still names this unit, so a different unit recorded since
    // is kept.
    if (grids.data_unit == unit) grids.data_unit = 0;
}

// ---- writing -----------------------------------------------------------

// One buffer per file, handed to the file whenever it holds 1 MiB; the
// buffer is the caller's, kept for the next file. Text is put straight into
// it: room() for as many characters as may come, then advance_to() their end.
class AsciiOut {
public:
    // The buffer is referenced, not owned; its capacity carries over between files while used_
    // starts again at zero. A null stream is only noticed when flush has bytes to write.
    AsciiOut(Frame& frame, int unit, std::string_view file_name, std::string& buffer)
        : frame_(frame), fp_(frame.files.stream(unit)), file_name_(file_name), buf_(buffer) {}
    // The returned pointer holds `chars` bytes and stays valid only until the next room or append,
    // because make_room may resize and so move the buffer.
    char* room(std::size_t chars) {
        if (used_ + chars > buf_.size()) make_room(chars);
        return buf_.data() + used_;
    }
    // `end` must lie inside the room just handed out; used_ is taken from it, so the bytes written
    // there count.
    void advance_to(const char* end) { used_ = static_cast<std::size_t>(end - buf_.data()); }
    // Unlike end_line, append never flushes at the threshold, so the file is only written to at
    // line ends unless one line outgrows the buffer.
    void append(std::string_view text) {
        char* p = room(text.size());
        std::memcpy(p, text.data(), text.size());
        used_ += text.size();
    }
    void end_line() {
        *room(1) = '\n';
        ++used_;
        // Flushing only here keeps every write to the file on a line boundary in the usual case.
        if (used_ >= kFlushSize) flush();
    }
    void flush() {
        if (used_ == 0) return;
        // errno is cleared first so that a short write that sets no errno is reported as EIO and
        // not as some earlier error.
        errno = 0;
        if (fp_ == nullptr || std::fwrite(buf_.data(), 1, used_, fp_) != used_) {
            raise_error(frame_, 3001, file_name_, errno != 0 ? errno : EIO);
        }
        used_ = 0;
    }
    // Flushes what the stream holds too, so a failed write is told as one.
    void finish() {
        // flush empties this object's buffer; the fflush below pushes out what stdio still holds,
        // and ferror catches an error left by an earlier write.
        flush();
        errno = 0;
        if (fp_ != nullptr && (std::fflush(fp_) != 0 || std::ferror(fp_))) {
            raise_error(frame_, 3001, file_name_, errno != 0 ? errno : EIO);
        }
    }

private:
    // The buffer grows as a file needs it, to a little over the flush size.
    void make_room(std::size_t chars) {
        // full is 1 MiB plus 64 KiB. A request that would go past it flushes first, so used_ drops
        // to zero.
        const std::size_t full = kFlushSize + kSlack;
        if (used_ + chars > full) flush();
        // The buffer doubles plus 256 up to full: an empty buffer asked for 32 bytes becomes 256,
        // then 768, then 1792 and so on. A single request larger than full still gets its own
        // size.
        const std::size_t want = std::max(used_ + chars, std::min(full, 2 * buf_.size() + 256));
        if (want > buf_.size()) buf_.resize(want);
    }

    // The slack lets a line that ends just past 1 MiB finish in the buffer without a flush in the
    // middle of the line.
    static constexpr std::size_t kSlack = std::size_t{64} << 10;
    Frame& frame_;
    std::FILE* fp_;
    std::string file_name_;
    std::string& buf_;
    std::size_t used_ = 0;
};

// The header through an AsciiOut, or into a text (TextOut).
struct TextOut {
    // The header collects here for the band writer. The interface matches AsciiOut, so
    // append_header serves both.
    std::string& text;
    void append(std::string_view more) { text += more; }
    void end_line() { text += '\n'; }
};

template <class Out>
void append_header(Out& out, int ncols, int nrows, double xll, double yll, double cellsize, double nodata) {
    // Sixteen bytes hold any int in decimal, so to_chars cannot fail here.
    char digits[16];
    auto int_line = [&](std::string_view label, int v) {
        out.append(label);
        auto r = std::to_chars(digits, digits + sizeof digits, v);
        out.append(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
        out.end_line();
    };
    auto real_line = [&](std::string_view label, double v, bool corner) {
        out.append(label);
        out.append(ascii_header_real_text(v, corner));
        out.end_line();
    };
    // Each label is padded to thirteen characters, so every value starts in the same column.
    int_line("ncols        ", ncols);
    int_line("nrows        ", nrows);
    // Corners pass true so that a zero corner reads "0.0"; a zero cellsize or nodata reads "0".
    real_line("xllcorner    ", xll, true);
    real_line("yllcorner    ", yll, true);
    real_line("cellsize     ", cellsize, false);
    real_line("NODATA_value ", nodata, false);
}

// Cell k's value: its own, or its group's where it names one.
struct OwnValue {
    const double* own;
    double operator()(std::size_t k) const { return own[k]; }
};
struct GroupValue {
    const double* own;
    const int* group_of_cell;
    const double* group_values;
    std::size_t groups;
    double operator()(std::size_t k) const {
        // A negative group number wraps to a huge size_t and so fails the range test like zero
        // does. With 5 groups, group 3 takes group_values[2], while 0 or -1 falls back to own[k].
        const auto a = static_cast<std::size_t>(group_of_cell[k]);
        return a >= 1 && a <= groups ? group_values[a - 1] : own[k];
    }
};

// Rows [first, end) of a cell list in raster order, at `p`, each cell taken
// from the layout's rows and checked against its row and the column order
// as it is taken; false when one does not fit (the list changed in place).
template <class ValueAt>
bool put_listed_rows(char*& p, const CellFormat& format, const GridHeader& h, const RasterLayout& layout,
                     const GridDefinition& g, const ValueAt& value_at, std::size_t cells, std::size_t first,
                     std::size_t end, std::string& scratch) {
    // The cell list is kept as two parallel arrays of 1-based row and column numbers, index k for
    // cell k.
    const int* irow = g.irow.data();
    const int* icol = g.icol.data();
    const std::size_t ncols = static_cast<std::size_t>(h.ncols);
    char* q = p;
    for (std::size_t r = first; r < end; ++r) {
        // layout.row_first[r] is where row r's cells start in the list; clamping to `cells` stops
        // reads past the shorter value array.
        std::size_t k = std::min(layout.row_first[r], cells);
        const std::size_t row_end = std::min(layout.row_first[r + 1], cells);
        const int row = static_cast<int>(r) + 1;
        for (std::size_t c = 0; c < ncols; ++c) {
            const int column = static_cast<int>(c) + 1;
            // A column that no listed cell reaches is written as the header's nodata.
            double v = h.nodata;
            // The last of several cells on one spot holds it.
            while (k < row_end) {
                const int rr = irow[k];
                const int cc = icol[k];
                // Cells outside the grid are passed over wherever they stand in the list.
                if (!cell_inside_grid(rr, cc, h)) {
                    ++k;
                    continue;
                }
                // A cell from another row, or from a column already passed, means the list is not
                // in raster order, so false is returned and the caller's fallback takes over.
                if (rr != row || cc < column) return false;
                if (cc > column) break;
                // Every cell on this spot is consumed and the last value wins. For listed columns
                // 1, 3, 3 in a row: column 1 takes the first, column 2 breaks and gets nodata,
                // column 3 takes both and keeps the second.
                v = value_at(k++);
            }
            q = put_cell(q, format, v, c == 0, scratch);
        }
        // Cells left over in a row that lie inside the grid would otherwise be dropped silently,
        // so they also count as a misfit.
        for (; k < row_end; ++k) {
            if (cell_inside_grid(irow[k], icol[k], h)) return false;
        }
        *q++ = '\n';
    }
    // `p` moves only on success; on failure the caller discards the text.
    p = q;
    return true;
}

// Rows [first, end) of a raster built whole, at `p`.
void put_raster_rows(char*& p, const CellFormat& format, const GridHeader& h, const double* raster, std::size_t first,
                     std::size_t end, std::string& scratch) {
    const std::size_t ncols = static_cast<std::size_t>(h.ncols);
    char* q = p;
    for (std::size_t r = first; r < end; ++r) {
        // The raster is row major with ncols values per row, so row r starts at r * ncols.
        const double* row = raster + r * ncols;
        for (std::size_t c = 0; c < ncols; ++c) q = put_cell(q, format, row[c], c == 0, scratch);
        *q++ = '\n';
    }
    p = q;
}

// The cells of a job's list its values cover.
std::size_t cells_with_values(const CellValues& v, std::size_t listed) {
    // The count is bound by the list length, the own values and, when groups are used, the group
    // numbers, so that put_listed_rows never indexes past the shortest array.
    std::size_t cells = std::min(listed, v.own.size());
    if (!v.group_of_cell.empty()) cells = std::min(cells, v.group_of_cell.size());
    return cells;
}

// A grid as its bands are put: the header before its first band, where its
// cells lie, and, for cells that do not come in raster order, the raster
// built whole.
struct AsciiBands {
    // The six header lines, written in front of band 0 only.
    std::string header;
    RasterLayout layout;
    std::size_t cells = 0;
    std::optional<CellFormat> format;
    // Rows per band, at least one; set from the sharing piece size divided by one row's largest
    // text.
    std::size_t band_rows = 1;
    // When true, put reads `raster` and ignores the cell list and layout.
    bool whole = false;
    std::vector<double> raster;

    // Builds the raster from the job's values, for the bands to come.
    void take_whole(const AsciiGridJob& job) {
        const CellValues& v = job.values;
        // Once set, `whole` sends every later band of this job through put_raster_rows.
        whole = true;
        if (v.group_of_cell.empty()) {
            fill_raster(*job.grid, cells, OwnValue{v.own.data()}, raster);
        } else {
            fill_raster(*job.grid, cells,
                        GroupValue{v.own.data(), v.group_of_cell.data(), v.group_values.data(), v.group_values.size()},
                        raster);
        }
    }
    // Band `band` of the job's rows at `p`; nullptr when a cell did not fit.
    char* put(const AsciiGridJob& job, std::size_t band, char* p, std::string& scratch) const {
        const GridDefinition& g = *job.grid;
        const GridHeader& h = g.header;
        // Only band 0 carries the header, so the bands concatenate into one file.
        if (band == 0) p = std::copy(header.begin(), header.end(), p);
        const std::size_t nrows = static_cast<std::size_t>(std::max(h.nrows, 0));
        // With band_rows 100 and 250 rows, band 2 covers rows 200 to 249, and band 3 gets first =
        // end = 250 and puts no rows.
        const std::size_t first = std::min(nrows, band * band_rows);
        const std::size_t end = std::min(nrows, first + band_rows);
        const CellValues& v = job.values;
        bool fits = true;
        if (whole) {
            put_raster_rows(p, *format, h, raster.data(), first, end, scratch);
        } else if (v.group_of_cell.empty()) {
            fits = put_listed_rows(p, *format, h, layout, g, OwnValue{v.own.data()}, cells, first, end, scratch);
        } else {
            const GroupValue value{v.own.data(), v.group_of_cell.data(), v.group_values.data(), v.group_values.size()};
            fits = put_listed_rows(p, *format, h, layout, g, value, cells, first, end, scratch);
        }
        // A null return tells the caller that this job's list did not fit its layout.
        return fits ? p : nullptr;
    }
};

// The letter of a designator, in lower case ('\0' for none).
char designator_letter(std::string_view designator) {
    const std::string_view text = trim_right(designator);
    const std::size_t first = text.find_first_not_of(' ');
    // OR-ing with 0x20 lowers an ASCII capital, so 'F' gives 'f'. An empty or blank designator
    // gives '\0', which matches neither f nor i.
    return first == std::string_view::npos ? '\0' : static_cast<char>(text[first] | 0x20);
}

// Fixed point with `significant` digits, trailing zeros trimmed; empty when
// the magnitude asks for an exponent.
std::string fixed_text(double value, int significant) {
    char buf[64];
    // Formatting in scientific form first gives the decimal exponent after rounding to
    // `significant` digits, so 9.99999999999999999 counts as exponent 0 or 1 as the rounding
    // decides.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, significant - 1);
    const char* e = std::find(buf, r.ptr, 'e');
    int exponent = 0;
    // The '+' after 'e' is skipped because from_chars does not accept a leading plus.
    if (e != r.ptr) std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exponent);
    // Exponents below -5 or above 14 give an empty result, and the caller then uses exponent form.
    if (exponent < -5 || exponent > 14) return {};
    char fixed[128];
    // significant - 1 - exponent decimals keep `significant` digits in total. For 1234.5 with 15
    // that is 11 decimals, "1234.50000000000", trimmed to "1234.5".
    auto f = std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed, significant - 1 - exponent);
    return trim_number_text(std::string_view(fixed, static_cast<std::size_t>(f.ptr - fixed)));
}

std::string exponent_text(double value, int significant) {
    char buf[64];
    // Upper-case E with significant - 1 fraction digits; infinities and NaN come out in printf's
    // upper-case spellings.
    std::snprintf(buf, sizeof buf, "%.*E", significant - 1, value);
    return buf;
}

// The designator of a writer that writes cells whatever its letter: one the
// formatter cannot write stops before any file is made.
EditDescriptor cell_designator(Frame& frame, std::string_view designator, std::string_view file_name) {
    const EditDescriptor d = parse_edit_descriptor(designator);
    // A kind of zero means the parser could not make a cell format from the text. The stop comes
    // before open_file, so no file is created.
    if (d.kind == 0) {
        stop_with_lines(frame, "ERROR format designator " + std::string(trim_right(designator)) + " cannot be written",
                        "ERROR while writing file: " + std::string(trim_right(file_name)));
    }
    return d;
}

template <class T>
void write_array(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xll, double yll,
                 double cellsize, double nodata, std::span<const T> values, std::string_view designator) {
    const std::string name(trim_right(file_name));
    // The designator is checked before the file is opened, so a bad one leaves no empty file
    // behind.
    const EditDescriptor d = cell_designator(frame, designator, name);
    int unit = open_file(frame, name, "UNKNOWN", "FORMATTED", "SEQUENTIAL", "WRITE");
    grids.data_unit = unit;
    AsciiOut out(frame, unit, name, grids.out_buffer);
    append_header(out, ncols, nrows, xll, yll, cellsize, nodata_as_written(d, nodata));
    std::string scratch;
    const CellFormat format(d);
    // Each cell gets at least 32 bytes of room, even when the format's own bound is smaller.
    const std::size_t bound = std::max(cell_text_bound(d), std::size_t{32});
    std::size_t i = 0;
    for (int r = 0; r < nrows; ++r) {
        for (int c = 0; c < ncols; ++c, ++i) {
            char* p = out.room(bound);
            // An array shorter than nrows * ncols is padded with the nodata argument for the
            // remaining cells.
            if (i >= values.size()) {
                p = put_cell(p, format, nodata, c == 0, scratch);
            } else if constexpr (std::is_integral_v<T>) {
                // Integer arrays under an i designator go through long long, so 64-bit values are
                // not rounded through double.
                if (d.kind == 'i') {
                    scratch.clear();
                    append_int_cell(scratch, d, static_cast<long long>(values[i]), c == 0);
                    p = std::copy(scratch.begin(), scratch.end(), p);
                } else {
                    p = put_cell(p, format, static_cast<double>(values[i]), c == 0, scratch);
                }
            } else {
                p = put_cell(p, format, static_cast<double>(values[i]), c == 0, scratch);
            }
            out.advance_to(p);
        }
        out.end_line();
    }
    // finish raises 3001 on a failed write before the unit is closed.
    out.finish();
    close_data_file(frame, grids, unit);
}

// A scanner that reads ahead of its stream leaves the stream at the first
// line after the last one it read from, where a reader of lines would stand.
void leave_stream_after_record(Frame& frame, std::FILE* fp, TextScanner& scanner) {
    // new_record moves the scanner past the rest of its current line, so its offset is the start
    // of the next line.
    scanner.new_record();
    errno = 0;
    // The scanner reads ahead in pieces, so the stream must be seeked back for the next reader to
    // start at the right line.
    if (fseeko(fp, static_cast<off_t>(scanner.offset()), SEEK_SET) != 0) {
        stop_read_error(frame, scanner.file_name(), errno != 0 ? errno : EIO);
    }
}

// The header from the start of an open file, through a small piece of its
// own; the stream is left at the first line after the header.
bool header_of_stream(Frame& frame, std::FILE* fp, std::string_view name, GridHeader& header) {
    std::vector<char> piece;
    // A private 4096-byte piece keeps grids.text_buffer untouched by header reads.
    TextScanner scanner(frame, fp, name, piece, kHeaderPiece);
    const bool complete = scan_ascii_header(frame, scanner, header);
    // The stream is repositioned even when the header was incomplete.
    leave_stream_after_record(frame, fp, scanner);
    return complete;
}

// Reads the header for a reader of the cells: the whole header or the read error.
void scan_whole_header(Frame& frame, TextScanner& scanner, GridHeader& header) {
    // A header cut short by the end of the file is a read error with the end-of-file status.
    if (!scan_ascii_header(frame, scanner, header)) stop_read_error(frame, scanner.file_name(), kEndOfFileStatus);
    // Moving to a new record puts the scanner at the first cell line, whatever follows nodata on
    // the last header line.
    scanner.new_record();
}

// A large array whose rows stand one to a line, read in parts of its lines
// on the team (frame.sharing.ascii_lines); false when it is not so read.
template <class T>
bool read_array_in_parts(Frame& frame, GridState& grids, int unit, const TextScanner& scanner, const GridHeader& header,
                         std::vector<T>& values) {
    const std::size_t n = cell_count(header);
    WorkerTeam& team = frame.team();
    const WorkSharing& sharing = frame.sharing.ascii_lines;
    // A value of one or fewer threads, for example for a small grid, sends the caller to the
    // serial reader.
    const std::size_t threads = sharing.threads_or_one(n, team);
    if (threads <= 1) return false;
    // Fresh storage is first written on the team.
    values.clear();
    make_room_on_team_pages(team, threads, values, n);
    values.resize(n);
    // The parts are read by file descriptor from the scanner's offset up to the file size, apart
    // from the stdio stream's position.
    return read_ascii_array_in_parts(fileno(stream_of(frame, unit)), scanner.offset(), scanner.file_size(), header, team,
                                     threads, sharing.parts(threads), grids.ascii_rows, values.data());
}

template <class T>
void read_array(Frame& frame, GridState& grids, std::string_view file_name, std::vector<T>& values, GridHeader& header, bool check) {
    const std::string name(trim_right(file_name));
    int unit = open_data_file(frame, grids, name);
    TextScanner scanner(frame, stream_of(frame, unit), name, grids.text_buffer);
    GridHeader got = header;
    scan_whole_header(frame, scanner, got);
    // With check, a header that differs is error 4001 and the caller's header stays; without it,
    // the file's header replaces it.
    if (check) {
        if (!grid_headers_equal(got, header)) raise_error(frame, 4001, name);
    } else {
        header = got;
    }
    // The array is sized by the header only when the file can hold it.
    scanner.require_cells(header);
    if (!read_array_in_parts(frame, grids, unit, scanner, header, values)) {
        // assign resets the values on this path too, so the serial reader starts from an array of
        // the right size whichever way the team read ended.
        values.assign(cell_count(header), T{});
        std::string_view w;
        for (T& v : values) {
            if constexpr (std::is_same_v<T, double>) {
                // An end of file before the last cell is reported through stop_at_end.
                if (!scanner.real(v)) scanner.stop_at_end();
            } else {
                if (!scanner.word(w)) scanner.stop_at_end();
                // An integer word that does not parse is a format error, not a truncation.
                if (!parse_cell_int(w, v)) stop_read_error(frame, name, kFormatErrorStatus);
            }
        }
    }
    close_data_file(frame, grids, unit);
}

}  // namespace

std::string ascii_header_real_text(double value, bool is_corner) {
    // Zero, including negative zero since -0.0 == 0.0, is written as "0.0" for corners and "0"
    // otherwise.
    if (value == 0.0) return is_corner ? "0.0" : "0";
    if (!std::isfinite(value)) return exponent_text(value, 15);
    // Fifteen significant digits as a rule; seventeen when fifteen would not
    // read back to the same value, since readers compare corners exactly.
    for (int significant : {15, 17}) {
        std::string text = fixed_text(value, significant);
        if (text.empty()) text = exponent_text(value, significant);
        double back = 0.0;
        // Seventeen digits always identify a double, so that pass returns without parsing.
        if (significant == 17 || (parse_free_real(text, back) && back == value)) return text;
    }
    return {};
}

void read_ascii_grid_header(Frame& frame, GridState& grids, std::optional<int> unit, std::string_view file_name, GridHeader& header,
                            bool check) {
    const std::string name(trim_right(file_name));
    // Without a file number the file is opened here and closed below; a caller's unit is left
    // open.
    const int u = unit ? *unit : open_data_file(frame, grids, name);
    GridHeader got = header;
    if (!header_of_stream(frame, stream_of(frame, u), name, got)) stop_read_error(frame, name, kEndOfFileStatus);
    if (check) {
        if (!grid_headers_equal(got, header)) raise_error(frame, 4001, name);
    } else {
        header = got;
    }
    if (!unit) close_data_file(frame, grids, u);
}

void read_ascii_grid_header_by_item(Frame& frame, GridState& grids, std::optional<int> unit, std::string& file_name,
                                    std::optional<std::string_view> item, GridHeader& header, bool check) {
    // The item is consulted only when no file number is given, and the name taken from it goes
    // back through file_name.
    if (!unit && item) file_name = get_control_item(frame, *item);
    read_ascii_grid_header(frame, grids, unit, file_name, header, check);
}

void skip_ascii_grid_header(Frame& frame, int unit) {
    GridHeader skipped;
    // Whether the header was complete is ignored; the stream is left after whatever was read.
    header_of_stream(frame, stream_of(frame, unit), frame.files.name_of(unit), skipped);
}

int read_ascii_grid_row(Frame& frame, int unit, std::string_view file_name, std::span<double> values) {
    std::FILE* fp = stream_of(frame, unit);
    // An empty span reads nothing and leaves the stream where it was, though the unit is still
    // checked for a stream.
    if (values.empty()) return 0;
    errno = 0;
    // The scanner starts where the stream stands, so the read continues from the caller's current
    // line.
    const off_t at = ftello(fp);
    if (at < 0) stop_read_error(frame, file_name, errno != 0 ? errno : EIO);
    std::vector<char> piece;
    TextScanner scanner(frame, fp, file_name, piece, kHeaderPiece);
    scanner.seek(at);
    std::size_t n = 0;
    for (std::string_view w; n < values.size() && scanner.word(w); ++n) {
        // A word that is not a real is a format error; an end of file just ends the loop.
        if (!parse_free_real(w, values[n])) stop_read_error(frame, file_name, kFormatErrorStatus);
    }
    // The rest of the last line used is skipped, so the next read starts on a fresh line.
    leave_stream_after_record(frame, fp, scanner);
    // A count below values.size() means the file ended first.
    return static_cast<int>(n);
}

void read_ascii_grid_values(Frame& frame, int unit, std::string_view file_name, const GridHeader& header,
                            std::vector<double>& cells) {
    std::vector<char> piece;
    TextScanner scanner(frame, stream_of(frame, unit), file_name, piece);
    GridHeader skipped;
    // The file's own header is read only to get past it; the size comes from the caller's header.
    scan_whole_header(frame, scanner, skipped);
    scanner.require_cells(header);
    // Every cell starts as nodata, so any cell scan_ascii_rows does not deliver keeps that value.
    cells.assign(cell_count(header), header.nodata);
    scan_ascii_rows(scanner, header, [&](std::int64_t i, double v) { cells[static_cast<std::size_t>(i)] = v; });
}

bool write_ascii_grid_layer(Frame& frame, GridState& grids, int slot, std::string_view designator, const GridDefinition* grid) {
    const GridDefinition& g = grid != nullptr ? *grid : grids.default_grid;
    const Layer& layer = layer_in_slot(g, slot);
    // The directory is made before the letter test, so it can exist even when false is returned.
    ensure_file_directory(frame, layer.FileName, {}, true);
    const char letter = designator_letter(designator);
    if (letter != 'f' && letter != 'i') return false;
    // An f or i designator that still fails to parse stops the run here, before the file is
    // opened.
    const EditDescriptor d = cell_designator(frame, designator, layer.FileName);

    const int unit = open_file(frame, layer.FileName, "UNKNOWN", "FORMATTED", "SEQUENTIAL", "WRITE");
    grids.data_unit = unit;
    // The layer's values stand alone, with no group numbers or group values.
    AsciiGridJob job{.grid = &g, .file_name = layer.FileName, .designator = d, .values = {layer.Values, {}, {}},
                     .unit = unit};
    write_ascii_grids_together(frame, grids, {&job, 1});
    // end_ascii_grid_job reports the job's error, if any, and closes the unit opened here.
    end_ascii_grid_job(frame, grids, job);
    return true;
}

std::optional<EditDescriptor> ascii_cell_designator(std::string_view designator) {
    const char letter = designator_letter(designator);
    if (letter != 'f' && letter != 'i') return std::nullopt;
    const EditDescriptor d = parse_edit_descriptor(designator);
    // Unlike cell_designator, a failed parse gives nullopt instead of stopping.
    if (d.kind == 0) return std::nullopt;
    return d;
}

bool ascii_cells_in_raster_order(GridState& grids, const GridDefinition& grid) {
    // The layout comes from grids.raster_layouts, so asking again for the same grid reuses it.
    return raster_layout(grids.raster_layouts, grid).in_order;
}

void write_ascii_grids_together(Frame& frame, GridState& grids, std::span<AsciiGridJob> jobs) {
    const std::size_t n = jobs.size();
    const WorkSharing& sharing = frame.sharing.grid_bands;
    // Everything the threads share is found here, before they start.
    std::vector<AsciiBands> bands(n);
    std::vector<BandFile> files(n);
    std::size_t all_cells = 0;
    std::size_t room = 0;
    for (std::size_t f = 0; f < n; ++f) {
        const AsciiGridJob& job = jobs[f];
        const GridHeader& h = job.grid->header;
        AsciiBands& b = bands[f];
        TextOut header{b.header};
        append_header(header, h.ncols, h.nrows, h.xllcorner, h.yllcorner, h.cellsize,
                      nodata_as_written(job.designator, h.nodata));
        b.layout = raster_layout(grids.raster_layouts, *job.grid);
        b.cells = cells_with_values(job.values, b.layout.cells);
        // Lists known to be out of order are turned into a whole raster before any thread starts.
        if (!b.layout.in_order) b.take_whole(job);
        b.format.emplace(job.designator);
        const std::size_t ncols = static_cast<std::size_t>(std::max(h.ncols, 0));
        const std::size_t nrows = static_cast<std::size_t>(std::max(h.nrows, 0));
        // One row takes at most ncols cell texts plus its newline. With 1000 columns and a bound
        // of 25 that is 25001 bytes, and a piece of 1000000 gives 39 rows a band.
        const std::size_t row_bytes = ncols * cell_text_bound(job.designator) + 1;
        b.band_rows = std::max<std::size_t>(1, sharing.piece / row_bytes);
        std::FILE* stream = frame.files.stream(job.unit);
        // A job whose unit has no stream gets descriptor -1.
        files[f].fd = stream != nullptr ? fileno(stream) : -1;
        // Band count rounds up, with at least one band, so a grid with no rows still gets band 0
        // to carry its header.
        files[f].bands = std::max<std::size_t>(1, (nrows + b.band_rows - 1) / b.band_rows);
        // room is the largest header plus one full band of rows over all jobs, so one band's text
        // buffer fits any band of any job.
        room = std::max(room, b.header.size() + std::min(nrows, b.band_rows) * row_bytes);
        all_cells += ncols * nrows;
    }
    WorkerTeam& team = frame.team();
    // Threads are chosen from all the jobs' cells together.
    const std::size_t threads = sharing.threads_or_one(all_cells, team);
    write_bands(
        team, threads, grids.band_pieces, room, files,
        [&](std::size_t f, std::size_t band, char* text, std::string& scratch) {
            return bands[f].put(jobs[f], band, text, scratch);
        },
        [&](std::size_t f) {
            // For a job whose band did not fit, the layout is fetched again with true as its third
            // argument and the raster is then built whole.
            bands[f].layout = raster_layout(grids.raster_layouts, *jobs[f].grid, true);
            bands[f].cells = cells_with_values(jobs[f].values, bands[f].layout.cells);
            bands[f].take_whole(jobs[f]);
        });
    for (std::size_t f = 0; f < n; ++f) {
        // Errors are only copied onto the jobs here; end_ascii_grid_job raises them.
        jobs[f].status = files[f].status;
        jobs[f].thrown = files[f].thrown;
    }
}

void end_ascii_grid_job(Frame& frame, GridState& grids, AsciiGridJob& job) {
    // A stored exception is rethrown before the status is looked at, so it takes precedence.
    if (job.thrown) std::rethrow_exception(job.thrown);
    if (job.status != 0) raise_error(frame, 3001, job.file_name, job.status);
    // out_buffer holds no bytes for this object, so finish only flushes the stream and checks its
    // error flag.
    AsciiOut out(frame, job.unit, job.file_name, grids.out_buffer);
    out.finish();
    close_data_file(frame, grids, job.unit);
}

void write_ascii_grid_header(Frame& frame, int unit, std::string_view file_name, int ncols, int nrows, double xllcorner,
                             double yllcorner, double cellsize, double nodata) {
    std::string buffer;
    // A local buffer is used, so grids.out_buffer is left alone.
    AsciiOut out(frame, unit, trim_right(file_name), buffer);
    append_header(out, ncols, nrows, xllcorner, yllcorner, cellsize, nodata);
    // flush, not finish: the text is handed to the stream, but stdio's own buffer is not flushed
    // and the unit stays open.
    out.flush();
}

void build_active_cell_mask(Frame& frame, GridState& grids, std::optional<std::string_view> mask_file,
                            std::optional<std::string_view> mask_item, std::optional<int> mode) {
    const std::string item(mask_item ? *mask_item : std::string_view("Zonal"));
    // Without a file argument, the name comes from the control item, which is "Zonal" unless
    // another is given.
    const std::string file = mask_file ? std::string(trim_right(*mask_file)) : get_control_item(frame, item);
    int m = grids.mask_mode;
    // An explicit mode wins; otherwise SetMaskBy set to layer_asc selects mode 1, and any other
    // answer keeps the mode already stored.
    if (mode) {
        m = *mode;
    } else if (get_control_item(frame, "SetMaskBy", 1, "N", "layer_asc list all") == "layer_asc") {
        m = 1;
    }
    grids.mask_mode = m;
    if (m != 1) return;

    GridDefinition& g = grids.default_grid;
    // The default grid's layers are reset to ten empty ones before its cells are rebuilt.
    g.layers.assign(10, Layer{});
    int unit = open_data_file(frame, grids, file);
    TextScanner scanner(frame, stream_of(frame, unit), file, grids.text_buffer);
    scan_whole_header(frame, scanner, g.header);
    const GridHeader& h = g.header;
    // A file too short for its header never becomes a grid of that size.
    scanner.require_cells(h);
    // The offset of the first cell line lets the second pass rescan the values without reading the
    // header again.
    const std::int64_t first_row = scanner.offset();
    // Cells are compared with the file's raw nodata, before definition_nodata converts it at the
    // end.
    auto active = [&](double v) { return v != h.nodata && v != 0.0; };

    // Two passes over the values as they come: nothing is sized by the header.
    int count = 0;
    scan_ascii_rows(scanner, h, [&](std::int64_t, double v) { count += active(v) ? 1 : 0; });
    g.ncell = count;
    g.irow.assign(static_cast<std::size_t>(count), 0);
    g.icol.assign(static_cast<std::size_t>(count), 0);

    scanner.seek(first_row);
    std::size_t k = 0;
    scan_ascii_rows(scanner, h, [&](std::int64_t i, double v) {
        // The check on k keeps the second pass within the count from the first, should it deliver
        // more active cells.
        if (!active(v) || k == g.irow.size()) return;
        // The index is row major and numbers start at 1: with 4 columns, i = 6 gives row 2, column
        // 3.
        g.irow[k] = static_cast<int>(i / h.ncols + 1);
        g.icol[k] = static_cast<int>(i % h.ncols + 1);
        ++k;
    });
    close_data_file(frame, grids, unit);
    // The stored nodata is converted only after both passes, which still compare against the raw
    // value.
    g.header.nodata = definition_nodata(h.nodata);
}

void write_ascii_grid_real4(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                            double yllcorner, double cellsize, double nodata, std::span<const float> values,
                            std::string_view designator) {
    // Each wrapper passes its own element type, so write_array's integer branch applies to the
    // int2, int4 and int8 forms.
    write_array(frame, grids, file_name, ncols, nrows, xllcorner, yllcorner, cellsize, nodata, values, designator);
}
void write_ascii_grid_real8(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                            double yllcorner, double cellsize, double nodata, std::span<const double> values,
                            std::string_view designator) {
    write_array(frame, grids, file_name, ncols, nrows, xllcorner, yllcorner, cellsize, nodata, values, designator);
}
void write_ascii_grid_int2(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                           double yllcorner, double cellsize, double nodata, std::span<const std::int16_t> values,
                           std::string_view designator) {
    write_array(frame, grids, file_name, ncols, nrows, xllcorner, yllcorner, cellsize, nodata, values, designator);
}
void write_ascii_grid_int4(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                           double yllcorner, double cellsize, double nodata, std::span<const std::int32_t> values,
                           std::string_view designator) {
    write_array(frame, grids, file_name, ncols, nrows, xllcorner, yllcorner, cellsize, nodata, values, designator);
}
void write_ascii_grid_int8(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                           double yllcorner, double cellsize, double nodata, std::span<const std::int64_t> values,
                           std::string_view designator) {
    write_array(frame, grids, file_name, ncols, nrows, xllcorner, yllcorner, cellsize, nodata, values, designator);
}

void read_ascii_grid_int_array(Frame& frame, GridState& grids, std::string_view file_name, std::vector<std::int32_t>& values) {
    GridHeader& reference = grids.reference_header;
    // The file must match grids.reference_header exactly, and the array takes that header's size.
    read_array(frame, grids, file_name, values, reference, true);
}

void read_ascii_grid_int_array(Frame& frame, GridState& grids, std::string_view file_name, std::vector<std::int32_t>& values,
                               GridHeader& header, bool check) {
    read_array(frame, grids, file_name, values, header, check);
}

void read_ascii_grid_real_array(Frame& frame, GridState& grids, std::string_view file_name, std::vector<double>& values,
                                GridHeader& header, bool check) {
    read_array(frame, grids, file_name, values, header, check);
}

void read_ascii_grid_int_array_logged(Frame& frame, GridState& grids, std::string_view file_name, std::vector<std::int32_t>& values,
                                      GridHeader& header, bool check) {
    // The done line follows only if read_array returns normally.
    frame.console.show_console_line(" Subprocess         : reading \"" + file_name_part(file_name) + "\"", 23);
    read_array(frame, grids, file_name, values, header, check);
    frame.console.show_console_line(" Subprocess         : done", 23);
}

}  // namespace kelvaro
