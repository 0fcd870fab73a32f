// The hydrological results as grids: at set-up the static layers (area
// information, type of sprinkling) and one legend file per domain in use; at
// every print time each period variable written for output, every cell
// carrying its output area's value in the variable's output unit.
#pragma once

namespace kelvaro {

class Frame;
class GridState;
class HydroLinkState;
struct ResultLayersWriter;

// Mode 1 static layers, mode 2 period layers; the legend files at the first
// call whatever its mode. Any other mode writes the legends (first call) and
// the process lines only.
void write_model_results_layers(Frame& frame, GridState& grids, HydroLinkState& link, ResultLayersWriter& writer,
                                int mode);

}  // namespace kelvaro
