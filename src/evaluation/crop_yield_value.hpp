// Modules b and c of the yearly evaluation: the year's potential and actual
// crop yield per cell from the long-term potential yield, scaled by the
// year's potential transpiration and reduced by the year's total damage, and
// the potential and actual crop value at a price that follows the year's
// mean yield of the crop.
#pragma once

namespace kelvaro {

struct YearEnd;
class InputMapCheck;

void update_crop_yield_and_value(YearEnd& year_end);

// The set-up check of the maps that update_crop_yield_and_value reads as
// inputs of the run (InputMapCheck).
void check_crop_yield_maps(InputMapCheck& check);

}  // namespace kelvaro
