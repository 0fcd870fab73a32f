#include "crop_damage/crop_cells.hpp"

#include "crop_damage/crop_tables.hpp"
#include "crop_damage/damage_state.hpp"

namespace kelvaro {

void setup_crop_cells(Frame&, GridState&, const CropTables&, DamageState& damage, const GridDefinition&) {
    damage.damage_layers.layers.assign(kDamageRecordCount, Layer{});
}

void register_damage_outputs(Frame&, GridState&, DamageState&, const GridDefinition&) {}

}  // namespace kelvaro
