// One way out: a failure fills the message lines and calls the stop. The stop
// reports, closes everything and throws RunStopped, which only main() catches.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro {

class Frame;

// The terminal exception. main() writes stop_text to standard error and
// returns 0; nothing else may catch it.
struct RunStopped {
    std::string stop_text;
};

struct ErrorState {
    std::array<std::string, 3> message_lines;  // without trailing blanks
    bool error_flag = false;
    bool pause_on = true;
    bool stop_under_way = false;
    int stop_depth = 0;  // entries of the stop in this run
};

inline constexpr const char* kStopNormal = "End of program";
inline constexpr const char* kStopFailed = "An error occurred - program stopped";

// Sets the error flag, composes the catalogue lines of `code` and stops.
[[noreturn]] void raise_error(Frame& frame, int code, std::string_view name = {},
                              std::optional<long long> number = std::nullopt,
                              std::string_view text = {});

// The catalogue lines of a code, without stopping (line 2 empty when none).
std::array<std::string, 2> catalogue_lines(int code, std::string_view name,
                                           std::optional<long long> number,
                                           std::string_view text);

// Replaces message line 1, 2 or 3 (a line longer than 255 characters is cut).
void set_message_line(Frame& frame, int line, std::string_view text);

// Sets the error flag, writes the given lines (unwritten lines keep their
// text) and stops. For operations that compose their own messages.
[[noreturn]] void stop_with_lines(Frame& frame, std::string_view line1, std::string_view line2 = {},
                                  std::string_view line3 = {});

// The two read-failure lines every reader reports: "ERROR while reading file: "
// + file, "ERROR iostat: " + status in 4 columns.
[[noreturn]] void stop_read_error(Frame& frame, std::string_view file, int status);

// A file that cannot be flushed or closed: the two lines of 1012, which name
// no file, and "ERROR check file: " + file.
[[noreturn]] void stop_close_error(Frame& frame, std::string_view file, int status);

[[noreturn]] void stop_with_messages(Frame& frame);
[[noreturn]] void stop_with_messages_on_unit(Frame& frame, std::optional<int> unit);

// The end of the run: status 0 is the normal end, anything else a failure.
[[noreturn]] void finish_run(Frame& frame, int status);

// The stops that come before the error file exists (command line, control file).
[[noreturn]] void stop_immediately(std::string stop_text);

}  // namespace kelvaro
