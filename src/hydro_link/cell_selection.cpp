#include "hydro_link/cell_selection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

#include "frame/cell_parts.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/frame.hpp"
#include "frame/memory_pages.hpp"
#include "frame/output_names.hpp"
#include "frame/run_log.hpp"
#include "frame/table_reading.hpp"
#include "grids/grid_format.hpp"
#include "grids/grid_state.hpp"
#include "hydro_link/area_information.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"
#include "hydro_link/output_selection.hpp"
#include "hydro_link/surface_water_areas.hpp"
#include "hydro_link/surface_water_links.hpp"
#include "hydro_link/svat_tables.hpp"

namespace kelvaro {

namespace {

constexpr double kLayerNodata = -9999.0;

std::int32_t zone_of_real(double v, double nodata) {
    auto whole = [](double x) -> std::int32_t {
        if (!std::isfinite(x)) return ZoneGrid::kNoZone;
        const double t = std::trunc(x);
        if (t < INT32_MIN || t > INT32_MAX) return ZoneGrid::kNoZone;
        return static_cast<std::int32_t>(t);
    };
    const std::int32_t z = whole(v);
    if (z == ZoneGrid::kNoZone) return z;
    return z > 0 ? z : whole(nodata);
}

// What the selection makes of a cell of the zone grid: left out by its zone
// or the land use of its svats, chosen by them, and then selected or found
// without land.
enum class CellChoice : unsigned char { left_out, chosen, selected, without_land };

// The selection over the zone grid, shared out in parts of its cells: every
// part walks its cells and their svats in order, and the cells are numbered
// through the parts one after another, so the outcome does not depend on the parts.
// Whether a cell holds land is known only once every svat has its cell: a
// svat listed for two cells lies in the later one. So the cells are first
// chosen by their zone and land use, each svat is claimed by the last chosen
// cell that lists it, and a chosen cell in which no svat of an area above 0
// then lies is not selected. Its svats (all without area) go, as every svat,
// to the last selected cell that lists them, which leaves every selected
// cell the land it was weighed with.
class CellSelection {
public:
    CellSelection(const HydroLinkState& link, int domain, const ZoneGrid& zone, int columns, const UnitCellMap& cells,
                  WorkerTeam& team, std::size_t threads)
        : link_(link),
          domain_(domain),
          zone_(zone),
          columns_(static_cast<std::size_t>(columns)),
          units_(cells.units()),
          entry_cells_(link.grid_cell_table(domain).entry_cells()),
          entry_svats_(link.grid_cell_table(domain).entry_svats()),
          choices_(zone.zones.size()),
          entry_units_(entry_svats_.size()),
          carries_land_(entry_svats_.size()) {
        claims_.assign(units_, team, threads);
    }

    void make_parts(std::size_t parts) { parts_.assign(parts, Part{}); }

    // Pass one: the choice of every cell [begin, end) of part `p`; of each
    // svat of a chosen cell its place in the map and whether it carries land.
    void choose(std::size_t p, std::size_t begin, std::size_t end) {
        Part& part = parts_[p];
        std::size_t next_svat = 0;
        std::size_t next_unit = 0;
        for_entries(begin, end, [&](std::size_t i, std::size_t first, std::size_t e) {
            choices_[i] = choice(i, first, e, next_svat, next_unit);
            ++part.cells[at(choices_[i])];
        });
    }

    // Pass two: every svat of the chosen cells [begin, end) of part `p` is
    // claimed by the latest of them, in the numbers of the chosen cells.
    void claim(std::size_t p, std::size_t begin, std::size_t end) {
        for_cells(p, begin, end, CellChoice::chosen,
                  [&](int j, std::size_t first, std::size_t e, std::size_t) { give_svats(first, e, j, claims_); });
    }

    // Pass three: a chosen cell of [begin, end) of part `p` is selected when
    // a svat that carries land lies in it, else it is without land.
    void weigh(std::size_t p, std::size_t begin, std::size_t end) {
        Part& part = parts_[p];
        const std::vector<int>& claimed_by = claims_.cells();
        for_cells(p, begin, end, CellChoice::chosen, [&](int j, std::size_t first, std::size_t e, std::size_t i) {
            bool land = false;
            for (std::size_t m = first; m < e && !land; ++m) {
                const int u = entry_units_[m];
                land = carries_land_[m] != 0 && u >= 0 && claimed_by[static_cast<std::size_t>(u)] == j;
            }
            choices_[i] = land ? CellChoice::selected : CellChoice::without_land;
            ++part.cells[at(choices_[i])];
        });
    }

