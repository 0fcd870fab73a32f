// The area slots of the output cells (each cell's area and mean surface
// elevation, and the soil unit, land use and root-zone thickness of its
// largest svat) and the areas of the output areas they add up to.
#pragma once

#include <optional>

namespace kelvaro {

class Frame;
class HydroLinkState;
class GridCellTable;

// Fills the area slots of the domain's layer set from the svats its unit map
// puts in each cell (key-file order decides ties of the largest svat).
void set_area_information(Frame& frame, HydroLinkState& link, int domain);

// Empties a cell-to-svat table.
void reset_grid_cell_table(GridCellTable& table);

// The areas the result writers divide by, in m2 from the domain's cell-area
// slot: the sum over the cells of output area `entity` (1-based; 0.0 for an
// entity that does not exist), and the sum over all output areas; 0.0 for a
// domain outside 1-3.
double area_of_entity(const HydroLinkState& link, int domain, int entity);
double total_area_of_selection(const HydroLinkState& link, int domain);

// The first given argument decides: the area of a svat, of an output cell,
// the summed area of an output area, or (`all`) of every output area of the
// domain; 0 when none is given or for a domain outside 1-3.
struct AreaQuery {
    std::optional<int> svat{};
    std::optional<int> cell{};
    std::optional<int> area{};
    bool all = false;
};
// No run calls this; it is kept, and LinkSetup.AreaInformationOfEachCell tests it.
double get_area_value(const HydroLinkState& link, int domain, const AreaQuery& query);

}  // namespace kelvaro
