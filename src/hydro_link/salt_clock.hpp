// The time at which the link next reads the salt table. One clock per run,
// read by the link driver and moved on by the salt reader.
#pragma once

namespace kelvaro {

class HydroLinkState;

// The time of the next salt block. On its first use in the run the clock
// takes the time of the run's first step of the svat time table; while that
// table holds no such step the clock gives 0 and stays unseeded.
double get_cached_hydrology_record_value(HydroLinkState& link);

// Replaces the time; whether the clock was seeded is left as it is.
void set_cached_hydrology_record_value(HydroLinkState& link, double time);

}  // namespace kelvaro
