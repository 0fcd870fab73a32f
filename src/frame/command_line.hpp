// The command line: the run identifier and the run directory, plus the small
// process utilities (arguments, working directory).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

class Frame;

// The process's arguments as the platform delivered them, argument 0 first.
using ProgramArguments = std::vector<std::string>;

// Letters, digits and the underscore: the characters of a run identifier.
inline constexpr std::string_view kRunIdCharacters =
    "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_";

// Turns argument 1 into the run identifier (returned and kept in the run
// files) and sets the run directory. A missing or malformed identifier writes
// its lines to the console and stops at once (no file exists yet). Once an
// identifier is kept, later calls return it without reading the arguments.
// `usage_variant` 1 names the model in the usage text, any other value the
// preprocessor.
std::string parse_command_line(Frame& frame, const ProgramArguments& args, int usage_variant = 1);

// Argument 1 without trailing blanks (empty when there is none).
std::string get_first_argument(const ProgramArguments& args);
// Argument 0, cut to `length` characters.
// No run calls this; it is kept, and ProgramArguments tests it.
std::string get_program_argument_0(const ProgramArguments& args, std::size_t length);
// The working directory of the process (empty when it cannot be read).
std::string get_current_directory();

// The six lines of the usage text.
std::vector<std::string> usage_text(int usage_variant);

}  // namespace kelvaro
