// A frame with the timers of a run from 1 January 2000 to 31 December 2001
// with a yearly print step, for the writers of the hydrological results.
#pragma once

#include <string>

#include "frame/frame.hpp"
#include "support/test_frame.hpp"

namespace kelvaro::testing {

inline void use_result_run(TestFrame& t, const std::string& items, double start = 20000101.0,
                           double end = 20020101.0, const char* print_step = "OneYear") {
    t.use_control_file("PauseError No\n" + items);
    t.open_run_files();
    Frame& f = t.frame();
    f.state.run_mode = 1;
    f.state.output_format = GridFormat::esri_ascii;
    f.timers.tim_start = start;
    f.timers.tim_sim = start;
    f.timers.tim_end = end;
    f.timers.print_step = print_step;
    f.timers.print_factor = 1.0;
}

}  // namespace kelvaro::testing
