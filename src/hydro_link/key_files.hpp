// The hydrological model's key files (what a result file holds: its timer
// file, its variables, its units or links) and timer files (the model steps).
#pragma once

#include <optional>
#include <string_view>

#include "hydro_link/hydro_link_state.hpp"

namespace kelvaro {

class Frame;

// Reads the key file of a domain (1 svat, 2 surface water, 3 vg) into its
// key description, unit range and presence mask. The name is the given one,
// else the value of `key_item` (then necessary); ".key" is always appended.
void read_area_key_file(Frame& frame, HydroLinkState& link, int domain, std::optional<std::string_view> key_file_name = std::nullopt,
                        std::string_view key_item = "key");

// Reads the key file of the surface-water links into link_key_description.
void read_link_key_file(Frame& frame, HydroLinkState& link, std::optional<std::string_view> key_file_name = std::nullopt,
                        std::string_view key_item = "key_swlnk");

// Reads the domain's timer file (named by its key file) into its time table.
// With `search`, the first and last step of the run are the steps that hold
// TimStart and TimEnd; otherwise all steps.
void read_timer_file(Frame& frame, HydroLinkState& link, int domain, bool search);

// Stops the run where the unit of the key's variable `position` (1-based)
// has no conversion to `to`, with the conversion's line and one naming the
// variable and the key file.
void check_key_unit(Frame& frame, const KeyFileRecord& key, int position, std::string_view to);

// The unit-number range of domain 1, 2 or 3; 0 for any other domain.
int get_min_unit_number(const HydroLinkState& link, int domain);
int get_max_unit_number(const HydroLinkState& link, int domain);
// Any domain other than 1, 2 or 3 is ignored.
void set_min_unit_number(HydroLinkState& link, int domain, int number);
void set_max_unit_number(HydroLinkState& link, int domain, int number);

// No run calls this; it is kept, and KeptOperations tests it.
int get_first_sw_number(const HydroLinkState& link);
// No run calls this; it is kept, and KeptOperations tests it.
int get_last_sw_number(const HydroLinkState& link);

// No run calls this; it is kept, and KeptOperations tests it.
void copy_key_description(const KeyDescription& source, KeyDescription& target);
// The current step is not part of the copy.
void copy_timer_list(const TimeTable& source, TimeTable& target);
// No run calls this; it is kept, and KeptOperations tests it.
void reset_key_description(KeyDescription& record);
// No run calls this; it is kept, and KeptOperations tests it.
void reset_timer_list(TimeTable& table);

}  // namespace kelvaro
