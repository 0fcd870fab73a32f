// Modules b and c of the yearly evaluation: the year's potential and actual
// crop yield per cell from the long-term potential yield, scaled by the
// year's potential transpiration and reduced by the year's total damage, and
// the potential and actual crop value at a price that follows the year's
// mean yield of the crop.
#pragma once

#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;
struct EvaluationState;

void update_crop_yield_and_value(Frame& frame, GridState& grids, GridDefinition& evaluation_layers,
                                 EvaluationState& state, int print_counter);

}  // namespace kelvaro
