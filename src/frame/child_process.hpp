// Running a command line as a child process: the program named by the first
// word, started directly (never through a shell), with the other words as
// its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

class Frame;

// The words of a command line: blanks and tabs separate words, double quotes
// group blanks into a word and are themselves removed ("" is an empty word).
std::vector<std::string> split_command_line(std::string_view command);

// Puts the console cursor at row 22, runs the command and waits for it.
// Returns the child's exit code (128 + the signal when a signal ended it), or
// 0 when it could not be started.
// No run calls this; it is kept, and RunCommandOnConsole tests it.
int run_command_on_console(Frame& frame, std::string_view command);

// Runs the command; with `wait` returns its exit code as above, otherwise 0
// at once. `visible` has no meaning for a child that shares our terminal.
// No run calls this; it is kept, and RunCommand tests it.
int run_command(bool wait, bool visible, std::string_view command);

}  // namespace kelvaro
