// The salt model's concentrations as a comma-separated table.
#pragma once

#include <string_view>

namespace kelvaro {

class Frame;
class HydroLinkState;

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

}  // namespace kelvaro
