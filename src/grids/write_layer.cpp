#include "grids/grid_state.hpp"
#include "grids/write_layer.hpp"

#include "frame/console.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/run_log.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/idf.hpp"

namespace kelvaro {

void write_layer(Frame& frame, GridState& grids, int slot, std::string_view designator, GridDefinition& grid,
                 std::optional<std::string_view> time_step) {
    const Layer& layer = layer_in_slot(grid, slot);
    frame.console.show_console_line(" Subprocess         : writing \"" + file_name_part(layer.FileName) + "\"", 23);
    bool written = false;
    if (frame.state.output_format == "ascii") {
        written = write_ascii_grid_layer(frame, grids, slot, designator, &grid);
    } else if (frame.state.output_format == "idf") {
        write_idf_layer(frame, grids, slot, &grid);
        written = true;
    }
    // Only a file that exists may reach the log and the index.
    if (written) write_map_stack_entry(frame, layer.Description, layer.FileName, layer.WriteUnit, time_step);
    frame.console.show_console_line(" Subprocess         : done", 23);
}

}  // namespace kelvaro
