/*
 * Adds up the domain's per-cell area over an output area's cells, or over every area in turn; a
 * domain without slots or an area number out of range gives 0.
 */
#include "hydro_results/area_totals.hpp"

#include "hydro_link/hydro_link_state.hpp"

namespace kelvaro {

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
    // A cell listed in two areas is counted once for each area.
    for (int a = 1; a <= link.output_areas(domain).count(); ++a) total += area_of_entity(link, domain, a);
    return total;
}

}  // namespace kelvaro
