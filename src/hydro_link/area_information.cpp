#include "hydro_link/area_information.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "frame/cell_parts.hpp"
#include "frame/frame.hpp"
#include "frame/run_status.hpp"
#include "frame/work_sharing.hpp"
#include "frame/worker_team.hpp"
#include "hydro_link/hydro_link_state.hpp"

namespace kelvaro {

namespace {

// The svats that run off to the units of the surface-water key file, unit by
// unit in key-file order; a svat that runs off to several units counts once,
// at its first unit, as its land lies in its cell once.
std::vector<int> svats_of_units(const HydroLinkState& link) {
    std::vector<int> svats;
    std::unordered_set<int> seen;
    for (int unit : link.key_description(kSurfaceWaterDomain).ids) {
        for (int svat : link.surface_water.unit_svat_lists.entry(unit).members) {
            if (seen.insert(svat).second) svats.push_back(svat);
        }
    }
    return svats;
}

}  // namespace

void set_area_information(Frame& frame, HydroLinkState& link, int domain) {
    const DomainSlots* slots_of_domain = domain_slots(domain);
    if (slots_of_domain == nullptr) return;
    show_subprocess(frame, "set area information");
    GridDefinition& set = link.layers(domain);
    const OutputVariableCatalogue& catalogue = link.catalogue(domain);
    const UnitCellMap& cells = link.unit_cell_maps[static_cast<std::size_t>(domain - 1)];
    const SvatAttributes& attributes = link.svat_attributes;
    const std::vector<int> surface_water_svats =
        domain == kSurfaceWaterDomain ? svats_of_units(link) : std::vector<int>{};
    const std::span<const int> svats =
        domain == kSurfaceWaterDomain ? std::span<const int>(surface_water_svats) : link.key_description(domain).ids;

    const int a = slots_of_domain->area_slot;
    std::vector<double>& area = layer_in_slot(set, a).Values;
    auto values_of = [&](int slot) -> std::vector<double>* {
        return catalogue.is_selected(slot) ? &layer_in_slot(set, slot).Values : nullptr;
    };
    std::vector<double>* elevation = values_of(a + 1);
    std::vector<double>* soil = values_of(a + 2);
    std::vector<double>* land_use = values_of(a + 3);
    std::vector<double>* root_zone = values_of(a + 4);

    // Where each svat lies and what it holds, looked up on the team in
    // chunks of the list; then each part of the cells takes the svats of its
    // cells in list order, so every cell sums its svats in the order a single
    // pass does. A part passes over the chunks that hold none of its cells:
    // lists in cell order give each part a few chunks only.
    // Without initialisers, so that fresh room for them is left unwritten.
    struct Place {
        long cell;  // 0-based; -1 for a svat in no cell of the set
        const SvatAttributeValues* values;
    };
    struct Chunk {
        long lowest;  // the cells of its placed svats; lowest > highest when none
        long highest;
    };
    constexpr std::size_t kChunkSvats = SharingPolicy::svat_chunk;
    const std::size_t ncell = area.size();
    // Written by the parts only: its pages are first touched on the team.
    const std::unique_ptr<Place[]> places = std::make_unique_for_overwrite<Place[]>(svats.size());
    const std::size_t chunks = (svats.size() + kChunkSvats - 1) / kChunkSvats;
    std::vector<Chunk> chunk_cells(chunks);
    WorkerTeam& team = frame.team();
    const std::size_t svat_threads = frame.sharing.cells.threads_or_one(svats.size(), team);
    for_each_part(&team, svat_threads, static_cast<int>(chunks), [&](int k) {
        const std::size_t from = static_cast<std::size_t>(k) * kChunkSvats;
        const std::size_t to = std::min(svats.size(), from + kChunkSvats);
        Chunk chunk{static_cast<long>(ncell), -1};
        // Lists in ascending order are walked rather than searched.
        std::size_t next_unit = 0;
        std::size_t next_svat = 0;
        for (std::size_t i = from; i < to; ++i) {
            const int c = cells.cell_of(svats[i], next_unit);
            if (c < 1 || static_cast<std::size_t>(c) > ncell) {
                places[i] = Place{-1, nullptr};
                continue;
            }
            places[i] = Place{c - 1, &attributes.of(svats[i], next_svat)};
            chunk.lowest = std::min(chunk.lowest, static_cast<long>(c - 1));
            chunk.highest = std::max(chunk.highest, static_cast<long>(c - 1));
        }
        chunk_cells[static_cast<std::size_t>(k)] = chunk;
    });

    // Calls take(place) for the svats of cells [from, to), in list order.
    const auto for_svats_of_cells = [&](long from, long to, auto&& take) {
        for (std::size_t k = 0; k < chunks; ++k) {
            if (chunk_cells[k].highest < from || chunk_cells[k].lowest >= to) continue;
            const std::size_t end = std::min(svats.size(), (k + 1) * kChunkSvats);
            for (std::size_t i = k * kChunkSvats; i < end; ++i) {
                if (places[i].cell >= from && places[i].cell < to) take(places[i]);
            }
        }
    };

    // The first svat of the largest area that has a value gives it; a 0
    // leaves the slot to the next svat of that area.
    auto fill_from_largest = [](std::vector<double>* slot, std::size_t c, double value) {
        if (slot != nullptr && (*slot)[c] == 0.0) (*slot)[c] = value;
    };
    std::unique_ptr<double[]> largest = std::make_unique_for_overwrite<double[]>(ncell);
    CellParts(team, frame.sharing.cells, ncell).run([&](std::size_t, std::size_t first, std::size_t last) {
        const long from = static_cast<long>(first);
        const long to = static_cast<long>(last);
        std::fill(largest.get() + first, largest.get() + last, -9999.0);
        for_svats_of_cells(from, to, [&](const Place& place) {
            const std::size_t c = static_cast<std::size_t>(place.cell);
            const double s = place.values->area;
            if (s > largest[c]) largest[c] = s;
            area[c] += s;
        });
        for_svats_of_cells(from, to, [&](const Place& place) {
            const std::size_t c = static_cast<std::size_t>(place.cell);
            // A cell without land has no mean and no largest svat.
            if (area[c] == 0.0) return;
            const SvatAttributeValues& v = *place.values;
            const double w = v.area / area[c];
            if (elevation != nullptr) (*elevation)[c] += v.soil_surface_elevation * w;
            if (v.area != largest[c]) return;
            fill_from_largest(root_zone, c, v.root_zone_thickness);
            fill_from_largest(soil, c, static_cast<double>(v.soil_unit));
            fill_from_largest(land_use, c, static_cast<double>(v.land_use));
        });
    });
    show_subprocess(frame, "done");
}

void reset_grid_cell_table(GridCellTable& table) { table.reset(); }

double area_of_entity(const HydroLinkState& link, int domain, int entity) {
    if (domain_slots(domain) == nullptr) return 0.0;
    const OutputAreas& areas = link.output_areas(domain);
    if (entity < 1 || entity > areas.count()) return 0.0;
    double total = 0.0;
    for (int cell : areas.area(entity).members) total += link.get_unit_area(domain, cell);
    return total;
}

double total_area_of_selection(const HydroLinkState& link, int domain) {
    if (domain_slots(domain) == nullptr) return 0.0;
    double total = 0.0;
    for (int a = 1; a <= link.output_areas(domain).count(); ++a) total += area_of_entity(link, domain, a);
    return total;
}

double get_area_value(const HydroLinkState& link, int domain, const AreaQuery& query) {
    if (domain_slots(domain) == nullptr) return 0.0;
    if (query.svat) return link.svat_attributes.area(*query.svat);
    if (query.cell) return link.get_unit_area(domain, *query.cell);
    if (query.area) return area_of_entity(link, domain, *query.area);
    if (query.all) return total_area_of_selection(link, domain);
    return 0.0;
}

}  // namespace kelvaro
