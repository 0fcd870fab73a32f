// The yearly evaluation's entry at every year end: the year counter, the
// maps the modules share (districts, crops, soils, cell areas) in their slots
// of the two evaluation cell sets, then the modules that are switched on, in
// the order a, b and c, then d and e (once per run).
#pragma once

#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;
class CropTables;
struct EvaluationState;
struct EvaluationCellSets;

// The evaluation's set-up check of the maps its year ends will read as inputs
// of the run, for the modules switched on, each against the grid of the
// cell set that reads it: a map of another geometry stops the run before
// its first day, naming the map, as its read would at a year end. Neither
// the zone map nor the grids the run itself writes and reads back are
// checked; a run that reaches no year end reads no map and is not checked.
void check_yearly_input_maps(Frame& frame, GridState& grids, const EvaluationCellSets& sets);

// `print_counter` numbers the per-step model's grids of the year just ended.
void read_yearly_input_maps(Frame& frame, GridState& grids, const CropTables& crop_tables,
                            GridDefinition& evaluation_layers, GridDefinition& long_term_layers,
                            EvaluationState& state, int print_counter);

}  // namespace kelvaro
