// The long-term evaluation, once per run at the first year end: module d
// looks up every long-term cell's wet and drought damage in the DOKA tables
// from its mean highest and lowest groundwater levels, reduces the drought
// damage of sprinkled cells, writes the damage grids, a warning grid and a
// district table; module e follows with the long-term actual yield of every
// cell, (1 - long-term total damage) x long-term potential yield, and the
// value table per DOKA crop over all districts together.
#pragma once

#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;
struct EvaluationState;
class InputMapCheck;

// Modules d and e as switched on, over `long_term_layers` whose district,
// DOKA crop, DOKA soil and area slots the driver has filled.
void update_long_term_damage(Frame& frame, GridState& grids, GridDefinition& long_term_layers,
                             EvaluationState& state);

// The set-up check of the maps that update_long_term_damage reads as inputs
// of the run (InputMapCheck).
void check_long_term_maps(InputMapCheck& check);

// Wet damage W and drought damage D together: D + (1 - D) x W.
inline double total_long_term_damage(double wet, double drought) { return drought + (1.0 - drought) * wet; }

}  // namespace kelvaro