    // Numbers the cells of the choice `which` through the parts; their count.
    int number(CellChoice which) {
        int before = 0;
        for (Part& part : parts_) {
            part.first[at(which)] = before + 1;
            before += part.cells[at(which)];
        }
        return before;
    }

    // Pass four: the rows, columns and zones of the selected cells [begin,
    // end) of part `p`, and their number to each of their svats.
    void place(std::size_t p, std::size_t begin, std::size_t end, std::span<int> rows, std::span<int> columns,
               std::span<std::int32_t> zones, UnitCellMap& cells) const {
        for_cells(p, begin, end, CellChoice::selected, [&](int k, std::size_t first, std::size_t e, std::size_t i) {
            const std::size_t n = static_cast<std::size_t>(k - 1);
            rows[n] = static_cast<int>(i / columns_) + 1;
            columns[n] = static_cast<int>(i % columns_) + 1;
            zones[n] = zone_.zones[i];
            give_svats(first, e, k, cells);
        });
    }

private:
    // Per choice: the part's cells of it and the number of the first.
    struct Part {
        std::array<int, 4> cells{};
        std::array<int, 4> first{};
    };
    static std::size_t at(CellChoice choice) { return static_cast<std::size_t>(choice); }

    // Cell `number` to the svats of the entries [first, end) in `map`: a svat
    // listed in several cells ends in the last of them.
    void give_svats(std::size_t first, std::size_t end, int number, UnitCellMap& map) const {
        for (std::size_t m = first; m < end; ++m) {
            if (entry_units_[m] >= 0) map.keep_latest_cell_at(static_cast<std::size_t>(entry_units_[m]), number);
        }
    }

    // Calls take(cell, first, end) for the cells [begin, end) with their
    // svats' entries [first, end) of the cell table.
    template <class Take>
    void for_entries(std::size_t begin, std::size_t end, Take&& take) const {
        std::size_t e = static_cast<std::size_t>(std::lower_bound(entry_cells_.begin(), entry_cells_.end(), begin) -
                                                 entry_cells_.begin());
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t first = e;
            while (e < entry_cells_.size() && entry_cells_[e] == i) ++e;
            take(i, first, e);
        }
    }

    // Calls take(number, first, end, cell) for the cells [begin, end) of
    // part `p` that have the choice `which`, numbered through the parts, with
    // their svats' entries [first, end) of the cell table.
    template <class Take>
    void for_cells(std::size_t p, std::size_t begin, std::size_t end, CellChoice which, Take&& take) const {
        int number = parts_[p].first[at(which)];
        for_entries(begin, end, [&](std::size_t i, std::size_t first, std::size_t e) {
            if (choices_[i] == which) take(number++, first, e, i);
        });
    }

    // A cell of the surface-water domain is chosen by any svat (all run off
    // somewhere), another by a svat of a selected land use. A svat whose area
    // is not above 0 carries no land. `next_svat` and `next_unit` walk the
    // attribute list and the map's units (see index_after).
    CellChoice choice(std::size_t i, std::size_t first, std::size_t end, std::size_t& next_svat,
                      std::size_t& next_unit) {
        const std::int32_t z = zone_.zones[i];
        if (z == ZoneGrid::kNoZone || static_cast<double>(z) == zone_.header.nodata || z <= 0) {
            return CellChoice::left_out;
        }
        bool kept = domain_ == kSurfaceWaterDomain && first < end;
        const SvatAttributes& attributes = link_.svat_attributes;
        for (std::size_t m = first; m < end; ++m) {
            const SvatAttributeValues& v = attributes.of(entry_svats_[m], next_svat);
            if (domain_ != kSurfaceWaterDomain && link_.landuse_selection.is_selected(v.land_use)) kept = true;
            carries_land_[m] = v.area > 0.0 ? 1 : 0;
            entry_units_[m] = index_after(units_, entry_svats_[m], next_unit);
        }
        return kept ? CellChoice::chosen : CellChoice::left_out;
    }

