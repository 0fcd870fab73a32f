// The surface-water domain of the link targets that read its tables without
// its key file: as a key file listing units 1 to 6 leaves it.
#pragma once

#include "hydro_link/hydro_link_state.hpp"

namespace kelvaro::fuzzing {

inline void use_surface_water_units_1_to_6(HydroLinkState& link) {
    link.presence_masks[kSurfaceWaterDomain - 1].assign({1, 2, 3, 4, 5, 6});
    link.first_sw_number = 1;
    link.last_sw_number = 6;
}

}  // namespace kelvaro::fuzzing
