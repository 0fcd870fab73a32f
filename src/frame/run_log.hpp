// The run log (text or XML diagnostics) and the MapStack index.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
};

void write_log_header(Frame& frame);
void open_map_stack_index(Frame& frame);
void log_xml_line(Frame& frame, std::string_view text);
// One XML line element <line level=".." description=".." /> (texts escaped),
// or, with a text log, the description as a plain line.
void write_log_element(Frame& frame, int level, std::string_view description);
void write_map_stack_entry(Frame& frame, std::string_view parameter, std::string_view file_name,
                           std::string_view unit, std::optional<std::string_view> time_step = std::nullopt);
// The closing lines, written by the end sequence (which closes both files).
// Before the log is open the footer goes to standard error.
void write_log_footer(Frame& frame, std::string_view end_time, bool failed);
void close_map_stack_index(Frame& frame);

// &, <, > and " as XML entities; the text unchanged when none occurs.
std::string xml_escape(std::string_view text);

}  // namespace kelvaro
