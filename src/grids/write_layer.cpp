#include "grids/grid_state.hpp"
#include "grids/write_layer.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/run_log.hpp"
#include "frame/run_status.hpp"
#include "grids/band_writer.hpp"
#include "grids/data_file.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/esri_ascii_file.hpp"
#include "grids/idf.hpp"

namespace kelvaro {

using namespace esri_ascii_file;

namespace {

// Open files are bounded; a longer list goes in turns of this many.
constexpr std::size_t kMostAtOnce = 64;
// The rasters a turn builds whole (of cell lists not in raster order) hold at
// most this many cells together, or one raster however large: a turn takes
// no more memory for them than its largest grid alone, or a million cells.
constexpr std::size_t kMostWholeCells = std::size_t{1} << 20;

// write_layers in `format` ("ascii", "idf"; another writes no file), with
// console lines, log and index entries where `reported`.
void write_grids(Frame& frame, GridState& grids, std::string_view format, std::span<const LayerWrite> writes,
                 bool reported) {
    const bool ascii = format == "ascii";
    const bool files_written = ascii || format == "idf";
    const OpenMode mode = ascii ? OpenMode{.action = "WRITE"}
                                : OpenMode{.status = "REPLACE", .form = "UNFORMATTED", .access = "STREAM", .action = "WRITE"};
    auto show_writing = [&](const LayerWrite& w) {
        if (reported) show_subprocess_on(frame, "writing", file_name_part(w.file_name));
    };
    auto whole_cells = [&](const LayerWrite& w) {
        const bool in_order = raster_layout(grids.raster_layouts, *w.grid).in_order;
        return in_order ? 0 : static_cast<std::size_t>(raster_cells(w.grid->header));
    };
    for (std::size_t i = 0, end = 0; i < writes.size(); i = end) {
        // The grids of a turn that have a file, in order: the file's path as the
        // file system sees it, whether the turn made it, its unit, its bands and
        // what writing them left; and the cells of the rasters built whole.
        std::vector<std::string> paths;
        std::vector<char> made;
        std::vector<int> units;
        std::vector<std::unique_ptr<GridBands>> bands;
        std::vector<BandFile> files;
        std::size_t whole = 0;
        auto add = [&](const LayerWrite& w, int unit, bool made_here) {
            const std::size_t piece = frame.sharing.grid_bands.piece_bytes;
            paths.push_back(system_path(trim_right(w.file_name)));
            made.push_back(made_here ? 1 : 0);
            units.push_back(unit);
            files.push_back({.fd = data_descriptor(frame, unit)});
            bands.push_back(ascii ? ascii_grid_bands(grids, *w.grid, parse_edit_descriptor(w.designator), w.values, piece)
                                  : idf_grid_bands(frame, grids, *w.grid, w.values, w.description, w.write_unit, piece));
            whole += whole_cells(w);
        };
        // Adds `w` with its file opened where nothing needs reporting; false,
        // with nothing done, where its designator, directory, file, name (one
        // of the turn's) or raster (past the turn's bound) stand in the way.
        auto join = [&](const LayerWrite& w) {
            const std::string_view name = trim_right(w.file_name);
            if (!files_written || files.size() >= kMostAtOnce ||
                std::find(paths.begin(), paths.end(), system_path(name)) != paths.end() ||
                (ascii && (!has_cell_letter(w.designator) || parse_edit_descriptor(w.designator).kind == 0)) ||
                (whole > 0 && whole + whole_cells(w) > kMostWholeCells)) {
                return false;
            }
            const bool there = file_exists(frame, name, false);
            int status = 0;
            const int unit = make_file_directory(name) ? frame.files.open(name, mode, status) : 0;
            if (unit != 0) add(w, unit, !there);
            return unit != 0;
        };
        // Adds `w` as the turn's first, opened as it is alone: a failure stops
        // the run; a designator of neither f nor i makes the directory but no
        // file, and then the turn takes no other grid.
        auto open_first = [&](const LayerWrite& w) {
            if (!files_written) return;
            ensure_file_directory(frame, w.file_name, {}, true);
            if (ascii && !has_cell_letter(w.designator)) return;
            if (ascii) cell_designator(frame, w.designator, w.file_name);
            add(w, open_data_file(frame, grids, w.file_name, mode.status, mode.form, mode.access, mode.action), false);
        };
        // Shown before its file is opened, so that a failure to open it follows.
        show_writing(writes[i]);
        if (!join(writes[i])) open_first(writes[i]);
        end = i + 1;
        while (!files.empty() && end < writes.size() && join(writes[end])) ++end;
        write_bands(frame.team(), frame.sharing.grid_bands, grids.band_pieces, bands, files);
        for (std::size_t k = 0; k < end - i; ++k) {
            const LayerWrite& w = writes[i + k];
            if (k > 0) show_writing(w);
            const bool written = k < files.size();
            // A failed grid takes away the files its turn made after it.
            for (std::size_t j = k + 1; written && files[k].failed() && j < files.size(); ++j) {
                frame.files.close(units[j], false);
                if (made[j] != 0) std::remove(paths[j].c_str());
            }
            if (written) end_written_file(frame, grids, units[k], trim_right(w.file_name), files[k], !ascii);
            if (!reported) continue;
            // Only a file that exists may reach the log and the index.
            if (written) write_map_stack_entry(frame, w.description, w.file_name, w.write_unit, w.time_step);
            show_subprocess(frame, "done");
        }
    }
}

}  // namespace

LayerWrite layer_write(const GridDefinition& grid, int slot, std::string_view designator,
                       std::optional<std::string_view> time_step) {
    const Layer& layer = layer_in_slot(grid, slot);
    return {.grid = &grid, .file_name = layer.FileName, .description = layer.Description,
            .write_unit = layer.WriteUnit, .designator = designator, .time_step = time_step,
            .values = {.own = layer.Values, .group_of_cell = {}, .group_values = {}}};
}

void write_layers(Frame& frame, GridState& grids, std::span<const LayerWrite> writes) {
    write_grids(frame, grids, frame.state.output_format, writes, true);
}

void write_layer(Frame& frame, GridState& grids, int slot, std::string_view designator, GridDefinition& grid,
                 std::optional<std::string_view> time_step) {
    const LayerWrite w = layer_write(grid, slot, designator, time_step);
    write_layers(frame, grids, {&w, 1});
}

bool write_ascii_grid_layer(Frame& frame, GridState& grids, int slot, std::string_view designator,
                            const GridDefinition* grid) {
    const LayerWrite w = layer_write(grid != nullptr ? *grid : grids.default_grid, slot, designator);
    write_grids(frame, grids, "ascii", {&w, 1}, false);
    return has_cell_letter(designator);
}

void write_idf_layer(Frame& frame, GridState& grids, int slot, const GridDefinition* grid) {
    const LayerWrite w = layer_write(grid != nullptr ? *grid : grids.default_grid, slot, {});
    write_grids(frame, grids, "idf", {&w, 1}, false);
}

}  // namespace kelvaro