    const HydroLinkState& link_;
    int domain_;
    const ZoneGrid& zone_;
    std::size_t columns_;
    const std::vector<int>& units_;
    std::span<const std::size_t> entry_cells_;
    std::span<const int> entry_svats_;
    std::vector<CellChoice> choices_;
    // Per entry of the cell table of a chosen cell: its svat's place in the
    // map (-1: none) and whether the svat carries land.
    std::vector<int> entry_units_;
    std::vector<unsigned char> carries_land_;
    UnitCellMap claims_;  // per svat, the number of the last chosen cell that lists it
    std::vector<Part> parts_;
};

// The copies of the cell lists are first written on `threads` threads of the team.
void share_cells(const GridDefinition& from, GridDefinition& to, WorkerTeam& team, std::size_t threads) {
    to.header = from.header;
    to.ncell = from.ncell;
    to.irow = copy_on_team_pages(team, threads, from.irow);
    to.icol = copy_on_team_pages(team, threads, from.icol);
}

// The period set: per-area slots as their selected slot of the layer set,
// one value per output area; the last slot one value per cell.
void create_period_layers(const HydroLinkState& link, int domain, GridDefinition& period, int areas,
                          WorkerTeam& team, std::size_t threads) {
    const DomainSlots& slots_of_domain = *domain_slots(domain);
    const GridDefinition& layers = link.layers(domain);
    share_cells(layers, period, team, threads);
    period.layers.assign(static_cast<std::size_t>(slots_of_domain.period_slots), Layer{});
    const OutputVariableCatalogue& c = link.catalogue(domain);
    for (int s = 1; s <= slots_of_domain.per_area_slots; ++s) {
        if (!c.is_selected(s)) continue;
        const Layer& from = layer_in_slot(layers, s);
        Layer& to = layer_in_slot(period, s);
        to.FileName = from.FileName;
        take_layer_texts(to, from);
        to.Values.assign(static_cast<std::size_t>(areas), 0.0);
    }
    Layer& work = layer_in_slot(period, slots_of_domain.period_slots);
    assign_on_team_pages(team, threads, work.Values, active_cells(period), 0.0);
    work.Created = true;
}

}  // namespace

ZoneGrid read_zone_grid(Frame& frame, GridState& grids, std::string_view file_name) {
    ZoneGrid grid;
    read_map_raster(frame, grids, file_name, grid.header, grid.zones,
                    [&](float v) { return zone_of_real(v, grid.header.nodata); });
    return grid;
}

void build_output_areas(const std::vector<std::int32_t>& zone_of_cell, OutputAreas& areas, WorkerTeam& team,
                        const WorkSharing& sharing) {
    // Neighbouring cells mostly share their zone: the runs of one zone are
    // taken once before the sort.
    std::vector<std::int32_t> ids;
    std::unique_copy(zone_of_cell.begin(), zone_of_cell.end(), std::back_inserter(ids));
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    areas.areas.assign(ids.size(), OutputArea{});
    for (std::size_t n = 0; n < ids.size(); ++n) areas.areas[n].id = ids[n];
    const std::size_t ncell = zone_of_cell.size();
    const CellParts parts(team, sharing, ncell);
    assign_on_team_pages(team, parts.threads(), areas.area_of_cell, ncell, 0);
    const std::size_t count = ids.size();
    // Each part counts its cells per area, so that every part places its
    // members after those of the parts before: the members in cell order.
    // With more areas than that pays for, the cells are placed in one pass.
    if (parts.count() > 1 && count * parts.count() <= ncell) {
        std::vector<std::size_t> place(parts.count() * count, 0);  // part p's next place in area n: [p * count + n]
        parts.run([&](std::size_t p, std::size_t first, std::size_t last) {
            std::size_t* counts = place.data() + p * count;
            for (std::size_t k = first; k < last; ++k) {
                const auto n = static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), zone_of_cell[k]) -
                                                        ids.begin());
                areas.area_of_cell[k] = static_cast<int>(n) + 1;
                ++counts[n];
            }
        });
        for (std::size_t n = 0; n < count; ++n) {
            std::size_t members = 0;
            for (std::size_t p = 0; p < parts.count(); ++p) {
                const std::size_t here = place[p * count + n];
                place[p * count + n] = members;
                members += here;
            }
            areas.areas[n].members.resize(members);
        }
        parts.run([&](std::size_t p, std::size_t first, std::size_t last) {
            std::size_t* next = place.data() + p * count;
            for (std::size_t k = first; k < last; ++k) {
                const auto n = static_cast<std::size_t>(areas.area_of_cell[k] - 1);
                areas.areas[n].members[next[n]++] = static_cast<int>(k) + 1;
            }
        });
        return;
    }
    for (std::size_t k = 0; k < ncell; ++k) {
        const auto n = static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), zone_of_cell[k]) - ids.begin());
        areas.areas[n].members.push_back(static_cast<int>(k) + 1);
        areas.area_of_cell[k] = static_cast<int>(n) + 1;
    }
}

