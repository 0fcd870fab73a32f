#include "grids/grid_state.hpp"
#include "grids/esri_ascii.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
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
#include "grids/cell_text.hpp"
#include "grids/raster_rows.hpp"

namespace kelvaro {

namespace {

// Headers and single rows are read through a piece of this size (a word
// longer than it is no number).
constexpr std::size_t kHeaderPiece = 4096;
constexpr std::size_t kFlushSize = std::size_t{1} << 20;

// ---- reading -----------------------------------------------------------

std::FILE* stream_of(Frame& frame, int unit) {
    std::FILE* fp = frame.files.stream(unit);
    if (fp == nullptr) stop_read_error(frame, frame.files.name_of(unit), EBADF);
    return fp;
}

std::size_t cell_count(const GridHeader& h) {
    if (h.nrows <= 0 || h.ncols <= 0) return 0;
    return static_cast<std::size_t>(h.nrows) * static_cast<std::size_t>(h.ncols);
}

int open_data_file(Frame& frame, GridState& grids, std::string_view file_name) {
    int unit = open_file(frame, file_name, "OLD");
    grids.data_unit = unit;
    return unit;
}

void close_data_file(Frame& frame, GridState& grids, int unit) {
    close_unit(frame, unit);
    if (grids.data_unit == unit) grids.data_unit = 0;
}

// ---- writing -----------------------------------------------------------

// One buffer per file, handed to the file whenever it holds 1 MiB; the
// buffer is the caller's, kept for the next file. Text is put straight into
// it: room() for as many characters as may come, then advance_to() their end.
class AsciiOut {
public:
    AsciiOut(Frame& frame, int unit, std::string_view file_name, std::string& buffer)
        : frame_(frame), fp_(frame.files.stream(unit)), file_name_(file_name), buf_(buffer) {}
    char* room(std::size_t chars) {
        if (used_ + chars > buf_.size()) make_room(chars);
        return buf_.data() + used_;
    }
    void advance_to(const char* end) { used_ = static_cast<std::size_t>(end - buf_.data()); }
    void append(std::string_view text) {
        char* p = room(text.size());
        std::memcpy(p, text.data(), text.size());
        used_ += text.size();
    }
    void end_line() {
        *room(1) = '\n';
        ++used_;
        if (used_ >= kFlushSize) flush();
    }
    void flush() {
        if (used_ == 0) return;
        errno = 0;
        if (fp_ == nullptr || std::fwrite(buf_.data(), 1, used_, fp_) != used_) {
            raise_error(frame_, 3001, file_name_, errno != 0 ? errno : EIO);
        }
        flushed_ += static_cast<std::int64_t>(used_);
        used_ = 0;
    }
    // Text written straight to the stream, on whichever thread, with
    // nothing in the buffer before it; 0 or the failure's status, for the
    // caller to report.
    int write_through(const char* text, std::size_t size) {
        errno = 0;
        if (fp_ == nullptr || std::fwrite(text, 1, size, fp_) != size) return errno != 0 ? errno : EIO;
        through_ += static_cast<std::int64_t>(size);
        return 0;
    }
    void report(int status) {
        if (status != 0) raise_error(frame_, 3001, file_name_, status);
    }
    // The file's bytes so far, where they are.
    std::int64_t position() const { return flushed_ + through_ + static_cast<std::int64_t>(used_); }
    // Cuts the file back to its first `bytes`, to be written again from there.
    void cut_back(std::int64_t bytes) {
        flush();
        errno = 0;
        if (fp_ == nullptr || std::fflush(fp_) != 0 || ::ftruncate(fileno(fp_), static_cast<off_t>(bytes)) != 0 ||
            fseeko(fp_, static_cast<off_t>(bytes), SEEK_SET) != 0) {
            raise_error(frame_, 3001, file_name_, errno != 0 ? errno : EIO);
        }
        flushed_ = bytes;
        through_ = 0;
    }
    // Flushes what the stream holds too, so a failed write is told as one.
    void finish() {
        flush();
        errno = 0;
        if (fp_ != nullptr && (std::fflush(fp_) != 0 || std::ferror(fp_))) {
            raise_error(frame_, 3001, file_name_, errno != 0 ? errno : EIO);
        }
    }

private:
    // The buffer grows as a file needs it, to a little over the flush size.
    void make_room(std::size_t chars) {
        const std::size_t full = kFlushSize + kSlack;
        if (used_ + chars > full) flush();
        const std::size_t want = std::max(used_ + chars, std::min(full, 2 * buf_.size() + 256));
        if (want > buf_.size()) buf_.resize(want);
    }

