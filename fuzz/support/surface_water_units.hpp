// The link targets that read the surface-water domain's tables without its
// key file: a fresh frame and a link whose surface-water domain is as a key
// file listing units 1 to 6 leaves it.
#pragma once

#include "hydro_link/hydro_link_state.hpp"
#include "support/fuzz_frame.hpp"

namespace kelvaro::fuzzing {

struct SurfaceWaterUnits1To6 {
    SurfaceWaterUnits1To6() {
        link.presence_masks[kSurfaceWaterDomain - 1].assign({1, 2, 3, 4, 5, 6});
        link.first_sw_number = 1;
        link.last_sw_number = 6;
    }

    FuzzFrame f;
    Frame& frame = f.frame();
    HydroLinkState link;
};

}  // namespace kelvaro::fuzzing
