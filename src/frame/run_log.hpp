// The run log (text or XML diagnostics) and the MapStack index.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/calendar.hpp"

namespace kelvaro {

class Frame;

// Namespaces of the two XML formats (ours; they only have to stay fixed).
inline constexpr const char* kDiagNamespace = "urn:kelvaro:diag:1.0";
inline constexpr const char* kMapStacksNamespace = "urn:kelvaro:mapstacks:1.0";
inline constexpr const char* kDefaultGeoDatum = "Rijksdriehoekstelsel";

class RunLog {
public:
    std::string geo_datum;  // read at the first opening of the index

    // The period every index entry names, fixed at the first entry.
    bool period_set = false;
    DateRecord period_start;
    DateRecord period_end;

    // The time step of the last entry, carried to entries whose step has none.
    std::string step_unit;
    long long step_multiplier = 0;

    // Warnings the user must see on the screen too, at the run's normal end.
    std::vector<std::string> screen_warnings;
};

void write_log_header(Frame& frame);
void open_map_stack_index(Frame& frame);
void log_xml_line(Frame& frame, std::string_view text);
// A log line that is also shown on the screen when the run ends normally,
// above "End of program": for what costs the run a whole product.
void log_warning_for_screen(Frame& frame, std::string_view text);
// One XML line element <line level=".." description=".." /> (texts escaped),
// or, with a text log, the description as a plain line.
void write_log_element(Frame& frame, int level, std::string_view description);
// The file's log line, and its index entry when the index is on and the
// file is the first of a numbered series. The log names the file as it is
// named on disk, every backslash a '/'.
void write_map_stack_entry(Frame& frame, std::string_view parameter, std::string_view file_name,
                           std::string_view unit, std::optional<std::string_view> time_step = std::nullopt);
// The closing lines, written by the end sequence (which closes both files).
// Before the log is open the footer goes to standard error.
void write_log_footer(Frame& frame, std::string_view end_time, bool failed);
void close_map_stack_index(Frame& frame);

// &, <, > and " as XML entities; the text unchanged when none occurs.
std::string xml_escape(std::string_view text);

}  // namespace kelvaro
