// The factor between two unit texts of the system: volumes, rates and depths
// through the cell's area and the period's days, levels above sea level into
// depths below the surface.
#pragma once

#include <optional>
#include <string_view>

namespace kelvaro {

class Frame;

// The factor by which a value in `from` is multiplied to give it in `to`.
// `to` may start with a scale prefix "1d3", "1d6", "1d-3" or "1d-6" followed
// by one separator character ("1d3.m3" is thousands of m3). The optional
// arguments are needed only by the conversions that use them; a missing one,
// or a pair of units without a conversion, stops the run.
double unit_conversion_factor(Frame& frame, std::string_view from, std::string_view to,
                              std::optional<double> n_days = std::nullopt,
                              std::optional<double> area = std::nullopt,
                              std::optional<double> value = std::nullopt,
                              std::optional<double> h_surf = std::nullopt);
// What unit_conversion_factor does for the units, with the optional
// arguments given as said: gives a factor, or stops for an unknown source
// unit (3020), an unknown target unit (3021) or a missing argument.
enum class UnitConversion { known, unknown_source, unknown_target, argument_missing };
UnitConversion unit_conversion_status(std::string_view from, std::string_view to, bool n_days, bool area,
                                      bool value, bool h_surf);
// Stops the run for a pair of units that unit_conversion_status does not find
// `known`: the line of 3020 naming `from` where the source is unknown, else
// that of 3021 naming `to`, then `source_line`, which tells where the unit
// that cannot be converted was given.
[[noreturn]] void stop_unit_conversion(Frame& frame, std::string_view from, std::string_view to, UnitConversion status,
                                       std::string_view source_line);

}  // namespace kelvaro
