// Reading the cells of ESRI ASCII grids whole: the values of a grid, whole
// arrays and the mask of active cells.

#include "grids/esri_ascii.hpp"
#include "grids/esri_ascii_file.hpp"

#include <cstdio>
#include <type_traits>
#include <vector>

#include "frame/console.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/memory_pages.hpp"
#include "frame/run_status.hpp"
#include "frame/text_input.hpp"
#include "grids/ascii_text.hpp"
#include "grids/data_file.hpp"

namespace kelvaro {

using namespace esri_ascii_file;

namespace {

// A large array whose rows stand one to a line, read in parts of its lines
// on the team (frame.sharing.ascii_lines); false when it is not so read.
template <class T>
bool read_array_in_parts(Frame& frame, GridState& grids, std::FILE* fp, const TextScanner& scanner,
                         const GridHeader& header, std::vector<T>& values) {
    // The cell count the header gives; the team is used only when the sharing settings pick more
    // than one thread for that many cells.
    const auto n = static_cast<std::size_t>(raster_cells(header));
    WorkerTeam& team = frame.team();
    const WorkSharing& sharing = frame.sharing.ascii_lines;
    const std::size_t threads = sharing.threads_or_one(n, team);
    // With one thread the caller falls back to its serial read.
    if (threads <= 1) return false;
    // Fresh storage is first written on the team.
    values.clear();
    make_rooms_on_team_pages(team, threads, n, values);
    values.resize(n);
    // Reads from the scanner's offset, the first byte after the header, up to the file's size, in
    // sharing.parts(threads) parts; the scanner itself is not moved, so on false the serial read
    // still starts at the first cell.
    return read_ascii_array_in_parts(fileno(fp), scanner.offset(), scanner.file_size(), header, team, threads,
                                     sharing.parts(threads), grids.ascii_rows, values.data());
}

template <class T>
void read_array(Frame& frame, GridState& grids, std::string_view file_name, std::vector<T>& values, GridHeader& header, bool check) {
    const std::string name(trim_right(file_name));
    const int unit = open_data_file(frame, grids, name);
    std::FILE* fp = data_stream(frame, unit, name);
    TextScanner scanner(frame, fp, name, grids.text_buffer);
    // The caller's header changes only through take_header below, and not at all when check is
    // set.
    GridHeader got = header;
    scan_whole_ascii_header(frame, scanner, got);
    take_header(frame, name, got, header, check);
    // The array is sized by the header only when the file can hold it.
    scanner.require_cells(header);
    // On false, whether the team was not used or its read gave up, every cell is read here in
    // raster order.
    if (!read_array_in_parts(frame, grids, fp, scanner, header, values)) {
        // Each cell starts as T{} and is overwritten in order; a file whose cells run out goes to
        // stop_at_end instead of leaving zeros behind.
        values.assign(static_cast<std::size_t>(raster_cells(header)), T{});
        std::string_view w;
        for (T& v : values) {
            if constexpr (std::is_same_v<T, double>) {
                if (!scanner.real(v)) scanner.stop_at_end();
            } else {
                if (!scanner.word(w)) scanner.stop_at_end();
                // Integer arrays take a word and parse it, so a word that parse_cell_int rejects
                // stops the run with a format error.
                if (!parse_cell_int(w, v)) stop_read_error(frame, name, kFormatErrorStatus);
            }
        }
    }
    close_data_file(frame, grids, unit);
}

}  // namespace

void read_ascii_grid_values(Frame& frame, int unit, std::string_view file_name, const GridHeader& header,
                            std::vector<double>& cells) {
    std::vector<char> piece;
    // Reads from the already open unit; the header is read again into a throwaway, and the
    // geometry of `header` alone sizes the cells.
    TextScanner scanner(frame, data_stream(frame, unit, frame.files.name_of(unit)), file_name, piece);
    GridHeader skipped;
    scan_whole_ascii_header(frame, scanner, skipped);
    scanner.require_cells(header);
    // Prefilled with the header's nodata, so any cell that scan_ascii_rows does not deliver stays
    // nodata.
    cells.assign(static_cast<std::size_t>(raster_cells(header)), header.nodata);
    scan_ascii_rows(scanner, header, [&](std::int64_t i, double v) { cells[static_cast<std::size_t>(i)] = v; });
}

void build_active_cell_mask(Frame& frame, GridState& grids, std::optional<std::string_view> mask_file,
                            std::optional<std::string_view> mask_item, std::optional<int> mode) {
    const std::string item(mask_item ? *mask_item : std::string_view("Zonal"));
    const std::string file = mask_file ? std::string(trim_right(*mask_file)) : get_control_item(frame, item);
    // Mode order: an explicit mode, else SetMaskBy set to layer_asc gives 1, else the stored mode;
    // for example, no mode and SetMaskBy list keeps grids.mask_mode.
    int m = grids.mask_mode;
    if (mode) {
        m = *mode;
    } else if (get_control_item(frame, "SetMaskBy", 1, "N", "layer_asc list all") == "layer_asc") {
        m = 1;
    }
    grids.mask_mode = m;
    // The mode is stored first, so modes other than 1 are remembered without reading any file.
    if (m != 1) return;

    GridDefinition& g = grids.default_grid;
    // The default grid's ten layers are reset before its header is overwritten by the mask file's.
    g.layers.assign(10, Layer{});
    const int unit = open_data_file(frame, grids, file);
    TextScanner scanner(frame, data_stream(frame, unit, file), file, grids.text_buffer);
    scan_whole_ascii_header(frame, scanner, g.header);
    const GridHeader& h = g.header;
    // A file too short for its header never becomes a grid of that size.
    scanner.require_cells(h);
    // The offset of the first cell, where the second pass starts again.
    const std::int64_t first_row = scanner.offset();
    // Active means neither the file's nodata nor zero: with nodata -9999, 3 is active while 0 and
    // -9999 are not.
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
        // The k check keeps a second pass that finds more active cells than the first from writing
        // past the vectors.
        if (!active(v) || k == g.irow.size()) return;
        // i is the zero-based raster index, turned into a one-based row and column: with 4
        // columns, i = 9 gives row 3, column 2.
        g.irow[k] = static_cast<int>(i / h.ncols + 1);
        g.icol[k] = static_cast<int>(i % h.ncols + 1);
        ++k;
    });
    close_data_file(frame, grids, unit);
    // h refers to g.header, so its nodata is replaced only after both passes have used the file's
    // own value.
    g.header.nodata = definition_nodata(h.nodata);
}

void read_ascii_grid_int_array(Frame& frame, GridState& grids, std::string_view file_name, std::vector<std::int32_t>& values) {
    // Checked against grids.reference_header, so a file of other geometry raises 4001.
    read_array(frame, grids, file_name, values, grids.reference_header, true);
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
    show_subprocess_on(frame, "reading", file_name_part(file_name));
    read_array(frame, grids, file_name, values, header, check);
    show_subprocess(frame, "done");
}

}  // namespace kelvaro
