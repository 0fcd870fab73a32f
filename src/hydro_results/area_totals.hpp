// The areas the result writers divide by: of one output area (surface-water
// unit, vg area) and of all of a domain's. Areas in m2, from the domain's
// cell-area slot.
#pragma once

namespace kelvaro {

class HydroLinkState;

// The sum of the area slot over the cells of entity `entity` (1-based) of the
// domain; 0.0 for an entity without cells or that does not exist.
double area_of_entity(const HydroLinkState& link, int domain, int entity);

// The sum over all entities of the domain; 0.0 when there are none.
double total_area_of_selection(const HydroLinkState& link, int domain);

}  // namespace kelvaro
