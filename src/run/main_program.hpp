// KELVARO's run from its command line to its normal end: start of the run,
// model set-up, the day loop, the end.
#pragma once

#include "frame/command_line.hpp"

namespace kelvaro {

class Frame;
class Run;

inline constexpr const char* kIllegalRunId = "Illegal run id - no error file generated";
inline constexpr const char* kOutOfMemory = "ERROR not enough memory to go on with the run";
// With "KELVARO main" on, in the log and on the screen at the end of a run
// that reached no year end.
inline constexpr const char* kNoYearEndWarning =
    "WARNING the run reaches no year end: KELVARO main wrote no yearly grid or table";

// Runs KELVARO with the given process arguments. Never returns: the run ends
// in the normal end or in a stop, both of which throw RunStopped.
[[noreturn]] void main_program(Run& run, const ProgramArguments& args);

// The run's start: settings, switches, run timers and the CSV tables.
void start_run(Frame& frame, const ProgramArguments& args);

}  // namespace kelvaro
