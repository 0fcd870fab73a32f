// Banner, progress row and end rows with the run time.
#pragma once

#include <string>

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

}  // namespace kelvaro
