// The ESRI ASCII header: its text as the writers write it; and an open file
// read record by record, its header first.

#include "grids/esri_ascii.hpp"
#include "grids/esri_ascii_file.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/text_input.hpp"
#include "grids/ascii_text.hpp"
#include "grids/data_file.hpp"

namespace kelvaro {

namespace esri_ascii_file {

std::string header_text(int ncols, int nrows, double xllcorner, double yllcorner, double cellsize, double nodata) {
    return "ncols        " + std::to_string(ncols) + "\n" +
           "nrows        " + std::to_string(nrows) + "\n" +
           "xllcorner    " + ascii_header_real_text(xllcorner, true) + "\n" +
           "yllcorner    " + ascii_header_real_text(yllcorner, true) + "\n" +
           "cellsize     " + ascii_header_real_text(cellsize, false) + "\n" +
           "NODATA_value " + ascii_header_real_text(nodata, false) + "\n";
}

void take_header(Frame& frame, std::string_view name, const GridHeader& got, GridHeader& header, bool check) {
    if (!check) {
        header = got;
    } else if (!grid_headers_equal(got, header)) {
        raise_error(frame, 4001, name);
    }
}

}  // namespace esri_ascii_file

using namespace esri_ascii_file;

namespace {

// Headers and single rows are read through a piece of this size (a word
// longer than it is no number).
constexpr std::size_t kHeaderPiece = 4096;

// A scanner that reads ahead of its stream leaves the stream at the first
// line after the last one it read from, where a reader of lines would stand.
void leave_stream_after_record(Frame& frame, std::FILE* fp, TextScanner& scanner) {
    scanner.new_record();
    errno = 0;
    if (fseeko(fp, static_cast<off_t>(scanner.offset()), SEEK_SET) != 0) {
        stop_read_error(frame, scanner.file_name(), failed_io_status());
    }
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

// The header from the start of an open file, through a small piece of its
// own; the stream is left at the first line after the header.
bool header_of_stream(Frame& frame, std::FILE* fp, std::string_view name, GridHeader& header) {
    std::vector<char> piece;
    TextScanner scanner(frame, fp, name, piece, kHeaderPiece);
    const bool complete = scan_ascii_header(frame, scanner, header);
    leave_stream_after_record(frame, fp, scanner);
    return complete;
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
    if (!header_of_stream(frame, data_stream(frame, u, frame.files.name_of(u)), name, got)) {
        stop_read_error(frame, name, kEndOfFileStatus);
    }
    take_header(frame, name, got, header, check);
    if (!unit) close_data_file(frame, grids, u);
}

void read_ascii_grid_header_by_item(Frame& frame, GridState& grids, std::optional<int> unit, std::string& file_name,
                                    std::optional<std::string_view> item, GridHeader& header, bool check) {
    if (!unit && item) file_name = get_control_item(frame, *item);
    read_ascii_grid_header(frame, grids, unit, file_name, header, check);
}

void skip_ascii_grid_header(Frame& frame, int unit) {
    GridHeader skipped;
    const std::string name = frame.files.name_of(unit);
    header_of_stream(frame, data_stream(frame, unit, name), name, skipped);
}

int read_ascii_grid_row(Frame& frame, int unit, std::string_view file_name, std::span<double> values) {
    std::FILE* fp = data_stream(frame, unit, frame.files.name_of(unit));
    if (values.empty()) return 0;
    errno = 0;
    const off_t at = ftello(fp);
    if (at < 0) stop_read_error(frame, file_name, failed_io_status());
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

}  // namespace kelvaro
