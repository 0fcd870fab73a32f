// The set-up of a domain of the link: the zone grid, the output cells kept,
// the unit-to-cell map, the output areas and the domain's layer sets.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "frame/work_sharing.hpp"
#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;
class HydroLinkState;
struct OutputAreas;

// Sets up the svat (1), surface-water (2) or vg domain (3) once per run; any
// other domain changes nothing. Every failure stops the run.
void setup_hydro_link_domain(Frame& frame, GridState& grids, HydroLinkState& link, int domain);

// The zone grid of "Zonal", row by row from the top. Cells past the end of
// `zones` (an ESRI ASCII file that ends early) are nodata.
struct ZoneGrid {
    GridHeader header;
    std::vector<std::int32_t> zones;
    // A value no cell is selected by: what nodata, an unreadable real and a
    // value outside 32 bits become.
    static constexpr std::int32_t kNoZone = INT32_MIN;
};
// The file's cells are read as read_map_raster reads them; a name of
// neither grid format gives an empty grid.
ZoneGrid read_zone_grid(Frame& frame, GridState& grids, std::string_view file_name);

// Groups the cells of a layer set by their zone value: areas in ascending
// order of zone, members in ascending cell order; in parts of the cells on
// the threads of `team` that `sharing` gives them.
void build_output_areas(const std::vector<std::int32_t>& zone_of_cell, OutputAreas& areas, WorkerTeam& team,
                        const WorkSharing& sharing);

}  // namespace kelvaro