void setup_hydro_link_domain(Frame& frame, GridState& grids, HydroLinkState& link, int domain) {
    if (domain != kSvatDomain && domain != kSurfaceWaterDomain && domain != kVgDomain) return;
    const DomainSlots& slots_of_domain = *domain_slots(domain);
    GridDefinition& set = link.layers(domain);
    set.layers.assign(static_cast<std::size_t>(slots_of_domain.slot_count), Layer{});

    const std::string zone_name =
        make_output_file_name(frame, get_control_item(frame, "Zonal"), FileKind::existing_map);
    ZoneGrid zone = read_zone_grid(frame, grids, zone_name);
    const int rows = std::max(0, zone.header.nrows);
    const int columns = std::max(0, zone.header.ncols);

    if (domain == kSurfaceWaterDomain) {
        // The svats of the domain are those that run off to a unit.
        read_link_key_file(frame, link);
        mark_svats_with_runoff_link(frame, link, domain);
        build_surface_water_link_graph(link);
    }
    const bool attributes_read_before = link.svat_attributes.created;
    read_mod2svat(frame, link, domain, rows, columns);
    read_area_svat(frame, link, domain);
    const std::string last_table = *table_file_name(frame, attributes_read_before ? "mod2svat" : "area_svat");

    // The map covers the units of the key file (the only units a cell list holds).
    UnitCellMap& cells = link.unit_cell_maps[static_cast<std::size_t>(domain - 1)];
    WorkerTeam& team = frame.team();
    const std::vector<int>& numbers = link.acceptance_mask(domain).numbers();
    cells.assign(numbers, team, frame.sharing.cells.threads_or_one(numbers.size(), team));

    set.header = zone.header;
    set.header.nodata = definition_nodata(zone.header.nodata);
    // Only the cells the file gave can be selected; those past its end are nodata.
    CellSelection selection(link, domain, zone, columns, cells, team,
                            frame.sharing.cells.threads_or_one(cells.units().size(), team));
    const CellParts parts(team, frame.sharing.cells, zone.zones.size());
    selection.make_parts(parts.count());
    parts.run([&](std::size_t p, std::size_t first, std::size_t last) { selection.choose(p, first, last); });
    selection.number(CellChoice::chosen);
    parts.run([&](std::size_t p, std::size_t first, std::size_t last) { selection.claim(p, first, last); });
    parts.run([&](std::size_t p, std::size_t first, std::size_t last) { selection.weigh(p, first, last); });
    const int cells_without_land = selection.number(CellChoice::without_land);
    const std::size_t selected = static_cast<std::size_t>(selection.number(CellChoice::selected));
    const std::size_t cell_threads = frame.sharing.cells.threads_or_one(selected, team);
    std::vector<std::int32_t> zone_of_cell;
    make_rooms_on_team_pages(team, cell_threads, selected, set.irow, set.icol, zone_of_cell);
    set.irow.assign(selected, 0);
    set.icol.assign(selected, 0);
    zone_of_cell.assign(selected, 0);
    parts.run([&](std::size_t p, std::size_t first, std::size_t last) {
        selection.place(p, first, last, set.irow, set.icol, zone_of_cell, cells);
    });
    if (cells_without_land > 0) {
        log_xml_line(frame, "WARNING " + std::to_string(cells_without_land) + " cells of " + zone_name +
                                " whose svats have no area are not selected");
    }
    if (set.irow.empty()) {
        stop_with_lines(frame, "ERROR no zonal selected for extracting data", "ERROR check file: " + last_table);
    }
    set.ncell = static_cast<int>(set.irow.size());

    if (domain == kSvatDomain) {
        set.header.nodata = kLayerNodata;
        if (frame.state.run_mode == 2) {
            share_cells(set, link.gxg_layers, team, cell_threads);
            link.gxg_layers.layers.assign(static_cast<std::size_t>(kGxgSlotCount), Layer{});
            for (Layer& layer : link.gxg_layers.layers) {
                layer.Values.assign(static_cast<std::size_t>(set.ncell), 0.0);
                layer.Created = true;
            }
        }
    }
    build_output_variable_list(frame, link, domain);
    if (domain == kSurfaceWaterDomain) build_unit_svat_lists(link);
    set_area_information(frame, link, domain);
    // The surface-water domain still needs the svats of its cells to give its
    // units their areas.
    if (domain != kSurfaceWaterDomain) reset_grid_cell_table(link.grid_cell_table(domain));
    if (domain == kVgDomain) set.header.nodata = kLayerNodata;

    if (domain != kSvatDomain || frame.state.run_mode != 2) {
        OutputAreas& areas = link.output_areas(domain);
        build_output_areas(zone_of_cell, areas, team, frame.sharing.cells);
        create_period_layers(link, domain, link.period_layers(domain), areas.count(), team, cell_threads);
    }
    if (domain == kSurfaceWaterDomain) build_surface_water_area_tables(frame, link);
}

}  // namespace kelvaro
