#include "grids/grid_state.hpp"
#include "grids/idf.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame/clock.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "grids/raster_rows.hpp"

namespace kelvaro {

namespace {

// The read status of a record beyond the end of the file.
constexpr int kEndOfFileStatus = -1;
constexpr std::size_t kHeaderBytes = 52;
// Cells are read and written through pieces of this many bytes.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

void put_u32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
void put_i32(unsigned char* p, std::int32_t v) { put_u32(p, static_cast<std::uint32_t>(v)); }
void put_f32(unsigned char* p, float v) { put_u32(p, std::bit_cast<std::uint32_t>(v)); }

std::uint32_t get_u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::int32_t get_i32(const unsigned char* p) { return static_cast<std::int32_t>(get_u32(p)); }
float get_f32(const unsigned char* p) { return std::bit_cast<float>(get_u32(p)); }

std::FILE* stream_of(Frame& frame, int unit, std::string_view name) {
    std::FILE* fp = frame.files.stream(unit);
    if (fp == nullptr) stop_read_error(frame, name, EBADF);
    return fp;
}

// Reads `count` bytes at `offset`; returns how many there were. A failing
// device stops the run; the end of the file does not.
std::size_t read_at(Frame& frame, std::FILE* fp, std::string_view name, std::int64_t offset, unsigned char* out,
                    std::size_t count) {
    errno = 0;
    if (fseeko(fp, static_cast<off_t>(offset), SEEK_SET) != 0) stop_read_error(frame, name, errno != 0 ? errno : EIO);
    std::size_t got = std::fread(out, 1, count, fp);
    if (got != count && std::ferror(fp)) stop_read_error(frame, name, errno != 0 ? errno : EIO);
    return got;
}

std::int64_t file_size(Frame& frame, std::FILE* fp, std::string_view name) {
    errno = 0;
    if (fseeko(fp, 0, SEEK_END) != 0) stop_read_error(frame, name, errno != 0 ? errno : EIO);
    return static_cast<std::int64_t>(ftello(fp));
}

// Records 2, 3, 4, 6, 10, 11, 12 and 13 as a geometry; 3007 when the file is
// not equidistant.
GridHeader read_header_records(Frame& frame, std::FILE* fp, std::string_view name) {
    unsigned char w[kHeaderBytes];
    if (read_at(frame, fp, name, 0, w, kHeaderBytes) != kHeaderBytes) stop_read_error(frame, name, kEndOfFileStatus);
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
    int unit = open_file(frame, name, "OLD", "UNFORMATTED", "DIRECT");
    grids.data_unit = unit;
    return unit;
}

void close_data_file(Frame& frame, GridState& grids, int unit) {
    close_unit(frame, unit);
    if (grids.data_unit == unit) grids.data_unit = 0;
}

// The 24 characters of the C library's ctime, without its line end.
std::string ctime_text(const LocalTime& t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Days since 1970-01-01 (a Thursday) of the civil date.
    const int y = t.year - (t.month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (t.month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + t.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    const int weekday = static_cast<int>(((days % 7) + 11) % 7);  // 0 = Sunday
    const int month = std::clamp(t.month, 1, 12) - 1;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[weekday], kMonths[month], t.day, t.hour,
                  t.minute, t.second, t.year);
    return buf;
}

}  // namespace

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

void read_idf_layer(Frame& frame, GridState& grids, Layer& layer, const ReadLayerArgs& args) {
    const std::string name = layer_reading::resolve_file_name(frame, args);
    grids.grid_file_name = name;
    layer_reading::check_create_arguments(frame, args);
    GridDefinition& grid = layer_reading::grid_of(grids, args);

    const int unit = open_idf_for_reading(frame, grids, name);
    std::FILE* fp = stream_of(frame, unit, name);
    const GridHeader file = read_header_records(frame, fp, name);
    const bool same = idf_matches_grid(file, grid.header);
    if (args.SameGrid && !same) raise_error(frame, 4001, name);

    layer_reading::prepare_layer(layer, args, name, grid);

    // The cells the file holds, read a piece at a time; a cell an active
    // cell asks for beyond them is a read failure.
    const std::int64_t n = static_cast<std::int64_t>(std::max(file.ncols, 0)) * std::max(file.nrows, 0);
    const std::int64_t held = std::min(n, std::max<std::int64_t>(0, (file_size(frame, fp, name) - 52) / 4));
    std::vector<char>& buffer = grids.text_buffer;
    if (buffer.size() < kPieceBytes) buffer.resize(kPieceBytes);
    auto* piece = reinterpret_cast<unsigned char*>(buffer.data());
    const std::int64_t piece_cells = static_cast<std::int64_t>(kPieceBytes / 4);
    if (layer_reading::file_order_follows_cells(grid, file, same)) {
        // Front to back, from the first cell still wanted: the values go
        // straight to the layer.
        layer_reading::LayerFiller filler(frame, layer, args, grid, file, same, name, true);
        for (std::int64_t first = filler.wanted(); first >= 0 && first < held; first = filler.wanted()) {
            const std::int64_t count = std::min(piece_cells, held - first);
            const auto got = static_cast<std::int64_t>(
                read_at(frame, fp, name, kHeaderBytes + 4 * first, piece, static_cast<std::size_t>(4 * count)) / 4);
            if (got == 0) break;
            for (std::int64_t i = 0; i < got; ++i) filler.take(first + i, get_f32(piece + 4 * i));
        }
        filler.finish();
    } else {
        // Cells in another order: the piece that holds each one.
        std::int64_t piece_first = 0;
        std::int64_t piece_got = 0;
        layer_reading::fill_layer(frame, layer, args, grid, file, same, name, [&](std::int64_t index) -> double {
            if (index < 0 || index >= held) stop_read_error(frame, name, kEndOfFileStatus);
            if (index < piece_first || index >= piece_first + piece_got) {
                piece_first = index - index % piece_cells;
                const std::int64_t count = std::min(piece_cells, held - piece_first);
                piece_got = static_cast<std::int64_t>(read_at(frame, fp, name, kHeaderBytes + 4 * piece_first, piece,
                                                              static_cast<std::size_t>(4 * count)) / 4);
                if (index >= piece_first + piece_got) stop_read_error(frame, name, kEndOfFileStatus);
            }
            return get_f32(piece + 4 * (index - piece_first));
        });
    }
    close_data_file(frame, grids, unit);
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
    const GridHeader file = read_header_records(frame, stream_of(frame, u, name), name);
    if (check) {
        if (!idf_matches_grid(file, header)) raise_error(frame, 4001, name);
    } else {
        header = file;
    }
    if (!unit) close_data_file(frame, grids, u);
}

double read_idf_value(Frame& frame, int unit, std::int64_t record) {
    const std::string name = frame.files.name_of(unit);
    unsigned char w[4];
    if (record < 1 || record > INT64_MAX / 4 ||
        read_at(frame, stream_of(frame, unit, name), name, (record - 1) * 4, w, 4) != 4) {
        stop_read_error(frame, name, kEndOfFileStatus);
    }
    return get_f32(w);
}

void write_idf_layer(Frame& frame, GridState& grids, int slot, const GridDefinition* grid) {
    const GridDefinition& g = grid != nullptr ? *grid : grids.default_grid;
    const Layer& layer = layer_in_slot(g, slot);
    const GridHeader& h = g.header;
    ensure_file_directory(frame, layer.FileName, {}, true);

    // Every active value counts for the range, nodata included; the same
    // pass finds whether the cells come in raster order.
    float min_value = 1.0e11f;
    float max_value = -1.0e11f;
    const std::size_t active = std::min({static_cast<std::size_t>(std::max(g.ncell, 0)), layer.Values.size(),
                                         g.irow.size(), g.icol.size()});
    bool in_order = true;
    std::int64_t last = -1;
    for (std::size_t k = 0; k < active; ++k) {
        const int r = g.irow[k];
        const int c = g.icol[k];
        if (!cell_inside_grid(r, c, h)) continue;
        const std::int64_t index = (std::int64_t{r} - 1) * h.ncols + (c - 1);
        in_order = in_order && index >= last;
        last = index;
        const float v = static_cast<float>(layer.Values[k]);
        min_value = std::min(min_value, v);
        max_value = std::max(max_value, v);
    }

    unsigned char w[kHeaderBytes];
    put_i32(w, kIdfMarker);
    put_i32(w + 4, h.ncols);
    put_i32(w + 8, h.nrows);
    put_f32(w + 12, static_cast<float>(h.xllcorner));
    put_f32(w + 16, static_cast<float>(as_stored_real(h.xllcorner) + h.ncols * h.cellsize));
    put_f32(w + 20, static_cast<float>(h.yllcorner));
    put_f32(w + 24, static_cast<float>(as_stored_real(h.yllcorner) + h.nrows * h.cellsize));
    put_f32(w + 28, min_value);
    put_f32(w + 32, max_value);
    put_f32(w + 36, static_cast<float>(h.nodata));
    put_i32(w + 40, 0);
    put_f32(w + 44, static_cast<float>(h.cellsize));
    put_f32(w + 48, static_cast<float>(h.cellsize));

    const int unit = open_file(frame, layer.FileName, "REPLACE", "UNFORMATTED", "STREAM", "WRITE");
    grids.data_unit = unit;
    std::FILE* fp = frame.files.stream(unit);
    // The file goes out through one piece of bytes, a row of cells at a time.
    std::vector<char>& buffer = grids.text_buffer;
    std::size_t used = 0;
    auto flush = [&] {
        errno = 0;
        if (fp == nullptr || std::fwrite(buffer.data(), 1, used, fp) != used) {
            raise_error(frame, 3001, layer.FileName, errno != 0 ? errno : EIO);
        }
        used = 0;
    };
    auto room = [&](std::size_t bytes) {
        if (buffer.size() < kPieceBytes) buffer.resize(kPieceBytes);
        if (used + bytes > buffer.size()) flush();
        return reinterpret_cast<unsigned char*>(buffer.data()) + used;
    };
    std::copy(w, w + kHeaderBytes, room(kHeaderBytes));
    used += kHeaderBytes;
    RasterRows rows(g, layer, grids.row_values, in_order);
    const std::size_t ncols = h.ncols > 0 ? static_cast<std::size_t>(h.ncols) : 0;
    for (std::int64_t r = 0; r < h.nrows && ncols > 0; ++r) {
        const double* row = rows.row(r);
        for (std::size_t c = 0; c < ncols;) {
            const std::size_t count = std::min(ncols - c, kPieceBytes / 4);
            unsigned char* p = room(4 * count);
            for (std::size_t i = 0; i < count; ++i, ++c) put_f32(p + 4 * i, static_cast<float>(row[c]));
            used += 4 * count;
        }
    }
    unsigned char* tail = room(8 + kIdfCommentLength);
    put_i32(tail, 1);
    put_i32(tail + 4, kIdfCommentChunks);
    const std::string comment = idf_comment_text(frame, layer.Description, layer.WriteUnit);
    std::copy(comment.begin(), comment.end(), tail + 8);
    used += 8 + kIdfCommentLength;
    flush();
    errno = 0;
    if (std::fflush(fp) != 0) raise_error(frame, 3001, layer.FileName, errno != 0 ? errno : EIO);
    close_unit(frame, unit, true);
    if (grids.data_unit == unit) grids.data_unit = 0;
}

void read_idf_comment_block(Frame& frame, GridState& grids, std::string& parameter, std::string& description, std::string& unit,
                            const GridHeader& header) {
    const int u = grids.data_unit;
    const std::string name = frame.files.name_of(u);
    std::FILE* fp = stream_of(frame, u, name);
    const std::int64_t n = static_cast<std::int64_t>(std::max(header.ncols, 0)) * std::max(header.nrows, 0);
    unsigned char w[8];
    // A file that ends after its cells has no comment block; the cells are
    // counted against the file before any offset is reckoned from them.
    const std::int64_t size = file_size(frame, fp, name);
    if (n > size / 4 || 4 * (13 + n) + 8 > size) return;
    if (read_at(frame, fp, name, 4 * (13 + n), w, 8) != 8 || get_i32(w) != 1) return;
    const std::int32_t chunks = std::clamp<std::int32_t>(get_i32(w + 4), 0, kIdfCommentChunks);
    // The writer's last chunk has three characters: take what the file holds.
    std::string text(static_cast<std::size_t>(chunks) * 4, ' ');
    const std::size_t got = read_at(frame, fp, name, 4 * (15 + n), reinterpret_cast<unsigned char*>(text.data()),
                                    text.size());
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