    static constexpr std::size_t kSlack = std::size_t{64} << 10;
    Frame& frame_;
    std::FILE* fp_;
    std::string file_name_;
    std::string& buf_;
    std::size_t used_ = 0;
    std::int64_t flushed_ = 0;
    std::int64_t through_ = 0;
};

// The header through an AsciiOut, or into a text (TextOut).
struct TextOut {
    std::string& text;
    void append(std::string_view more) { text += more; }
    void end_line() { text += '\n'; }
};

template <class Out>
void append_header(Out& out, int ncols, int nrows, double xll, double yll, double cellsize, double nodata) {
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
    int_line("ncols        ", ncols);
    int_line("nrows        ", nrows);
    real_line("xllcorner    ", xll, true);
    real_line("yllcorner    ", yll, true);
    real_line("cellsize     ", cellsize, false);
    real_line("NODATA_value ", nodata, false);
}

// A row of cells: each through put_cell, with room for its longest text.
template <class ValueOf>
void put_row(AsciiOut& out, const CellFormat& format, std::int64_t ncols, std::string& scratch, ValueOf&& value_of) {
    const std::size_t bound = cell_text_bound(format.designator());
    for (std::int64_t c = 0; c < ncols; ++c) {
        out.advance_to(put_cell(out.room(bound), format, value_of(c), c == 0, scratch));
    }
    out.end_line();
}

// Every row of the layer's raster, one after another on this thread.
void put_raster_rows(AsciiOut& out, const EditDescriptor& d, const GridDefinition& g, const Layer& layer,
                     GridState& grids) {
    RasterRows rows(g, layer, grids.row_values);
    std::string scratch;
    const CellFormat format(d);
    for (std::int64_t r = 0; r < g.header.nrows; ++r) {
        const double* row = rows.row(r);
        put_row(out, format, g.header.ncols, scratch, [row](std::int64_t c) { return row[c]; });
    }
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
    const int* irow = g.irow.data();
    const int* icol = g.icol.data();
    const std::size_t ncols = static_cast<std::size_t>(h.ncols);
    char* q = p;
    for (std::size_t r = first; r < end; ++r) {
        std::size_t k = std::min(layout.row_first[r], cells);
        const std::size_t row_end = std::min(layout.row_first[r + 1], cells);
        const int row = static_cast<int>(r) + 1;
        for (std::size_t c = 0; c < ncols; ++c) {
            const int column = static_cast<int>(c) + 1;
            double v = h.nodata;
            // The last of several cells on one spot holds it.
            while (k < row_end) {
                const int rr = irow[k];
                const int cc = icol[k];
                if (!cell_inside_grid(rr, cc, h)) {
                    ++k;
                    continue;
                }
                if (rr != row || cc < column) return false;
                if (cc > column) break;
                v = value_at(k++);
            }
            q = put_cell(q, format, v, c == 0, scratch);
        }
        for (; k < row_end; ++k) {
            if (cell_inside_grid(irow[k], icol[k], h)) return false;
        }
        *q++ = '\n';
    }
    p = q;
    return true;
}

// Rows [first, end) of a raster built whole, at `p`.
void put_raster_rows(char*& p, const CellFormat& format, const GridHeader& h, RasterRows& raster, std::size_t first,
                     std::size_t end, std::string& scratch) {
    const std::size_t ncols = static_cast<std::size_t>(h.ncols);
    char* q = p;
    for (std::size_t r = first; r < end; ++r) {
        const double* row = raster.row(static_cast<std::int64_t>(r));
        for (std::size_t c = 0; c < ncols; ++c) q = put_cell(q, format, row[c], c == 0, scratch);
        *q++ = '\n';
    }
    p = q;
}

// The rows in rounds of a band per thread: the team formats the bands of a
// round, each into a text of its own, while one of its threads writes the
// texts of the round before in row order. put_rows(p, first, end, scratch)
// puts rows [first, end) at p and returns whether their cells fitted; at a
// band whose cells did not, the rows stop and put_bands returns false.
template <class PutRows>
bool put_bands(AsciiOut& out, const EditDescriptor& d, const GridHeader& h, WorkerTeam& team, std::size_t threads,
               GridState::FormatBands& bands, PutRows&& put_rows) {
    const std::size_t ncols = static_cast<std::size_t>(h.ncols);
    const std::size_t nrows = static_cast<std::size_t>(h.nrows);
    const std::size_t band_rows = std::max<std::size_t>(1, bands.band_cells / ncols);
    const std::size_t per_round = threads;
    const std::size_t room = band_rows * (ncols * cell_text_bound(d) + 1);
    bands.texts.resize(2 * per_round);
    bands.text_ends.assign(2 * per_round, 0);
    bands.fits.assign(2 * per_round, 1);
    bands.scratch.resize(2 * per_round);
    for (std::vector<char>& text : bands.texts) {
        if (text.size() < room) text.resize(room);
    }
    out.flush();
    const std::size_t round_rows = per_round * band_rows;
    const std::size_t rounds = (nrows + round_rows - 1) / round_rows;
    std::size_t waiting = 0;  // bands of the round before, to be written
    for (std::size_t j = 0; j <= rounds; ++j) {
        const std::size_t now = (j % 2) * per_round;
        const std::size_t before = per_round - now;
        const std::size_t first = j * round_rows;
        const std::size_t count = j < rounds ? (std::min(nrows, first + round_rows) - first + band_rows - 1) / band_rows : 0;
        const int writers = waiting > 0 ? 1 : 0;
        int status = 0;
        for_each_part(&team, threads, writers + static_cast<int>(count), [&](int k) {
            if (k < writers) {
                for (std::size_t b = before; b < before + waiting && status == 0; ++b) {
                    status = out.write_through(bands.texts[b].data(), bands.text_ends[b]);
                }
                return;
            }
            const std::size_t b = now + static_cast<std::size_t>(k - writers);
            const std::size_t r0 = first + (b - now) * band_rows;
            char* p = bands.texts[b].data();
            bands.fits[b] = put_rows(p, r0, std::min(nrows, r0 + band_rows), bands.scratch[b]) ? 1 : 0;
            bands.text_ends[b] = static_cast<std::size_t>(p - bands.texts[b].data());
        });
        out.report(status);
        for (std::size_t b = now; b < now + count; ++b) {
            if (bands.fits[b] == 0) return false;
        }
        waiting = count;
    }
    return true;
}

// A layer's rows in bands: straight from the cell list where its layout
// says the cells come in raster order, else from the raster built once. A
// list changed in place since its layout was found is written again from
// the header with its layout found anew.
void put_layer_in_bands(AsciiOut& out, const EditDescriptor& d, const GridDefinition& g, const Layer& layer,
                        WorkerTeam& team, std::size_t threads, GridState& grids) {
    const GridHeader& h = g.header;
    GridState::FormatBands& bands = grids.format_bands;
    const double* values = layer.Values.data();
    const std::int64_t header_end = out.position();
    const CellFormat format(d);
    for (int attempt = 0;; ++attempt) {
        const RasterLayout& layout = raster_layout(grids.raster_layouts, g, attempt > 0);
        const std::size_t cells = std::min(layout.cells, layer.Values.size());
        bool done = false;
        if (layout.in_order && attempt < 2) {
            done = put_bands(out, d, h, team, threads, bands, [&](char*& p, std::size_t first, std::size_t end, std::string& scratch) {
                return put_listed_rows(p, format, h, layout, g, OwnValue{values}, cells, first, end, scratch);
            });
        } else {
            RasterRows raster(g, layer, grids.row_values, false);
            done = put_bands(out, d, h, team, threads, bands, [&](char*& p, std::size_t first, std::size_t end, std::string& scratch) {
                put_raster_rows(p, format, h, raster, first, end, scratch);
                return true;
            });
        }
        if (done) return;
        out.cut_back(header_end);
    }
}

// ---- grids written together --------------------------------------------

// The whole text straight to the descriptor; 0 or the failure's status. A
// band passes by the stream (fresh, so nothing waits in its buffer) so that
// it goes out whole, without a copy through the buffer, and a failure shows
// at the band that met it rather than at the close.
int write_all(int fd, const char* text, std::size_t size) {
    if (fd < 0) return EIO;
    while (size > 0) {
        errno = 0;
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 && errno != 0 ? errno : EIO;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// A file of the grids written together: its bands of rows, the first with
// the header before them, taken by the threads in order and written in order.
// `claimed` is guarded by the claims' lock; `written` counts the bands done,
// so the holder of band b waits for it to reach b; `dead` stops the file's
// further bands (a failed write, a cell list that changed).
struct TogetherFile {
    std::string header;
    int fd = -1;
    RasterLayout layout;
    std::size_t cells = 0;
    std::optional<CellFormat> format;
    std::size_t band_rows = 1;
    std::size_t bands = 1;
    std::size_t claimed = 0;
    std::atomic<std::size_t> written{0};
    std::atomic<bool> dead{false};
};

// The cells of a job's list its values cover.
std::size_t cells_with_values(const CellValues& v, std::size_t listed) {
    std::size_t cells = std::min(listed, v.own.size());
    if (!v.group_of_cell.empty()) cells = std::min(cells, v.group_of_cell.size());
    return cells;
}

// Rows [first, end) of a job's grid at p; false when a cell did not fit.
bool put_job_rows(char*& p, const AsciiGridJob& job, const TogetherFile& file, std::size_t first, std::size_t end,
                  std::string& scratch) {
    const GridDefinition& g = *job.grid;
    const CellValues& v = job.values;
    const CellFormat& format = *file.format;
    if (v.group_of_cell.empty()) {
        return put_listed_rows(p, format, g.header, file.layout, g, OwnValue{v.own.data()}, file.cells, first, end,
                               scratch);
    }
    const GroupValue value{v.own.data(), v.group_of_cell.data(), v.group_values.data(), v.group_values.size()};
    return put_listed_rows(p, format, g.header, file.layout, g, value, file.cells, first, end, scratch);
}

// The letter of a designator, in lower case ('\0' for none).
char designator_letter(std::string_view designator) {
    const std::string_view text = trim_right(designator);
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? '\0' : static_cast<char>(text[first] | 0x20);
}

// Fixed point with `significant` digits, trailing zeros trimmed; empty when
// the magnitude asks for an exponent.
std::string fixed_text(double value, int significant) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, significant - 1);
    const char* e = std::find(buf, r.ptr, 'e');
    int exponent = 0;
    if (e != r.ptr) std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exponent);
    if (exponent < -5 || exponent > 14) return {};
    char fixed[128];
    auto f = std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed, significant - 1 - exponent);
    return trim_number_text(std::string_view(fixed, static_cast<std::size_t>(f.ptr - fixed)));
}

