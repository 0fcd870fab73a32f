#include "support/link_run.hpp"

#include <string>

#include "frame/calendar.hpp"
#include "hydro_link/link_driver.hpp"

namespace kelvaro::fuzzing {

void start_link_run(FuzzFrame& f, std::string_view extra) {
    f.use_control_file("PauseError No\nTimStart 20050101\nTimEnd 20050106\n" + std::string(extra) +
                       testing::LinkFixture::control_items());
    Frame& frame = f.frame();
    frame.state.run_mode = 1;
    frame.timers.tim_start = 20050101.0;
    frame.timers.tim_end = 20050106.0;
    frame.timers.tim_sim = 20050101.0;
}

void run_link(Frame& frame, GridState& grids, HydroLinkState& link, int days) {
    update_hydro_link(frame, grids, link, kSvatDomain, kLinkSetup, std::nullopt, "key");
    for (int d = 1; d <= days; ++d) {
        frame.timers.tim_sim = add_time_interval(20050101.0, d);
        update_hydro_link(frame, grids, link, kSvatDomain, kLinkUpdate);
    }
}

}  // namespace kelvaro::fuzzing
