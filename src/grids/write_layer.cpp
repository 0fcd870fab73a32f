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

using esri_ascii_file::has_cell_letter;

namespace {

// Open files are bounded; a longer list goes in turns of this many.
constexpr std::size_t kMostAtOnce = 64;
// The rasters built whole in a turn (of cell lists not in raster order) hold
// at most this many cells together, or one raster alone however large: a
// turn takes no more memory than its largest grid written alone would, or
// than a million cells.
constexpr std::size_t kMostWholeCells = std::size_t{1} << 20;

enum class GridFormat { none, ascii, idf };

GridFormat format_named(std::string_view name) {
    if (name == "ascii") return GridFormat::ascii;
    if (name == "idf") return GridFormat::idf;
    return GridFormat::none;
}

// The grids of a turn: the files opened for them in order, each with the
// bands it is put in and what writing it left.
class Turn {
public:
    Turn(Frame& frame, GridState& grids, GridFormat format) : frame_(frame), grids_(grids), format_(format) {
        mode_.action = "WRITE";
        if (format == GridFormat::idf) {
            mode_.status = "REPLACE";
            mode_.form = "UNFORMATTED";
            mode_.access = "STREAM";
        }
    }

    // Adds `w` with its file opened where nothing needs reporting; false,
    // with nothing done, where its file cannot be made so, its designator
    // writes no file or stops the run, the turn writes its name already, or
    // its raster would pass the turn's bound.
    bool join(const LayerWrite& w) {
        const std::string_view name = trim_right(w.file_name);
        if (format_ == GridFormat::none || files_.size() >= kMostAtOnce || writes_name(name)) return false;
        if (format_ == GridFormat::ascii &&
            (!has_cell_letter(w.designator) || parse_edit_descriptor(w.designator).kind == 0)) {
            return false;
        }
        const std::size_t whole = whole_cells(w);
        if (whole_cells_ > 0 && whole_cells_ + whole > kMostWholeCells) return false;
        if (!make_file_directory(name)) return false;
        const bool there = file_exists(frame_, name, false);
        int status = 0;
        const int unit = frame_.files.open(name, mode_, status);
        if (unit == 0) return false;
        add(w, unit, !there);
        return true;
    }
    // Adds `w` as the turn's first, its file opened as the writer of its
    // format alone opens it: its directory made, then the file, a failure
    // stopping the run; a designator whose letter is neither f nor i makes
    // the directory but no file, and then the turn takes no other grid.
    void open_first(const LayerWrite& w) {
        if (format_ == GridFormat::none) return;
        ensure_file_directory(frame_, w.file_name, {}, true);
        if (format_ == GridFormat::ascii) {
            if (!has_cell_letter(w.designator)) return;
            esri_ascii_file::cell_designator(frame_, w.designator, w.file_name);
        }
        add(w, open_data_file(frame_, grids_, w.file_name, mode_.status, mode_.form, mode_.access, mode_.action),
            false);
    }
    bool has_file(std::size_t k) const { return k < files_.size(); }

    void write() {
        write_grid_bands(frame_.team(), frame_.sharing.grid_bands, grids_.band_pieces, bands_, files_);
    }
    // Ends grid k's file: a failed one takes away the files the turn made
    // after it and stops the run, as the grids written one by one would.
    void end(std::size_t k) {
        if (!has_file(k)) return;
        if (files_[k].failed()) {
            for (std::size_t j = k + 1; j < files_.size(); ++j) {
                frame_.files.close(units_[j], false);
                if (made_[j] != 0) std::remove(paths_[j].c_str());
            }
        }
        end_written_file(frame_, grids_, units_[k], names_[k], files_[k], format_ == GridFormat::idf);
    }

private:
    bool writes_name(std::string_view name) const {
        return std::find(paths_.begin(), paths_.end(), system_path(name)) != paths_.end();
    }
    std::size_t whole_cells(const LayerWrite& w) const {
        return raster_layout(grids_.raster_layouts, *w.grid).in_order ? 0
                                                                       : static_cast<std::size_t>(raster_cells(w.grid->header));
    }
    void add(const LayerWrite& w, int unit, bool made) {
        const std::string_view name = trim_right(w.file_name);
        const std::size_t piece = frame_.sharing.grid_bands.piece;
        whole_cells_ += whole_cells(w);
        names_.push_back(name);
        paths_.push_back(system_path(name));
        made_.push_back(made ? 1 : 0);
        units_.push_back(unit);
        files_.push_back({.fd = data_descriptor(frame_, unit)});
        if (format_ == GridFormat::ascii) {
            bands_.push_back(esri_ascii_file::ascii_grid_bands(grids_, *w.grid, parse_edit_descriptor(w.designator),
                                                               w.values, piece));
        } else {
            bands_.push_back(idf_grid_bands(frame_, grids_, *w.grid, w.values, w.description, w.write_unit, piece));
        }
    }

    Frame& frame_;
    GridState& grids_;
    GridFormat format_;
    OpenMode mode_;
    std::size_t whole_cells_ = 0;
    std::vector<std::string_view> names_;
    std::vector<std::string> paths_;  // as the file system sees them
    std::vector<char> made_;          // whether the turn made the file
    std::vector<int> units_;
    std::vector<BandFile> files_;
    std::vector<std::unique_ptr<GridBands>> bands_;
};

// write_layers in `format`, with its console lines and log and index entries
// where `reported`.
void write_grids(Frame& frame, GridState& grids, GridFormat format, std::span<const LayerWrite> writes,
                 bool reported) {
    auto show_writing = [&](const LayerWrite& w) {
        if (reported) show_subprocess_on(frame, "writing", file_name_part(w.file_name));
    };
    std::size_t i = 0;
    while (i < writes.size()) {
        Turn turn(frame, grids, format);
        // A grid that must be opened as it is alone is shown before its failure.
        const bool alone = !turn.join(writes[i]);
        if (alone) {
            show_writing(writes[i]);
            turn.open_first(writes[i]);
        }
        std::size_t end = i + 1;
        if (turn.has_file(0)) {
            while (end < writes.size() && turn.join(writes[end])) ++end;
        }
        turn.write();
        for (std::size_t k = i; k < end; ++k) {
            const LayerWrite& w = writes[k];
            if (k > i || !alone) show_writing(w);
            turn.end(k - i);
            if (!reported) continue;
            // Only a file that exists may reach the log and the index.
            if (turn.has_file(k - i)) write_map_stack_entry(frame, w.description, w.file_name, w.write_unit, w.time_step);
            show_subprocess(frame, "done");
        }
        i = end;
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
    write_grids(frame, grids, format_named(frame.state.output_format), writes, true);
}

void write_layer(Frame& frame, GridState& grids, int slot, std::string_view designator, GridDefinition& grid,
                 std::optional<std::string_view> time_step) {
    const LayerWrite w = layer_write(grid, slot, designator, time_step);
    write_layers(frame, grids, {&w, 1});
}

bool write_ascii_grid_layer(Frame& frame, GridState& grids, int slot, std::string_view designator,
                            const GridDefinition* grid) {
    const LayerWrite w = layer_write(grid != nullptr ? *grid : grids.default_grid, slot, designator);
    write_grids(frame, grids, GridFormat::ascii, {&w, 1}, false);
    return has_cell_letter(designator);
}

void write_idf_layer(Frame& frame, GridState& grids, int slot, const GridDefinition* grid) {
    const LayerWrite w = layer_write(grid != nullptr ? *grid : grids.default_grid, slot, {});
    write_grids(frame, grids, GridFormat::idf, {&w, 1}, false);
}

}  // namespace kelvaro
