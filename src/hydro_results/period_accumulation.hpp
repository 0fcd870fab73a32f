// The hydrological results per output area and print period: after every
// update of the link, summed variables add each area's total and averaged
// variables take each area's mean of the latest values. The writers read the
// period values at a print time; zero_domain_layer_values (hydro_link) then
// starts the next period from nothing.
#pragma once

namespace kelvaro {

class HydroLinkState;

// Mode 1 turns the discharge units of the domain's selected period slots into
// volumes ("m3"; vg: "kg.ha-1" into "kg"); mode 2 adds the link's current
// values. Any other domain or mode does nothing.
void accumulate_period_layers(HydroLinkState& link, int domain, int mode);

}  // namespace kelvaro