std::string exponent_text(double value, int significant) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*E", significant - 1, value);
    return buf;
}

// The designator of a writer that writes cells whatever its letter: one the
// formatter cannot write stops before any file is made.
EditDescriptor cell_designator(Frame& frame, std::string_view designator, std::string_view file_name) {
    const EditDescriptor d = parse_edit_descriptor(designator);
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
    const EditDescriptor d = cell_designator(frame, designator, name);
    int unit = open_file(frame, name, "UNKNOWN", "FORMATTED", "SEQUENTIAL", "WRITE");
    grids.data_unit = unit;
    AsciiOut out(frame, unit, name, grids.out_buffer);
    append_header(out, ncols, nrows, xll, yll, cellsize, nodata_as_written(d, nodata));
    std::string scratch;
    const CellFormat format(d);
    const std::size_t bound = std::max(cell_text_bound(d), std::size_t{32});
    std::size_t i = 0;
    for (int r = 0; r < nrows; ++r) {
        for (int c = 0; c < ncols; ++c, ++i) {
            char* p = out.room(bound);
            if (i >= values.size()) {
                p = put_cell(p, format, nodata, c == 0, scratch);
            } else if constexpr (std::is_integral_v<T>) {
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
    out.finish();
    close_data_file(frame, grids, unit);
}

// A scanner that reads ahead of its stream leaves the stream at the first
// line after the last one it read from, where a reader of lines would stand.
void leave_stream_after_record(Frame& frame, std::FILE* fp, TextScanner& scanner) {
    scanner.new_record();
    errno = 0;
    if (fseeko(fp, static_cast<off_t>(scanner.offset()), SEEK_SET) != 0) {
        stop_read_error(frame, scanner.file_name(), errno != 0 ? errno : EIO);
    }
}

// The header from the start of an open file, through a small piece of its
// own; the stream is left at the first line after the header.
bool header_of_stream(Frame& frame, std::FILE* fp, std::string_view name, GridHeader& header) {
    std::vector<char> piece;
    TextScanner scanner(frame, fp, name, piece, kHeaderPiece);
    const bool complete = scan_ascii_header(frame, scanner, header);
    leave_stream_after_record(frame, fp, scanner);
    return complete;
}

// Reads the header for a reader of the cells: the whole header or the read error.
void scan_whole_header(Frame& frame, TextScanner& scanner, GridHeader& header) {
    if (!scan_ascii_header(frame, scanner, header)) stop_read_error(frame, scanner.file_name(), kEndOfFileStatus);
    scanner.new_record();
}

// A large array whose rows stand one to a line, read in parts of its lines
// on the team (GridState::ascii_parts); false when it is not so read.
template <class T>
bool read_array_in_parts(Frame& frame, GridState& grids, int unit, const TextScanner& scanner, const GridHeader& header,
                         std::vector<T>& values) {
    const std::size_t n = cell_count(header);
    WorkerTeam& team = frame.team();
    const std::size_t threads = grids.ascii_parts.threads_for(n, team);
    if (threads <= 1) return false;
    // Fresh storage is first written on the team.
    values.clear();
    make_room_on_team_pages(team, threads, values, n);
    values.resize(n);
    return read_ascii_array_in_parts(fileno(stream_of(frame, unit)), scanner.offset(), scanner.file_size(), header, team,
                                     threads, grids.ascii_parts.buffers, values.data());
}

template <class T>
void read_array(Frame& frame, GridState& grids, std::string_view file_name, std::vector<T>& values, GridHeader& header, bool check) {
    const std::string name(trim_right(file_name));
    int unit = open_data_file(frame, grids, name);
    TextScanner scanner(frame, stream_of(frame, unit), name, grids.text_buffer);
    GridHeader got = header;
    scan_whole_header(frame, scanner, got);
    if (check) {
        if (!grid_headers_equal(got, header)) raise_error(frame, 4001, name);
    } else {
        header = got;
    }
    // The array is sized by the header only when the file can hold it.
    scanner.require_cells(header);
    if (!read_array_in_parts(frame, grids, unit, scanner, header, values)) {
        values.assign(cell_count(header), T{});
        std::string_view w;
        for (T& v : values) {
            if constexpr (std::is_same_v<T, double>) {
                if (!scanner.real(v)) scanner.stop_at_end();
            } else {
                if (!scanner.word(w)) scanner.stop_at_end();
                if (!parse_cell_int(w, v)) stop_read_error(frame, name, kFormatErrorStatus);
            }
        }
    }
    close_data_file(frame, grids, unit);
}

}  // namespace

std::string ascii_header_real_text(double value, bool is_corner) {
    if (value == 0.0) return is_corner ? "0.0" : "0";
    if (!std::isfinite(value)) return exponent_text(value, 15);
    // Fifteen significant digits as a rule; seventeen when fifteen would not
    // read back to the same value, since readers compare corners exactly.
    for (int significant : {15, 17}) {
        std::string text = fixed_text(value, significant);
        if (text.empty()) text = exponent_text(value, significant);
        double back = 0.0;
        if (significant == 17 || (parse_free_real(text, back) && back == value)) return text;
    }
    return {};
}

void read_ascii_grid_header(Frame& frame, GridState& grids, std::optional<int> unit, std::string_view file_name, GridHeader& header,
                            bool check) {
    const std::string name(trim_right(file_name));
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
    if (!unit && item) file_name = get_control_item(frame, *item);
    read_ascii_grid_header(frame, grids, unit, file_name, header, check);
}

void skip_ascii_grid_header(Frame& frame, int unit) {
    GridHeader skipped;
    header_of_stream(frame, stream_of(frame, unit), frame.files.name_of(unit), skipped);
}

int read_ascii_grid_row(Frame& frame, int unit, std::string_view file_name, std::span<double> values) {
    std::FILE* fp = stream_of(frame, unit);
    if (values.empty()) return 0;
    errno = 0;
    const off_t at = ftello(fp);
    if (at < 0) stop_read_error(frame, file_name, errno != 0 ? errno : EIO);
    std::vector<char> piece;
    TextScanner scanner(frame, fp, file_name, piece, kHeaderPiece);
    scanner.seek(at);
    std::size_t n = 0;
    for (std::string_view w; n < values.size() && scanner.word(w); ++n) {
        if (!parse_free_real(w, values[n])) stop_read_error(frame, file_name, kFormatErrorStatus);
    }
    leave_stream_after_record(frame, fp, scanner);
    return static_cast<int>(n);
}

void read_ascii_grid_values(Frame& frame, int unit, std::string_view file_name, const GridHeader& header,
                            std::vector<double>& cells) {
    std::vector<char> piece;
    TextScanner scanner(frame, stream_of(frame, unit), file_name, piece);
    GridHeader skipped;
    scan_whole_header(frame, scanner, skipped);
    scanner.require_cells(header);
    cells.assign(cell_count(header), header.nodata);
    scan_ascii_rows(scanner, header, [&](std::int64_t i, double v) { cells[static_cast<std::size_t>(i)] = v; });
}

bool write_ascii_grid_layer(Frame& frame, GridState& grids, int slot, std::string_view designator, const GridDefinition* grid) {
    const GridDefinition& g = grid != nullptr ? *grid : grids.default_grid;
    const Layer& layer = layer_in_slot(g, slot);
    const GridHeader& h = g.header;
    ensure_file_directory(frame, layer.FileName, {}, true);
    const char letter = designator_letter(designator);
    if (letter != 'f' && letter != 'i') return false;
    const EditDescriptor d = cell_designator(frame, designator, layer.FileName);

    int unit = open_file(frame, layer.FileName, "UNKNOWN", "FORMATTED", "SEQUENTIAL", "WRITE");
    grids.data_unit = unit;
    AsciiOut out(frame, unit, layer.FileName, grids.out_buffer);
    append_header(out, h.ncols, h.nrows, h.xllcorner, h.yllcorner, h.cellsize, nodata_as_written(d, h.nodata));
    WorkerTeam& team = frame.team();
    if (const std::size_t threads = grids.format_bands.threads_for(cell_count(h), team); threads > 1) {
        put_layer_in_bands(out, d, g, layer, team, threads, grids);
    } else {
        put_raster_rows(out, d, g, layer, grids);
    }
    out.finish();
    close_data_file(frame, grids, unit);
    return true;
}

std::optional<EditDescriptor> ascii_cell_designator(std::string_view designator) {
    const char letter = designator_letter(designator);
    if (letter != 'f' && letter != 'i') return std::nullopt;
    const EditDescriptor d = parse_edit_descriptor(designator);
    if (d.kind == 0) return std::nullopt;
    return d;
}

bool ascii_cells_in_raster_order(GridState& grids, const GridDefinition& grid) {
    return raster_layout(grids.raster_layouts, grid).in_order;
}

void write_ascii_grids_together(Frame& frame, GridState& grids, std::span<AsciiGridJob> jobs) {
    const std::size_t n = jobs.size();
    if (n == 0) return;
    GridState::GridsAtOnce& at_once = grids.grids_at_once;
    // Everything the threads share is found here, before they start.
    std::vector<TogetherFile> files(n);
    std::size_t all_cells = 0;
    std::size_t room = 0;
    for (std::size_t f = 0; f < n; ++f) {
        const AsciiGridJob& job = jobs[f];
        const GridHeader& h = job.grid->header;
        TogetherFile& file = files[f];
        TextOut header{file.header};
        append_header(header, h.ncols, h.nrows, h.xllcorner, h.yllcorner, h.cellsize,
                      nodata_as_written(job.designator, h.nodata));
        std::FILE* stream = frame.files.stream(job.unit);
        file.fd = stream != nullptr ? fileno(stream) : -1;
        file.layout = raster_layout(grids.raster_layouts, *job.grid);
        file.cells = cells_with_values(job.values, file.layout.cells);
        file.format.emplace(job.designator);
        const std::size_t ncols = static_cast<std::size_t>(std::max(h.ncols, 0));
        const std::size_t nrows = static_cast<std::size_t>(std::max(h.nrows, 0));
        const std::size_t row_bytes = ncols * cell_text_bound(job.designator) + 1;
        file.band_rows = std::max<std::size_t>(1, at_once.band_bytes / row_bytes);
        file.bands = std::max<std::size_t>(1, (nrows + file.band_rows - 1) / file.band_rows);
        room = std::max(room, file.header.size() + std::min(nrows, file.band_rows) * row_bytes);
        all_cells += ncols * nrows;
    }
    WorkerTeam& team = frame.team();
    const std::size_t threads = at_once.threads_for(all_cells, team);
    at_once.texts.resize(std::max(at_once.texts.size(), threads));
    at_once.scratch.resize(std::max(at_once.scratch.size(), threads));
    for (std::size_t t = 0; t < threads; ++t) {
        if (at_once.texts[t].size() < room) at_once.texts[t].resize(room);
    }

    // A thread keeps to its file while it has bands left, then takes the
    // next file nobody has begun, then helps the file with most bands left.
    // No file past the first that failed is taken further.
    std::mutex claims;
    std::size_t next_file = 0;
    std::atomic<std::size_t> first_failed{n};
    std::exception_ptr first_thrown;
    auto claim = [&](std::size_t& f, std::size_t& band) {
        const std::lock_guard<std::mutex> lock(claims);
        const std::size_t limit = first_failed.load();
        auto open = [&](std::size_t i) { return i < limit && !files[i].dead.load() && files[i].claimed < files[i].bands; };
        if (f >= n || !open(f)) {
            f = n;
            if (next_file < limit) {
                f = next_file++;
            } else {
                std::size_t most = 0;
                for (std::size_t i = 0; i < next_file; ++i) {
                    if (open(i) && files[i].bands - files[i].claimed > most) {
                        most = files[i].bands - files[i].claimed;
                        f = i;
                    }
                }
            }
            if (f == n) return false;
        }
        band = files[f].claimed++;
        return true;
    };
    for_each_part(&team, threads, static_cast<int>(threads), [&](int t) {
        std::vector<char>& text = at_once.texts[static_cast<std::size_t>(t)];
        std::string& scratch = at_once.scratch[static_cast<std::size_t>(t)];
        std::size_t f = n;
        std::size_t band = 0;
        while (claim(f, band)) {
            TogetherFile& file = files[f];
            AsciiGridJob& job = jobs[f];
            char* p = text.data();
            bool fits = true;
            std::exception_ptr thrown;
            try {
                if (!file.dead.load(std::memory_order_relaxed)) {
                    if (band == 0) p = std::copy(file.header.begin(), file.header.end(), p);
                    const std::size_t nrows = static_cast<std::size_t>(std::max(job.grid->header.nrows, 0));
                    const std::size_t first = std::min(nrows, band * file.band_rows);
                    fits = put_job_rows(p, job, file, first, std::min(nrows, first + file.band_rows), scratch);
                }
            } catch (...) {
                // Kept for the caller; the band still passes, so that no
                // thread waits on it for ever.
                thrown = std::current_exception();
            }
            // The file's bands go out in order; the job is only changed here.
            for (std::size_t done = file.written.load(std::memory_order_acquire); done != band;
                 done = file.written.load(std::memory_order_acquire)) {
                file.written.wait(done, std::memory_order_acquire);
            }
            if (thrown) {
                file.dead.store(true);
                const std::lock_guard<std::mutex> lock(claims);
                if (!first_thrown) first_thrown = thrown;
            } else if (!file.dead.load() && f < first_failed.load()) {
                if (!fits) {
                    job.misfit = true;
                    file.dead.store(true);
                } else if (const int status = write_all(file.fd, text.data(), static_cast<std::size_t>(p - text.data()));
                           status != 0) {
                    job.status = status;
                    file.dead.store(true);
                    std::size_t limit = first_failed.load();
                    while (f < limit && !first_failed.compare_exchange_weak(limit, f)) {
                    }
                }
            }
            file.written.store(band + 1, std::memory_order_release);
            file.written.notify_all();
        }
    });
    if (first_thrown) std::rethrow_exception(first_thrown);
}

void end_ascii_grid_job(Frame& frame, GridState& grids, AsciiGridJob& job) {
    if (job.misfit && job.status == 0) {
        // Rare: the list was changed in place since its layout was found. The
        // grid is written again whole, on this thread, from its cells as
        // they now stand, and the layout found anew for the next writes.
        const GridDefinition& g = *job.grid;
        const GridHeader& h = g.header;
        raster_layout(grids.raster_layouts, g, true);
        Layer cells;
        cells.Values.assign(job.values.own.begin(), job.values.own.end());
        const CellValues& v = job.values;
        const GroupValue grouped{v.own.data(), v.group_of_cell.data(), v.group_values.data(), v.group_values.size()};
        for (std::size_t k = 0; k < std::min(cells.Values.size(), v.group_of_cell.size()); ++k) {
            cells.Values[k] = grouped(k);
        }
        AsciiOut out(frame, job.unit, job.file_name, grids.out_buffer);
        out.cut_back(0);
        append_header(out, h.ncols, h.nrows, h.xllcorner, h.yllcorner, h.cellsize, nodata_as_written(job.designator, h.nodata));
        put_raster_rows(out, job.designator, g, cells, grids);
        out.flush();
    }
    if (job.status != 0) raise_error(frame, 3001, job.file_name, job.status);
    AsciiOut out(frame, job.unit, job.file_name, grids.out_buffer);
    out.finish();
    close_data_file(frame, grids, job.unit);
}

void write_ascii_grid_header(Frame& frame, int unit, std::string_view file_name, int ncols, int nrows, double xllcorner,
                             double yllcorner, double cellsize, double nodata) {
    std::string buffer;
    AsciiOut out(frame, unit, trim_right(file_name), buffer);
    append_header(out, ncols, nrows, xllcorner, yllcorner, cellsize, nodata);
    out.flush();
}

void build_active_cell_mask(Frame& frame, GridState& grids, std::optional<std::string_view> mask_file,
                            std::optional<std::string_view> mask_item, std::optional<int> mode) {
    const std::string item(mask_item ? *mask_item : std::string_view("Zonal"));
    const std::string file = mask_file ? std::string(trim_right(*mask_file)) : get_control_item(frame, item);
    int m = grids.mask_mode;
    if (mode) {
        m = *mode;
    } else if (get_control_item(frame, "SetMaskBy", 1, "N", "layer_asc list all") == "layer_asc") {
        m = 1;
    }
    grids.mask_mode = m;
    if (m != 1) return;

    GridDefinition& g = grids.default_grid;
    g.layers.assign(10, Layer{});
    int unit = open_data_file(frame, grids, file);
    TextScanner scanner(frame, stream_of(frame, unit), file, grids.text_buffer);
    scan_whole_header(frame, scanner, g.header);
    const GridHeader& h = g.header;
    // A file too short for its header never becomes a grid of that size.
    scanner.require_cells(h);
    const std::int64_t first_row = scanner.offset();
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
        if (!active(v) || k == g.irow.size()) return;
        g.irow[k] = static_cast<int>(i / h.ncols + 1);
        g.icol[k] = static_cast<int>(i % h.ncols + 1);
        ++k;
    });
    close_data_file(frame, grids, unit);
    g.header.nodata = definition_nodata(h.nodata);
}

void write_ascii_grid_real4(Frame& frame, GridState& grids, std::string_view file_name, int ncols, int nrows, double xllcorner,
                            double yllcorner, double cellsize, double nodata, std::span<const float> values,
                            std::string_view designator) {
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
    frame.console.show_console_line(" Subprocess         : reading \"" + file_name_part(file_name) + "\"", 23);
    read_array(frame, grids, file_name, values, header, check);
    frame.console.show_console_line(" Subprocess         : done", 23);
}

}  // namespace kelvaro
