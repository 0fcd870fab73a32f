// Writing the damage records as grids (the static maps at set-up, the results
// at every print time) and clearing the accumulators at every year end.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

class Frame;
class GridState;
class DamageState;

// Action 1 (set-up): writes the static maps marked for output and frees them.
// Action 2 (print time): advances the print counter and writes records 2-12
// marked for output. Only model 1 writes; any model shows the progress lines.
void write_damage_results(Frame& frame, GridState& grids, DamageState& damage, int model, int action);

// Year end (model 1): accumulators to 0, the survival state to 1.0.
void reset_damage_results_yearly(DamageState& damage, int model);

// The name of the damage grid of print time `print_counter` for an output
// item's value, as the writer builds it at a print time: the output format's
// extension, dated by the last simulated day (TimSim one day back) or
// numbered by the counter with the MapStack index on. The yearly evaluation
// builds the names of the year's damage grids with it.
std::string damage_grid_file_name(Frame& frame, std::string_view item_value, int print_counter);

}  // namespace kelvaro
