// Banner, progress row and end rows with the run time.
#pragma once

#include <string>
#include <string_view>

#include "frame/calendar.hpp"

namespace kelvaro {

class Frame;

class RunStatus {
public:
    int start_second = 0;  // wall clock, seconds since midnight, set by the banner
    int end_second = 0;    // set by the end rows
    int run_time = 0;      // seconds, across one midnight at most
    int minutes = 0;
    int seconds = 0;
    DateRecord shown;      // TimSim of the last progress row
};

// 1 banner, 2 progress row (the simulated date), 4 end rows with the run
// time; any other action does nothing.
void show_run_status(Frame& frame, int action);

// The process row: which model or step the run is in, e.g. "done".
void show_process(Frame& frame, std::string_view text);
// The subprocess row: what the run is busy with now, e.g. "done".
void show_subprocess(Frame& frame, std::string_view text);
// The same for a file, its name in quotes: `verb "shown_name"`.
void show_subprocess_on(Frame& frame, std::string_view verb, std::string_view shown_name);

}  // namespace kelvaro
