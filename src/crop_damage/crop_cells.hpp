// The crop cells of the per-step damage model and their damage records: the
// cells of the hydrological results whose land use carries a crop, the
// seventeen records over them with their output items and start values.
#pragma once

#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;
class CropTables;
class DamageState;

// Selects the crop cells of `svat_layers`, builds `damage_layers` and
// `crop_cell_map` over them and registers the records.
void setup_crop_cells(Frame& frame, GridState& grids, const CropTables& tables, DamageState& damage,
                      const GridDefinition& svat_layers);

// Creates the records in their order of registration: descriptions, units,
// output items, start maps or default start values.
// Action 1 only; any other action does nothing.
void register_damage_outputs(Frame& frame, GridState& grids, DamageState& damage,
                             const GridDefinition& svat_layers, int action);

}  // namespace kelvaro
