#include "hydro_link/salt_clock.hpp"

#include <cstddef>

#include "hydro_link/hydro_link_state.hpp"

namespace kelvaro {

double get_cached_hydrology_record_value(HydroLinkState& link) {
    SaltClock& clock = link.salt_clock;
    if (clock.first_use) {
        const TimeTable& table = link.time_table(kSvatDomain);
        // Seeding waits for the timer file: a clock seeded from nothing
        // would hold its wrong time for the rest of the run.
        if (table.first < 1 || static_cast<std::size_t>(table.first) > table.steps.size()) return clock.step_time;
        clock.step_time = table.step(table.first).date_time;
        clock.first_use = false;
    }
    return clock.step_time;
}

void set_cached_hydrology_record_value(HydroLinkState& link, double time) { link.salt_clock.step_time = time; }

}  // namespace kelvaro
