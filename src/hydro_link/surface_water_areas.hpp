// The surface-water units of the output areas: which svats run off to each
// unit, which area each unit belongs to, and which links cross the boundary
// of an area (the tables the balances of the areas are read by).
#pragma once

namespace kelvaro {

class Frame;
class HydroLinkState;

// Per surface-water unit of the key file, the svats of the runoff-link table
// that run off to it, ascending. The area information of the domain takes
// its svats from them, so they are built before it.
void build_unit_svat_lists(HydroLinkState& link);

// From the runoff links, the link graph, the output areas of the
// surface-water domain and its cell-to-svat table: the per-unit svat lists
// (unless built already), the unit-to-area map, the inflow and outflow tables and the outlet counts.
// A unit in the lists of two areas stops the run. Empties the cell-to-svat
// table, the runoff lists, the link graph and the per-area unit lists.
void build_surface_water_area_tables(Frame& frame, HydroLinkState& link);

}  // namespace kelvaro
