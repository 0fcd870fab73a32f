#include "crop_damage/daily_damage.hpp"

#include "crop_damage/damage_state.hpp"

namespace kelvaro {

double drought_damage_fraction(const CropParameters&, double) { return 0.0; }
double inundation_damage_fraction(const CropParameters&, double) { return 0.0; }
double waterlogging_damage_fraction(const CropParameters&, double) { return 0.0; }
double salinity_damage_fraction(const CropParameters&, double) { return 0.0; }

void compute_daily_crop_damage(Frame&, const CropTables&, DamageState&, const GridDefinition&) {}

}  // namespace kelvaro
