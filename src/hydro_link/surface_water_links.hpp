// The runoff links of svats to surface-water units ("svat2swnr_roff") and the
// graph of the links between surface-water units.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelvaro {

class Frame;
class HydroLinkState;
class IdListTable;

// The two numbers of every line of the table file, in file order: the fields
// of `width` characters from columns `first` and `second` (by default 1-10
// and 11-20, svats or units and the units they link to).
std::vector<std::pair<int, int>> read_number_pairs(Frame& frame, const std::string& name, int first = 1,
                                                   int second = 11, int width = 10);

// The downstream and upstream lists over the surface-water numbers, still
// without members: every unit of the key file owns one, and so does the
// upstream end (first) of a link in `down` and its downstream end (second) in
// `up`. Each list's id is its owner's number.
void create_link_lists(const HydroLinkState& link, const std::vector<std::pair<int, int>>& links, IdListTable& down,
                       IdListTable& up);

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
