/*
 * Builds the tables that tie surface-water units to output areas, in the order set by
 * build_surface_water_area_tables. The units of each area are gathered from the svats of the
 * area's grid cells through their runoff links. Each unit then gets at most one area, and a unit
 * without runoff takes the area of the first runoff-receiving unit downstream. The links that
 * cross each area's boundary are kept by their 1-based position in the link key file. All results
 * live in the shared SurfaceWaterState, and the in-between tables are released at the end.
 */
#include "hydro_link/surface_water_areas.hpp"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <string>
#include <vector>

#include "frame/errors.hpp"
#include "frame/frame.hpp"
#include "frame/text_format.hpp"
#include "hydro_link/hydro_link_state.hpp"

namespace kelvaro {

namespace {

// Linear search, used both as a membership test for an area's units and for loop detection in the
// downstream walk.
bool lists(const std::vector<int>& list, int number) {
    return std::find(list.begin(), list.end(), number) != list.end();
}

// A table over the surface-water numbers with an entry for every unit of the
// key file.
void create_unit_table(const HydroLinkState& link, IdListTable& table, int empty_id) {
    // Every entry starts with id empty_id and no members; units outside
    // first_sw_number..last_sw_number get no entry, so callers check find for null.
    table.create(link.first_sw_number, link.last_sw_number, link.presence_mask(kSurfaceWaterDomain).numbers(),
                 empty_id);
}

// The distinct units the svats of an area's cells run off to, in the order
// they are met; 0 is no unit.
void build_area_unit_lists(HydroLinkState& link) {
    SurfaceWaterState& sw = link.surface_water;
    const OutputAreas& areas = link.output_areas(kSurfaceWaterDomain);
    const GridDefinition& set = link.sw_layers;
    const GridCellTable& cells = link.grid_cell_table(kSurfaceWaterDomain);
    std::vector<int> area_numbers;
    for (int n = 1; n <= areas.count(); ++n) area_numbers.push_back(n);
    sw.area_unit_lists.create(1, areas.count(), area_numbers, 0);
    for (int n = 1; n <= areas.count(); ++n) {
        IdList& list = *sw.area_unit_lists.find(n);
        list.id = n;
        for (int cell : areas.area(n).members) {
            // Cells outside the layer set's cell count, and cells that map outside the grid table,
            // are skipped without a report.
            if (cell < 1 || cell > set.ncell) continue;
            const int row = set.irow[static_cast<std::size_t>(cell - 1)];
            const int column = set.icol[static_cast<std::size_t>(cell - 1)];
            if (row < 1 || row > cells.rows || column < 1 || column > cells.columns) continue;
            for (int svat : cells.members(row, column)) {
                for (int unit : sw.svat_runoff_links.entry(svat).members) {
                    // Unit 0 means no runoff target; add_once keeps each unit once, in first-met
                    // order, so a unit reached from several svats appears a single time.
                    if (unit != 0) add_once(list, unit);
                }
            }
        }
    }
}

void assign_units_to_areas(Frame& frame, HydroLinkState& link) {
    SurfaceWaterState& sw = link.surface_water;
    create_unit_table(link, sw.unit_areas, kNoArea);
    for (std::size_t i = 0; i < sw.area_unit_lists.numbers().size(); ++i) {
        const int n = sw.area_unit_lists.numbers()[i];
        for (int unit : sw.area_unit_lists.entries()[i].members) {
            IdList* map = sw.unit_areas.find(unit);
            // Units without an entry in the unit table are ignored.
            if (map == nullptr) continue;
            if (map->id == kNoArea) {
                map->id = n;
            } else if (map->id != n) {
                stop_with_lines(frame, "ERROR unit surface water should only have single link with waterbalance",
                                "ERROR check unit surface water: " + format_int(unit, 10));
            }
        }
    }
}

// A unit that receives no runoff joins the area of the first unit downstream
// that does. The walk ends without an area at 0, at a unit without a
// downstream neighbour and on meeting a unit twice.
void follow_units_downstream(HydroLinkState& link) {
    SurfaceWaterState& sw = link.surface_water;
    const PresenceMask& receiving = link.runoff_receiving_mask;
    std::vector<int> visited;
    for (int unit : link.key_description(kSurfaceWaterDomain).ids) {
        // Only units that receive no runoff and still have no area take part in the walk; a unit
        // that already has an area keeps it.
        if (receiving.contains(unit)) continue;
        IdList* own = sw.unit_areas.find(unit);
        if (own == nullptr || own->id != kNoArea) continue;
        // visited restarts for each walk and holds the start unit, so a loop back to it also ends
        // the walk.
        visited.assign(1, unit);
        int next = unit;
        while (true) {
            const IdList& down = sw.downstream_links.entry(next);
            if (down.members.empty()) break;
            // Only the first downstream neighbour is followed. Example: 4 → 9 → 12, where 9
            // receives no runoff and 12 is in area 3: 9 is passed over and 4 gets area 3.
            next = down.members.front();
            if (next == 0) break;
            if (lists(visited, next)) break;
            visited.push_back(next);
            if (receiving.contains(next)) {
                const int area = sw.unit_areas.entry(next).id;
                if (area != kNoArea) {
                    own->id = area;
                    // Appending the unit to the area's list makes build_boundary_tables treat it
                    // as a member, so its links count towards that area's boundary.
                    if (IdList* list = sw.area_unit_lists.find(area)) list->members.push_back(unit);
                }
                // The walk ends at the first receiving unit even when that unit has no area,
                // leaving the start unit without one.
                break;
            }
        }
    }
}

// The links that cross the boundary of an area, by their position in the
// link key file; the outlet count of each area.
void build_boundary_tables(HydroLinkState& link) {
    SurfaceWaterState& sw = link.surface_water;
    const std::vector<SurfaceWaterLink>& links = link.link_key_description.links;
    create_unit_table(link, sw.inflow_links, kNoArea);
    create_unit_table(link, sw.outflow_links, kNoArea);
    const int area_count = static_cast<int>(sw.area_unit_lists.numbers().size());
    sw.outlet_counts.assign(static_cast<std::size_t>(area_count), 0);
    // (from, to, position) of every link in the direction it runs.
    struct Run {
        int from, to, position;
        // Ordering by from, then to, then position keeps parallel links between the same two units
        // together and in file order.
        auto operator<=>(const Run&) const = default;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < links.size(); ++i) {
        runs.push_back({links[i].upstream(), links[i].downstream(), static_cast<int>(i) + 1});
    }
    std::sort(runs.begin(), runs.end());
    auto add_positions = [&](int from, int to, IdList& entry, int n) {
        // Position 0 sorts before every real 1-based position, so lower_bound lands on the first
        // from→to link and every parallel link is added. Example: links 3 and 8 both run 5→7, so
        // unit 5's entry gets {3, 8}.
        auto it = std::lower_bound(runs.begin(), runs.end(), Run{from, to, 0});
        for (; it != runs.end() && it->from == from && it->to == to; ++it) {
            entry.id = n;
            entry.members.push_back(it->position);
        }
    };
    for (int n = 1; n <= area_count; ++n) {
        const IdList& area = *sw.area_unit_lists.find(n);
        for (int u : area.members) {
            IdList* in = sw.inflow_links.find(u);
            IdList* out = sw.outflow_links.find(u);
            if (in == nullptr || out == nullptr) continue;
            for (int v : sw.upstream_links.entry(u).members) {
                // Only neighbours outside the area make boundary links; links between two units of
                // the same area are left out.
                if (!lists(area.members, v)) add_positions(v, u, *in, n);
            }
            for (int w : sw.downstream_links.entry(u).members) {
                if (!lists(area.members, w)) add_positions(u, w, *out, n);
            }
            // Each member unit with at least one outgoing boundary link counts as one outlet; the
            // balances divide averaged slots by this count.
            if (out->count() > 0) ++sw.outlet_counts[static_cast<std::size_t>(n - 1)];
        }
    }
}

}  // namespace

void build_unit_svat_lists(HydroLinkState& link) {
    SurfaceWaterState& sw = link.surface_water;
    create_unit_table(link, sw.unit_svat_lists, kNoSvatUnit);
    const IdListTable& runoff = sw.svat_runoff_links;
    for (std::size_t i = 0; i < runoff.numbers().size(); ++i) {
        for (int unit : runoff.entries()[i].members) {
            IdList* list = sw.unit_svat_lists.find(unit);
            if (list == nullptr) continue;
            // The id is set only when some svat reaches the unit; units that get no runoff keep
            // kNoSvatUnit.
            list->id = unit;
            add_once(*list, runoff.numbers()[i]);
        }
    }
}

void build_surface_water_area_tables(Frame& frame, HydroLinkState& link) {
    SurfaceWaterState& sw = link.surface_water;
    // The per-unit svat lists are built only when not yet allocated, so a later call reuses them.
    if (!sw.unit_svat_lists.allocated) build_unit_svat_lists(link);
    build_area_unit_lists(link);
    // Reset only after build_area_unit_lists has read the cell-to-svat table.
    link.grid_cell_table(kSurfaceWaterDomain).reset();
    assign_units_to_areas(frame, link);
    follow_units_downstream(link);
    // Needs the area lists as extended by the downstream walk, and the link graph, both of which
    // are released right after.
    build_boundary_tables(link);
    sw.svat_runoff_links.release();
    sw.downstream_links.release();
    sw.upstream_links.release();
    sw.area_unit_lists.release();
}

}  // namespace kelvaro
