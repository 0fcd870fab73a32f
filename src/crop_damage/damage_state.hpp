// The state of the per-step damage model: the damage records over the crop
// cells, the map from crop cell to cell of the hydrological results, and the
// print counter that numbers the damage grids of every print time (the yearly
// evaluation finds the year's grids again by it).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "grids/layer.hpp"

namespace kelvaro {

inline constexpr int kDamageRecordCount = 17;

// Record numbers of `damage_layers`; 13 is never used.
namespace damage_record {
inline constexpr int survival_state = 1;  // carries the damage through the year, never written
inline constexpr int survival = 2;
inline constexpr int drought = 3;
inline constexpr int inundation = 4;
inline constexpr int waterlogging = 5;
inline constexpr int salinity = 6;
inline constexpr int total = 7;
inline constexpr int inundation_period = 8;
inline constexpr int sprinkling_surface_water = 9;
inline constexpr int sprinkling_groundwater = 10;
inline constexpr int potential_transpiration = 11;
inline constexpr int actual_transpiration = 12;
inline constexpr int landuse = 14;
inline constexpr int soil_type = 15;
inline constexpr int sprinkling_type = 16;
inline constexpr int area = 17;
}  // namespace damage_record

// A record made at set-up: its output item (empty: none) and whether the
// item must be given, the format of its values, its description and unit,
// and the item of its start map (empty: none). The yearly evaluation reads
// the same output items to find the grids again.
struct DamageOutput {
    int record;
    std::string_view item;
    bool necessary;
    std::string_view designator;
    std::string_view description;
    std::string_view unit;
    std::string_view start_item;
};

// Written at every print time, in the order of writing.
inline constexpr std::array<DamageOutput, 11> kPrintTimeDamageOutputs{{
    {damage_record::survival, "uitv. overlevingsfractie", true, "f14.6", "survival fraction", "-", ""},
    {damage_record::drought, "uitv. dervingsfractie droogte", true, "f14.6", "drought damage fraction", "-",
     "dervingsfractie droogte t0"},
    {damage_record::inundation, "uitv. dervingsfractie inundatie", true, "f14.6", "inundation damage fraction", "-",
     "dervingsfractie inundatie t0"},
    {damage_record::waterlogging, "uitv. dervingsfractie verdrassing", true, "f14.6", "waterlogging damage fraction",
     "-", "dervingsfractie verdrassing t0"},
    {damage_record::salinity, "uitv. dervingsfractie zout", true, "f14.6", "salinity damage fraction", "-",
     "dervingsfractie zout t0"},
    {damage_record::total, "uitv. dervingsfractie totaal", true, "f14.6", "total damage fraction", "-", ""},
    {damage_record::inundation_period, "uitv. inundatieperiode", true, "f8.1", "period of inundation", "d",
     "inundatieperiode t0"},
    {damage_record::sprinkling_surface_water, "uitv. oppw.beregening", true, "f12.3",
     "sprinkling precipitation from surface water", "mm", "oppw.beregening t0"},
    {damage_record::sprinkling_groundwater, "uitv. gw.beregening", true, "f12.3",
     "sprinkling precipitation from groundwater", "mm", "gw.beregening t0"},
    {damage_record::potential_transpiration, "uitv. pot. verdamping", true, "f12.3",
     "potential transpiration (incl interception)", "mm", "pot. verdamping t0"},
    {damage_record::actual_transpiration, "uitv. act. verdamping", false, "f12.3",
     "actual transpiration (incl interception)", "mm", "act. verdamping t0"},
}};

// The static maps written once at set-up, in the order of writing.
inline constexpr std::array<DamageOutput, 4> kStaticDamageOutputs{{
    {damage_record::landuse, "uitv. landgebruik", false, "i6", "landuse (ZUV)", "-", ""},
    {damage_record::soil_type, "uitv. bodemtype", false, "i6", "soil type (ZUV)", "-", ""},
    {damage_record::sprinkling_type, "uitv. beregeningstype", true, "i6",
     "type of sprinkling (1=surface water, 2=groundwater)", "-", ""},
    {damage_record::area, "uitv. areaal", false, "f14.4", "area (ZUV)", "m2", ""},
}};

// A damage fraction outside [0, 1] that the daily kernel replaced by 0.
enum class DamageWarning : unsigned char { drought, inundation, waterlogging, salinity };

class DamageState {
public:
    // Record r is layer_in_slot(damage_layers, r); its cells are the crop cells.
    GridDefinition damage_layers;
    // Crop cell j (1-based) is cell crop_cell_map[j - 1] (1-based) of the
    // hydrological results.
    std::vector<int> crop_cell_map;
    // The crop (1-15) of each crop cell's land use, 0 for none: found once
    // where the land use is fixed for the run (crops_noted), else every day.
    std::vector<unsigned char> crop_of_cell;
    bool crops_noted = false;
    // Numbers the damage grids: -1 after the set-up write, then 0 for the
    // first print time, 1 for the next; 0 in a run without the per-step model.
    int print_counter = 0;
    bool writer_called = false;

    // The driver shows its first-call line once per run.
    bool driver_called = false;

    // The kernel's work space, kept from day to day so that a day allocates
    // nothing: the replaced fractions of the day, and zeros that stand in
    // for a slot of the hydrological results the run does not hold.
    std::vector<DamageWarning> warnings;
    std::vector<double> absent_values;

    // How far a day is shared out (plan_damage_parts): the threads the plan
    // took of the team. A shared day runs in parts of contiguous crop cells,
    // each with its own warnings, joined in part order; no parts means one
    // part on the calling thread.
    std::size_t threads = 1;
    std::vector<std::vector<DamageWarning>> part_warnings;
};

}  // namespace kelvaro
