// What the hydrological result files share: the variables they write and
// the check of their units at set-up, the commented header lines of the
// legend files and the CSV tables, and the dates of a table line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frame/calendar.hpp"
#include "hydro_link/hydro_link_state.hpp"

namespace kelvaro {

class Frame;

// Every value of the hydrological result files: 14 columns, 2 decimals.
inline constexpr const char* kResultValueFormat = "f14.2";
inline constexpr int kResultValueWidth = 14;
inline constexpr int kResultValueDecimals = 2;

// Calls take(slot, layer) for every per-area slot of the domain's period set
// that is written for output, in slot order.
template <class Take>
void for_each_written_slot(const HydroLinkState& link, int domain, Take&& take) {
    const GridDefinition& period = link.period_layers(domain);
    const int n = domain_slots(domain)->per_area_slots;
    for (int s = 1; s <= n && static_cast<std::size_t>(s) <= period.layers.size(); ++s) {
        const Layer& layer = layer_in_slot(period, s);
        if (layer.WriteOutput) take(s, layer);
    }
}

// Stops the run at its set-up when a variable written for output cannot be
// converted to the unit its row of "Table Items" asks (a unit the system
// does not know, or a depth below the surface, which takes each value's own
// level): the first print time would stop on it after all the days before.
// A domain without output areas converts nothing and is passed over.
void check_written_units(Frame& frame, const HydroLinkState& link);

// "* ", then name, unit and description right-aligned in 20, 15 and 50 columns.
std::string legend_row(std::string_view name, std::string_view unit, std::string_view description);

// The head of a header line ("* Summary-file for id : ") followed by a whole
// number in 19 columns and a tail.
std::string count_line(std::string_view head, long long count, std::string_view tail);

// The header lines from "* File created at" to the "*" that closes the area's
// cell count and size (m2, shown in hectares).
void append_area_lines(std::vector<std::string>& lines, std::string_view created, long long cells, double area);

// "yyyy-mm-dd,hh:mm:ss" of a date record, from the integer parts of its fields.
std::string date_time_columns(const DateRecord& date);

// ",value" in the result value format.
void append_result_value(std::string& line, double value);

}  // namespace kelvaro
