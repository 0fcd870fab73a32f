// Which result slots a run holds: the user's "Table Items", the slots the
// models require, the layers of the selected slots and their source links.
#pragma once

namespace kelvaro {

class HydroLinkState;

// Sets every per-area value of the period set of each domain whose key file
// was read completely back to 0.
void zero_domain_layer_values(HydroLinkState& link);

}  // namespace kelvaro
