// The water balances of the surface-water output areas, read step by step
// from the domain's two result files: the units file (as the svat domain's)
// and the link file (the flow of every link).
#pragma once

#include <cstdint>

#include "hydro_link/bda_results.hpp"

namespace kelvaro {

class Frame;
class HydroLinkState;

// 1-based record of entry `place` (1..nlinks) in step `step` of a result file
// of `nlinks` entries (the link file's links, the units file's units): the
// first of the entry's `nvar` variables.
constexpr std::int64_t link_record_number(std::int64_t nvar, std::int64_t nlinks, std::int64_t step,
                                          std::int64_t place) {
    return bda_record_number(nvar, nlinks, step, place, 1);
}

// Reads the domain's current step into the per-area slots 1-33 of the
// surface-water layer set (value n is area n) and moves the step on. A
// record the files do not hold stops the run.
void read_surface_water_step(Frame& frame, HydroLinkState& link);

}  // namespace kelvaro
