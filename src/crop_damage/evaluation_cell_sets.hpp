// The two cell sets of the yearly evaluation: the cells that carry a crop and
// lie in a district. The damage model builds them at the evaluation's set-up;
// the evaluation fills their slots.
#pragma once

#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;
class CropTables;

inline constexpr int kEvaluationSlotCount = 35;
inline constexpr int kLongTermSlotCount = 16;

// Slots of `evaluation_layers` (sprinkling costs, crop yield, crop value).
namespace evaluation_slot {
inline constexpr int labour_cost_rate = 1;
inline constexpr int energy_cost_rate = 2;
inline constexpr int levy_rate_groundwater = 3;
inline constexpr int levy_rate_surface_water = 4;
inline constexpr int investment_surface_water = 5;
inline constexpr int investment_groundwater = 6;
inline constexpr int write_off_surface_water = 7;
inline constexpr int write_off_groundwater = 8;
inline constexpr int maintenance_surface_water = 9;
inline constexpr int maintenance_groundwater = 10;
inline constexpr int interest_rate = 11;
inline constexpr int labour_cost = 12;
inline constexpr int energy_cost = 13;
inline constexpr int levies = 14;
inline constexpr int fixed_cost = 15;
inline constexpr int potential_transpiration = 16;
inline constexpr int long_term_potential_transpiration = 17;
inline constexpr int transpiration_factor = 18;
inline constexpr int potential_yield = 19;
inline constexpr int actual_yield = 20;
inline constexpr int total_damage = 21;
inline constexpr int long_term_potential_yield = 22;
inline constexpr int drought_damage = 23;
inline constexpr int inundation_damage = 24;
inline constexpr int waterlogging_damage = 25;
inline constexpr int salinity_damage = 26;
inline constexpr int potential_value = 27;
inline constexpr int actual_value = 28;
inline constexpr int sprinkling_type = 29;
inline constexpr int sprinkling_surface_water = 30;
inline constexpr int sprinkling_groundwater = 31;
inline constexpr int crop = 32;
inline constexpr int landuse = 33;
inline constexpr int area = 34;
inline constexpr int district = 35;
}  // namespace evaluation_slot

// Slots of `long_term_layers` (long-term damage, yield and value).
namespace long_term_slot {
inline constexpr int glg = 1;
inline constexpr int ghg = 2;
inline constexpr int sprinkling_reduction = 3;
inline constexpr int warning = 4;
inline constexpr int drought_damage = 5;
inline constexpr int wet_damage = 6;
inline constexpr int total_damage = 7;
inline constexpr int actual_yield = 8;
inline constexpr int potential_yield = 9;
inline constexpr int sprinkling_type = 10;
inline constexpr int doka_crop = 11;
inline constexpr int doka_soil = 12;
inline constexpr int landuse = 13;
inline constexpr int soil_unit = 14;
inline constexpr int area = 15;
inline constexpr int district = 16;
}  // namespace long_term_slot

struct EvaluationCellSets {
    // Built when module a, b or c is on; cells in row-major order of the zone map.
    GridDefinition evaluation_layers;
    bool evaluation_built = false;
    // Built when module d or e is on.
    GridDefinition long_term_layers;
    bool long_term_built = false;
};

// Builds the sets the switched-on modules need (the yearly evaluation's
// set-up, after the land-use translations).
void setup_evaluation_cell_sets(Frame& frame, GridState& grids, const CropTables& tables,
                                EvaluationCellSets& sets);

// Action 5 frees every record of `evaluation_layers`, action 8 every record
// of `long_term_layers`; any other action does nothing.
// No run calls this; it is kept, and KeptOperations tests it.
void reset_result_tables(EvaluationCellSets& sets, int action);

}  // namespace kelvaro
