// The damage model's entry for the schedule: the set-up of the per-step model
// (tables, crop cells, damage records), its daily update, and the set-up of
// the yearly evaluation's cell sets. Each call is framed by the progress
// lines on console row 22.
#pragma once

#include "crop_damage/daily_damage.hpp"
#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;
struct EvaluationCellSets;

// Model 1, action 1: translations, crop parameters, remaining crop (with the
// update flags), the crop cells and their records over `svat_layers`.
void setup_damage_model(Frame& frame, GridState& grids, CropTables& tables, DamageState& damage,
                        const GridDefinition& svat_layers);
// Model 1, action 2, the damage of the current day, in three steps, so that
// the caller may run the day's parts in a round of the team with other
// work: the progress line and the day made; every part of the day run
// (alone or with the other work); the warnings joined and logged and the
// "done" line.
DamageDay begin_damage_update(Frame& frame, const CropTables& tables, DamageState& damage,
                              const GridDefinition& svat_layers);
void end_damage_update(Frame& frame, DamageDay& day);
// The day of TimSim for every crop cell on its own, with a warning line in
// the run log for every replaced fraction (the lines of the call aside).
void compute_daily_crop_damage(Frame& frame, const CropTables& tables, DamageState& damage,
                               const GridDefinition& svat_layers);
// Model 2, action 1: translations and the evaluation cell sets.
void setup_evaluation_model(Frame& frame, GridState& grids, CropTables& tables, DamageState& damage,
                            EvaluationCellSets& sets);

// The frame of a call whose work lies elsewhere (model 2, action 2: the
// yearly evaluation; or an action the model does not know): the first-call
// line, the line of the action, and at its end the "done" line.
void begin_damage_module_call(Frame& frame, DamageState& damage, int action);
void end_damage_module_call(Frame& frame);

}  // namespace kelvaro
