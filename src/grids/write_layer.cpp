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

// A grid of a turn that has a file: the file's path as the file system sees
// it, whether the turn made it, its unit, and its bands with what writing
// them left.
struct TurnFile {
    std::string path;
    bool made = false;
    int unit = 0;
    BandFile bands;
};

// The files of one turn in `format`: the grids that are opened before any is
// written, then written together and ended in order.
class Turn {
public:
    Turn(Frame& frame, GridState& grids, GridFormat format) : frame_(frame), grids_(grids), format_(format) {}

    bool empty() const { return files_.empty(); }
    // Whether the turn's grid `k` has a file.
    bool has_file(std::size_t k) const { return k < files_.size(); }

    // Adds `w` with its file opened where nothing needs reporting; false,
    // with nothing done, where it must wait for a turn of its own or its
    // file cannot be opened so.
    bool join(const LayerWrite& w) {
        if (waits_for_own_turn(w)) return false;
        const std::string_view name = trim_right(w.file_name);
        const bool there = file_exists(frame_, name, false);
        int status = 0;
        const int unit = make_file_directory(name) ? frame_.files.open(name, open_mode(), status) : 0;
        if (unit != 0) add(w, unit, !there);
        return unit != 0;
    }

    // Adds `w` as the turn's first, opened as it is alone: a failure stops
    // the run; a designator of neither f nor i makes the directory but no
    // file, and then the turn takes no other grid.
    void open_first(const LayerWrite& w) {
        if (format_ == GridFormat::unknown) return;
        ensure_file_directory(frame_, w.file_name, {}, true);
        if (ascii() && !has_cell_letter(w.designator)) return;
        if (ascii()) cell_designator(frame_, w.designator, w.file_name);
        const OpenMode mode = open_mode();
        add(w, open_data_file(frame_, grids_, w.file_name, mode.status, mode.form, mode.access, mode.action), false);
    }

    void write() {
        std::vector<BandFile*> files;
        for (TurnFile& f : files_) files.push_back(&f.bands);
        write_bands(frame_.team(), frame_.sharing.grid_bands, grids_.band_pieces, files);
    }

    // Ends file `k`, named `name`, after those before it: a file that failed,
    // in its writing or its close, takes away the files the turn made after
    // it and stops the run.
    void end(std::size_t k, std::string_view name) {
        const TurnFile& f = files_[k];
        end_written_file(frame_, grids_, f.unit, name, f.bands, [&] {
            for (std::size_t j = k + 1; j < files_.size(); ++j) {
                frame_.files.close(files_[j].unit, false);
                if (files_[j].made) std::remove(files_[j].path.c_str());
            }
        });
    }

private:
    bool ascii() const { return format_ == GridFormat::esri_ascii; }

    OpenMode open_mode() const {
        return ascii() ? OpenMode{.action = "WRITE"}
                       : OpenMode{.status = "REPLACE", .form = "UNFORMATTED", .access = "STREAM", .action = "WRITE"};
    }

    // The cells of the raster that `w` builds whole: none for a cell list in
    // raster order.
    std::size_t whole_cells(const LayerWrite& w) const {
        const bool in_order = raster_layout(grids_.raster_layouts, *w.grid).in_order;
        return in_order ? 0 : static_cast<std::size_t>(raster_cells(w.grid->header));
    }

    // Whether `w` must be written in a turn of its own, as the first.
    bool waits_for_own_turn(const LayerWrite& w) const {
        // No file is written in another format.
        if (format_ == GridFormat::unknown) return true;
        // The turn holds as many files as may be open.
        if (files_.size() >= kMostAtOnce) return true;
        // Its file is one of the turn's: the later is written after.
        const std::string path = system_path(trim_right(w.file_name));
        if (std::any_of(files_.begin(), files_.end(), [&](const TurnFile& f) { return f.path == path; })) return true;
        // Its designator writes no file (but makes the directory) or stops the run.
        if (ascii() && (!has_cell_letter(w.designator) || parse_edit_descriptor(w.designator).kind == 0)) return true;
        // Its raster built whole would take the turn past its bound.
        return whole_cells_ > 0 && whole_cells_ + whole_cells(w) > kMostWholeCells;
    }

    void add(const LayerWrite& w, int unit, bool made) {
        const std::size_t piece = frame_.sharing.grid_bands.piece_bytes;
        TurnFile& f = files_.emplace_back();
        f.path = system_path(trim_right(w.file_name));
        f.made = made;
        f.unit = unit;
        f.bands.fd = data_descriptor(frame_, unit);
        f.bands.grid = ascii() ? ascii_grid_bands(grids_, *w.grid, parse_edit_descriptor(w.designator), w.values, piece)
                               : idf_grid_bands(frame_, grids_, *w.grid, w.values, w.description, w.write_unit, piece);
        whole_cells_ += whole_cells(w);
    }

    Frame& frame_;
    GridState& grids_;
    GridFormat format_;
    std::vector<TurnFile> files_;
    std::size_t whole_cells_ = 0;
};

// write_layers in `format` (another than ESRI ASCII or IDF writes no file),
// with console lines, log and index entries where `reported`.
void write_grids(Frame& frame, GridState& grids, GridFormat format, std::span<const LayerWrite> writes,
                 bool reported) {
    auto show_writing = [&](const LayerWrite& w) {
        if (reported) show_subprocess_on(frame, "writing", file_name_part(w.file_name));
    };
    for (std::size_t i = 0, end = 0; i < writes.size(); i = end) {
        Turn turn(frame, grids, format);
        // Shown before its file is opened, so that a failure to open it follows.
        show_writing(writes[i]);
        if (!turn.join(writes[i])) turn.open_first(writes[i]);
        end = i + 1;
        while (!turn.empty() && end < writes.size() && turn.join(writes[end])) ++end;
        turn.write();
        for (std::size_t k = 0; k < end - i; ++k) {
            const LayerWrite& w = writes[i + k];
            if (k > 0) show_writing(w);
            if (turn.has_file(k)) turn.end(k, trim_right(w.file_name));
            if (!reported) continue;
            // Only a file that exists may reach the log and the index.
            if (turn.has_file(k)) write_map_stack_entry(frame, w.description, w.file_name, w.write_unit, w.time_step);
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
    write_grids(frame, grids, GridFormat::esri_ascii, {&w, 1}, false);
    return has_cell_letter(designator);
}

void write_idf_layer(Frame& frame, GridState& grids, int slot, const GridDefinition* grid) {
    const LayerWrite w = layer_write(grid != nullptr ? *grid : grids.default_grid, slot, {});
    write_grids(frame, grids, GridFormat::idf, {&w, 1}, false);
}

}  // namespace kelvaro
