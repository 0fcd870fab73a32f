#include "grids/grid_state.hpp"
#include "grids/write_layer.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/console.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/run_log.hpp"
#include "frame/run_status.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/idf.hpp"

namespace kelvaro {

void write_layer(Frame& frame, GridState& grids, int slot, std::string_view designator, GridDefinition& grid,
                 std::optional<std::string_view> time_step) {
    const Layer& layer = layer_in_slot(grid, slot);
    show_subprocess_on(frame, "writing", file_name_part(layer.FileName));
    bool written = false;
    if (frame.state.output_format == "ascii") {
        written = write_ascii_grid_layer(frame, grids, slot, designator, &grid);
    } else if (frame.state.output_format == "idf") {
        write_idf_layer(frame, grids, slot, &grid);
        written = true;
    }
    // Only a file that exists may reach the log and the index.
    if (written) write_map_stack_entry(frame, layer.Description, layer.FileName, layer.WriteUnit, time_step);
    show_subprocess(frame, "done");
}

namespace {

// A failed grid ends the turn where writing each in turn would: the files
// opened for the grids after it are closed, and those the turn made are
// taken away again.
void drop_files_after(Frame& frame, std::span<const AsciiGridJob> jobs, std::span<const std::string> paths,
                      std::span<const char> made, std::size_t failed) {
    for (std::size_t j = failed + 1; j < jobs.size(); ++j) {
        frame.files.close(jobs[j].unit, false);
        if (made[j] != 0) std::remove(paths[j].c_str());
    }
}

}  // namespace

void write_layers(Frame& frame, GridState& grids, std::span<const LayerWrite> writes,
                  const std::function<void(std::size_t)>& write_alone) {
    // Open files are bounded; a longer list goes in turns of this many.
    constexpr std::size_t kMostAtOnce = 64;
    const bool ascii = frame.state.output_format == "ascii";
    OpenMode mode;
    mode.action = "WRITE";
    std::vector<AsciiGridJob> jobs;
    std::vector<std::string> paths;  // of the jobs, as the file system sees them
    std::vector<char> made;          // whether the turn made the job's file
    std::size_t i = 0;
    while (i < writes.size()) {
        // The files opened in order up to the first that must go alone, so an
        // open that fails there fails after the grids before it are written.
        jobs.clear();
        paths.clear();
        made.clear();
        std::size_t j = i;
        bool alone = false;
        for (; j < writes.size() && jobs.size() < kMostAtOnce; ++j) {
            const LayerWrite& w = writes[j];
            const std::string_view name = trim_right(w.file_name);
            // A name written twice is written in turn, the later over the earlier.
            std::string path = system_path(name);
            if (std::find(paths.begin(), paths.end(), path) != paths.end()) break;
            const std::optional<EditDescriptor> d = ascii ? ascii_cell_designator(w.designator) : std::nullopt;
            const bool there = file_exists(frame, name, false);
            int status = 0;
            const int unit = d && ascii_cells_in_raster_order(grids, *w.grid) && make_file_directory(name)
                                 ? frame.files.open(name, mode, status)
                                 : 0;
            if (unit == 0) {
                alone = true;
                break;
            }
            paths.push_back(std::move(path));
            made.push_back(there ? 0 : 1);
            jobs.push_back({.grid = w.grid, .file_name = std::string(name), .designator = *d, .values = w.values,
                            .unit = unit});
        }
        write_ascii_grids_together(frame, grids, jobs);
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            const LayerWrite& w = writes[i + k];
            show_subprocess_on(frame, "writing", file_name_part(w.file_name));
            if (jobs[k].failed()) drop_files_after(frame, jobs, paths, made, k);
            end_ascii_grid_job(frame, grids, jobs[k]);
            write_map_stack_entry(frame, w.description, w.file_name, w.write_unit, w.time_step);
            show_subprocess(frame, "done");
        }
        if (alone) write_alone(j++);
        i = j;
    }
}

}  // namespace kelvaro
