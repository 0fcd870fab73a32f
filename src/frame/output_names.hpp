// The names of output files and input maps, built from a base name of the
// control file: known extension dropped, a series numbered or dated, the
// extension of the file kind added.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frame/file_formats.hpp"

namespace kelvaro {

class Frame;

// The name gets the extension of `kind`; an existing input map the first of
// ".asc", ".nc" and ".idf" that exists. With `series` set the name is numbered
// with `number` (MapStack index on, or a CSV table) or gets the dates of the
// period in the
// placeholders "<DateStart>", "<DateEnd>" and "<Date>" (MapStack index off):
// the end date is TimSim shifted by `end_shift`, the start date `start`
// shifted by `start_shift` (shifts are intervals dd.hhmmss).
std::string make_output_file_name(Frame& frame, std::string_view base, FileKind kind,
                                  bool series = false,
                                  std::optional<double> end_shift = std::nullopt,
                                  std::optional<int> number = std::nullopt,
                                  std::optional<double> start = std::nullopt,
                                  std::optional<double> start_shift = std::nullopt);

// The name of a grid written in `format` (the run's output format).
inline std::string make_output_file_name(Frame& frame, std::string_view base, GridFormat format,
                                         bool series = false,
                                         std::optional<double> end_shift = std::nullopt,
                                         std::optional<int> number = std::nullopt,
                                         std::optional<double> start = std::nullopt,
                                         std::optional<double> start_shift = std::nullopt) {
    return make_output_file_name(frame, base, file_kind_of(format), series, end_shift, number, start, start_shift);
}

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
