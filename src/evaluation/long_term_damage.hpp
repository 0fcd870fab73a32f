// The long-term evaluation, once per run at the first year end: module d
// looks up every long-term cell's wet and drought damage in the DOKA tables
// from its mean highest and lowest groundwater levels, reduces the drought
// damage of sprinkled cells, writes the damage grids, a warning grid and a
// district table; module e (long_term_yield) follows.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;
struct EvaluationState;
struct AggregationTables;
class DistrictCropIndex;

// Modules d and e as switched on, over `long_term_layers` whose district,
// DOKA crop, DOKA soil and area slots the driver has filled.
void update_long_term_damage(Frame& frame, GridState& grids, GridDefinition& long_term_layers,
                             EvaluationState& state);

// Leaves out of the set every cell without a DOKA crop (1-14) or, when
// `soil_looked_up`, without a DOKA soil (1-72), with one log warning giving
// their count. Returns that count.
int drop_cells_without_doka_pair(Frame& frame, GridDefinition& long_term_layers, bool soil_looked_up);

// The drought damage after sprinkling: reduced by `reduction` when the cell
// is sprinkled from surface water (1) or groundwater (2).
double reduced_drought_damage(double drought, double sprinkling_type, double reduction);
// Wet damage W and drought damage D together: D + (1 - D) x W.
inline double total_long_term_damage(double wet, double drought) { return drought + (1.0 - drought) * wet; }

// The legend line of a DOKA crop; empty for a number outside 1-14.
std::string doka_crop_legend_line(int crop);

// A long-term table file: opened with its head, the legend of the DOKA crops
// (index numbers c) for which `has_cells(c)`, then `title` between dashes as
// long as it; closed with its map-stack entry. Open returns the unit.
int open_long_term_table(Frame& frame, const std::string& file_name, const DistrictCropIndex& index,
                         const std::function<bool(int)>& has_cells, const std::string& title);
void close_long_term_table(Frame& frame, int unit, const std::string& file_name, const std::string& description);

// The district table of the long-term damage from the kind 6 tables.
void write_long_term_damage_table(Frame& frame, const AggregationTables& tables, const std::string& file_name);

}  // namespace kelvaro
