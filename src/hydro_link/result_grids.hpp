// The model's results as one grid file per variable and step, and the salt
// model's concentrations as a comma-separated table.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

class Frame;
class GridState;
class HydroLinkState;

// Reads the svat domain's current step from its result grids into the
// selected slots of the svat layer set and moves the current step on. Any
// other domain only reads the settings.
void read_result_layers_from_grid_files(Frame& frame, GridState& grids, HydroLinkState& link, int domain);

// Reads the next time of the salt table into the salt slot (when selected) and
// keeps that time as the salt step time.
void read_salt_concentrations(Frame& frame, HydroLinkState& link, int domain);

// One record of the salt table: time interval, svat, (unused), concentration.
struct SaltRecord {
    double interval = 0;
    long long svat = 0;
    double concentration = 0;
};

// The record of one line of the salt table (its line feed taken off); false
// when it does not read or its interval reaches beyond the calendar.
bool parse_salt_record(std::string_view line, SaltRecord& r);

// The directory of the result grids ("DirLayersVESTRO", "." when absent).
const std::string& get_model_layer_directory(Frame& frame, HydroLinkState& link);

}  // namespace kelvaro
