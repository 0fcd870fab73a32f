// The meaning of every slot of the two evaluation cell sets. The damage
// model builds the sets with their cells; the yearly evaluation fills the
// slots, each module its own.
#pragma once

namespace kelvaro::evaluation_slot {

// `evaluation_layers`: modules a (sprinkling costs), b (crop yield), c (crop value).
inline constexpr int labour_rate = 1;
inline constexpr int energy_rate = 2;
inline constexpr int levy_groundwater = 3;
inline constexpr int levy_surface_water = 4;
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
inline constexpr int long_term_transpiration = 17;
inline constexpr int transpiration_factor = 18;
inline constexpr int potential_yield = 19;
inline constexpr int actual_yield = 20;
inline constexpr int total_damage = 21;
inline constexpr int long_term_yield = 22;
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
inline constexpr int count = 35;

}  // namespace kelvaro::evaluation_slot

namespace kelvaro::long_term_slot {

// `long_term_layers`: modules d (long-term damage) and e (long-term yield and value).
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
inline constexpr int crop = 11;
inline constexpr int soil = 12;
inline constexpr int landuse = 13;
inline constexpr int soil_unit = 14;
inline constexpr int area = 15;
inline constexpr int district = 16;
inline constexpr int count = 16;

}  // namespace kelvaro::long_term_slot
