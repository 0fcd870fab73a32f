// The groundwater statistics of the hydrological-year mode: per selected cell
// the mean lowest (GLG) and highest (GHG) groundwater level over the years of
// the run and the groundwater-table class (Gt) of their depths.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace kelvaro {

class Frame;
class HydroLinkState;

// The work of the statistics between calls.
struct GroundwaterStatistics {
    bool started = false;
    int end_year = 0;
    std::size_t cells = 0;
    // Per cell: the three lowest levels of the hydrological year, ascending,
    // and the three highest, descending.
    std::array<std::vector<double>, 3> lowest;
    std::array<std::vector<double>, 3> highest;
    int levels_taken = 0;  // in the current hydrological year
};

// Takes in the groundwater level of the step just read (svat slot 1), on the
// date of TimSim: 14 April opens a hydrological year, 28 March adds its means,
// 28 March of TimEnd's year makes the sums means over the years and sets the
// class. The first call refuses a selection of statistics without the
// groundwater level.
void update_groundwater_level_statistics(Frame& frame, HydroLinkState& link, GroundwaterStatistics& stats);

// The class of depths below the surface of the mean lowest (dl) and highest
// (dh) level, 1 to 8.
int groundwater_table_class(double dl, double dh);

}  // namespace kelvaro
