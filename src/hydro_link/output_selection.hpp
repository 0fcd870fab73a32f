// Which result slots a run holds: the user's "Table Items", the slots the
// models require, the layers of the selected slots and their source links.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

class Frame;
class HydroLinkState;

// Selects the domain's slots, creates the layer of every selected one in the
// domain's layer set (whose slots and cells must exist) and links each
// selected model or calculated slot to the key-file variables that feed it.
// The first call of a run also reads "Table Items", the layers directory and
// the discharge unit. A domain outside 1-3 only does that first step.
void build_output_variable_list(Frame& frame, HydroLinkState& link, int domain);

// The required flags of the domain from the damage switches and the evapo-
// transpiration item (the "Table Items" rows are applied by the build); a
// domain outside 1-3 changes nothing.
void set_required_output_slots(Frame& frame, HydroLinkState& link, int domain);

// 1-based row of "Table Items" whose output name equals `name` (trailing
// blanks ignored; case and leading blanks count); -1 when none.
int find_requested_output_item(const HydroLinkState& link, std::string_view name);

// The position (from 1) of the key-file variable named `name`; a name the
// domain's key file lacks stops the run (5001).
int find_key_variable(Frame& frame, const HydroLinkState& link, int domain, std::string_view name);

// As find_requested_output_item; no row: 5032 when `must_exist`, else -1.
// No run calls this; it is kept, and LinkMessages.CatalogueLookUps tests it.
int find_requested_item_index(Frame& frame, const HydroLinkState& link, std::string_view name, bool must_exist);

// The first slot of the domain with that slot name; 5031 when none, 0 for a
// domain outside 1-3.
// No run calls this; it is kept, and LinkMessages.CatalogueLookUps tests it.
int find_slot_by_name(Frame& frame, int domain, std::string_view name);

// "m3.s-1", "m3.hr-1" or "m3.d-1" for "OneSecond", "OneHour" or "OneDay";
// empty for any other model step.
std::string discharge_unit_of(std::string_view model_time_step);

// Frees every layer of the domain's layer set.
// No run calls this; it is kept, and KeptOperations tests it.
void free_domain_layers(HydroLinkState& link, int domain);

// Sets every per-area value of the period set of each domain whose key file
// was read completely back to 0.
void zero_domain_layer_values(HydroLinkState& link);

// The time (yyyymmdd.hhmmss) of the domain's current model step; 0 for
// another domain or a step outside the table.
// No run calls this; it is kept, and KeptOperations tests it.
double entity_table_value(const HydroLinkState& link, int domain);

}  // namespace kelvaro
