// The runoff links of svats to surface-water units ("svat2swnr_roff") and the
// graph of the links between surface-water units.
#pragma once

namespace kelvaro {

class Frame;
class HydroLinkState;

// Reads the runoff-link table into the svats' runoff lists and the mask of
// receiving units. A record whose unit the surface-water key file does not
// list is skipped.
void read_svat_runoff_links(Frame& frame, HydroLinkState& link);

// Reads the runoff links, gives the domain (1, 2 or 3; any other: 0 to 0) the
// svat range of the table and marks the svats that have a runoff link.
void mark_svats_with_runoff_link(Frame& frame, HydroLinkState& link, int domain);
// The marking alone, on runoff links already read.
void mark_runoff_svats(HydroLinkState& link, int domain);

// Per surface-water unit its downstream and upstream neighbours, from the
// links of the link key file ("rvbw" links run from their to-unit to their
// from-unit). Only units from the first to the last surface-water number own
// a list; a neighbour may lie outside (0 is an outlet).
void build_surface_water_link_graph(HydroLinkState& link);

}  // namespace kelvaro
