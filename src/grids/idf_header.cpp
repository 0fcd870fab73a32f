// The IDF header records and the comment block after the cells.

#include "grids/idf.hpp"
#include "grids/idf_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "frame/clock.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/little_endian.hpp"
#include "frame/text_input.hpp"
#include "grids/data_file.hpp"

namespace kelvaro {

namespace idf_file {

std::size_t read_at(Frame& frame, std::FILE* fp, std::string_view name, std::int64_t offset, unsigned char* out,
                    std::size_t count) {
    int status = 0;
    const std::int64_t got = read_bytes_at(fileno(fp), offset, out, count, status);
    if (got < 0) stop_read_error(frame, name, status);
    return static_cast<std::size_t>(got);
}

unsigned char* run_piece(GridState& grids) {
    if (grids.text_buffer.size() < kPieceBytes) grids.text_buffer.resize(kPieceBytes);
    return reinterpret_cast<unsigned char*>(grids.text_buffer.data());
}

std::int64_t file_size(Frame& frame, std::FILE* fp, std::string_view name) {
    // A regular file says its size without a seek to its end.
    struct stat st {};
    errno = 0;
    if (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode)) return static_cast<std::int64_t>(st.st_size);
    if (fseeko(fp, 0, SEEK_END) != 0) stop_read_error(frame, name, failed_io_status());
    return static_cast<std::int64_t>(ftello(fp));
}

// Records 2, 3, 4, 6, 10, 11, 12 and 13 as a geometry; 3007 when the file is
// not equidistant, the read error when it ends before the cells the header
// promises.
GridHeader read_header_records(Frame& frame, std::FILE* fp, std::string_view name) {
    unsigned char w[kIdfHeaderBytes];
    if (read_at(frame, fp, name, 0, w, kIdfHeaderBytes) != kIdfHeaderBytes) {
        stop_read_error(frame, name, kEndOfFileStatus);
    }
    GridHeader h;
    h.ncols = get_i32(w + 4);
    h.nrows = get_i32(w + 8);
    h.xllcorner = get_f32(w + 12);
    h.yllcorner = get_f32(w + 20);
    h.nodata = get_f32(w + 36);
    const std::int32_t equidistance = get_i32(w + 40);
    const float dx = get_f32(w + 44);
    const float dy = get_f32(w + 48);
    if (equidistance != 0 || dx != dy) raise_error(frame, 3007, name);
    h.cellsize = dx;
    // Every caller sizes its work by the header: a file cut short never gets that far.
    if (raster_cells(h) > (file_size(frame, fp, name) - static_cast<std::int64_t>(kIdfHeaderBytes)) / 4) {
        stop_read_error(frame, name, kEndOfFileStatus);
    }
    return h;
}

// The file holds its corner and cell size in single precision; a grid matches
// when its own values, so rounded, are the file's.
bool idf_matches_grid(const GridHeader& file, const GridHeader& grid) {
    return file.ncols == grid.ncols && file.nrows == grid.nrows &&
           file.xllcorner == as_stored_real(grid.xllcorner) && file.yllcorner == as_stored_real(grid.yllcorner) &&
           file.cellsize == as_stored_real(grid.cellsize);
}

int open_idf_for_reading(Frame& frame, GridState& grids, std::string_view name) {
    return open_data_file(frame, grids, name, "OLD", "UNFORMATTED", "DIRECT");
}

}  // namespace idf_file

using namespace idf_file;

std::string idf_comment_text(Frame& frame, std::string_view description, std::string_view unit) {
    std::string text = "User :";
    if (const char* user = std::getenv("USERNAME"); user != nullptr) {
        text += trim_right(std::string_view(user).substr(0, 50));
    }
    text += "\r\n";
    text += "iMODFLOW Version 2005: \r\n";
    text += "Creation Date: " + ctime_text(frame.clock().now()) + "\r\n";
    text += "Parameter:";
    text += trim_right(description);
    text += "\r\n";
    text += "Units:";
    text += trim_right(unit);
    text.resize(kIdfCommentLength, ' ');
    return text;
}

void read_idf_header(Frame& frame, GridState& grids, std::optional<int> unit, std::string_view file_name,
                     std::optional<std::string_view> item, GridHeader& header, bool check) {
    std::string name;
    int u = 0;
    if (unit) {
        u = *unit;
        name = file_name.empty() ? frame.files.name_of(u) : std::string(trim_right(file_name));
    } else {
        name = item ? get_control_item(frame, *item) : std::string(trim_right(file_name));
        u = open_idf_for_reading(frame, grids, name);
    }
    const GridHeader file = read_header_records(frame, data_stream(frame, u, name), name);
    if (check) {
        if (!idf_matches_grid(file, header)) raise_error(frame, 4001, name);
    } else {
        header = file;
    }
    if (!unit) close_data_file(frame, grids, u);
}

void read_idf_comment_block(Frame& frame, GridState& grids, std::string& parameter, std::string& description, std::string& unit,
                            const GridHeader& header) {
    const int u = grids.data_unit;
    const std::string name = frame.files.name_of(u);
    std::FILE* fp = data_stream(frame, u, name);
    const std::int64_t n = raster_cells(header);
    unsigned char w[8];
    // A file that ends after its cells has no comment block; the cells are
    // counted against the file before any offset is reckoned from them.
    const std::int64_t size = file_size(frame, fp, name);
    if (n > size / 4 || idf_cell_offset(n) + 8 > size) return;
    if (read_at(frame, fp, name, idf_cell_offset(n), w, 8) != 8 || get_i32(w) != 1) return;
    const std::int32_t words = std::clamp<std::int32_t>(get_i32(w + 4), 0, kIdfCommentWords);
    // The writer's last word has three characters: take what the file holds.
    std::string text(static_cast<std::size_t>(words) * 4, ' ');
    const std::size_t got =
        read_at(frame, fp, name, idf_cell_offset(n) + 8, reinterpret_cast<unsigned char*>(text.data()), text.size());
    text.resize(std::min<std::size_t>(got, kIdfCommentLength));

    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::string lower = to_lower_case(line);
        std::string* target = nullptr;
        if (lower.find("parameter:") != std::string::npos || lower.find("variable:") != std::string::npos) {
            target = &parameter;
        } else if (lower.find("description:") != std::string::npos) {
            target = &description;
        } else if (lower.find("units:") != std::string::npos) {
            target = &unit;
        }
        if (target != nullptr) *target = std::string(trim_right(line.substr(line.find(':') + 1)));
        start = end + 2;
    }
}

}  // namespace kelvaro
