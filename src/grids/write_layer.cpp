#include "grids/write_layer.hpp"

#include "frame/console.hpp"
#include "frame/files.hpp"
#include "frame/run.hpp"
#include "frame/run_log.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/idf.hpp"

namespace kelvaro {

void write_layer(Run& run, int slot, std::string_view designator, GridDefinition& grid,
                 std::optional<std::string_view> time_step) {
    const Layer& layer = layer_in_slot(grid, slot);
    run.console.show_console_line(" Subprocess         : writing \"" + file_name_part(layer.FileName) + "\"", 23);
    bool written = false;
    if (run.state.output_format == "ascii") {
        written = write_ascii_grid_layer(run, slot, designator, &grid);
    } else if (run.state.output_format == "idf") {
        write_idf_layer(run, slot, &grid);
        written = true;
    }
    // Only a file that exists may reach the log and the index.
    if (written) write_map_stack_entry(run, layer.Description, layer.FileName, layer.WriteUnit, time_step);
    run.console.show_console_line(" Subprocess         : done", 23);
}

}  // namespace kelvaro
