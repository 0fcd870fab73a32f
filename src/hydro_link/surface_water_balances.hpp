// The water balances of the surface-water output areas, read step by step
// from the domain's two result files: the units file (as the svat domain's)
// and the link file (the flow of every link).
#pragma once

namespace kelvaro {

class Frame;
class HydroLinkState;

// Reads the domain's current step into the per-area slots 1-33 of the
// surface-water layer set (value n is area n) and moves the step on. A
// record the files do not hold stops the run.
void read_surface_water_step(Frame& frame, HydroLinkState& link);

}  // namespace kelvaro
