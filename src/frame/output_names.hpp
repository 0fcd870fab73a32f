// The names of output files and input maps, built from a base name of the
// control file: known extension dropped, a series numbered or dated, the
// extension of the file kind added.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvaro {

class Frame;

// `kind` is "ascii", "idf", "csv", "netcdf" or "unknown" (an existing input
// map with ".asc", ".nc" or ".idf", probed in that order); any other kind adds
// no extension. With `series` set the name is numbered with `number` (MapStack
// index on, or kind "csv") or gets the dates of the period in the
// placeholders "<DateStart>", "<DateEnd>" and "<Date>" (MapStack index off):
// the end date is TimSim shifted by `end_shift`, the start date `start`
// shifted by `start_shift` (shifts are intervals dd.hhmmss).
std::string make_output_file_name(Frame& frame, std::string_view base, std::string_view kind,
                                  bool series = false,
                                  std::optional<double> end_shift = std::nullopt,
                                  std::optional<int> number = std::nullopt,
                                  std::optional<double> start = std::nullopt,
                                  std::optional<double> start_shift = std::nullopt);

// Replaces every occurrence of `placeholder`, from the last to the first. The
// blanks in front of an occurrence go with it; the value "Space" puts one
// blank in its place. A value that holds the placeholder itself replaces only
// the occurrences that were there before.
std::string replace_placeholder(std::string_view name, std::string_view placeholder,
                                std::string_view value);

// `value` in `width` digits with leading zeros; a value that needs more
// digits is written with all of them.
std::string zero_padded_number(long long value, int width);

}  // namespace kelvaro
