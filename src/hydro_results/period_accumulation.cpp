#include "hydro_results/period_accumulation.hpp"

#include <string_view>

#include "hydro_link/hydro_link_state.hpp"

namespace kelvaro {

namespace {

// The number of per-area slots that both sets hold.
int slots_to_visit(const HydroLinkState& link, int domain) {
    const DomainSlots* d = domain_slots(domain);
    const GridDefinition& values = link.layers(domain);
    const GridDefinition& period = link.period_layers(domain);
    int n = d->per_area_slots;
    if (static_cast<std::size_t>(n) > values.layers.size()) n = static_cast<int>(values.layers.size());
    if (static_cast<std::size_t>(n) > period.layers.size()) n = static_cast<int>(period.layers.size());
    return n;
}

void prepare_units(HydroLinkState& link, int domain) {
    const OutputVariableCatalogue& catalogue = link.catalogue(domain);
    GridDefinition& period = link.period_layers(domain);
    const int n = slots_to_visit(link, domain);
    for (int s = 1; s <= n; ++s) {
        if (!catalogue.is_selected(s)) continue;
        Layer& layer = layer_in_slot(period, s);
        const std::string_view unit = layer.ReadUnit;
        if (domain == kVgDomain) {
            if (unit == "kg.ha-1") layer.ReadUnit = "kg";
        } else if (unit == "m3.s-1" || unit == "m3.hr-1" || unit == "m3.d-1") {
            // A rate in the model's discharge unit becomes the volume of the period.
            layer.ReadUnit = "m3";
        }
    }
}

// The sum of the area's cells, a nodata value counting as 0.
double area_total(const std::vector<double>& values, const OutputArea& area, double nodata) {
    double total = 0.0;
    for (int cell : area.members) {
        const double v = values[static_cast<std::size_t>(cell - 1)];
        if (v != nodata) total += v;
    }
    return total;
}

// An area without cells has no mean; its value stays 0.
double area_mean(double total, const OutputArea& area) {
    return area.members.empty() ? 0.0 : total / static_cast<double>(area.members.size());
}

void add_area_values(HydroLinkState& link, int domain) {
    const OutputVariableCatalogue& catalogue = link.catalogue(domain);
    const GridDefinition& current = link.layers(domain);
    GridDefinition& period = link.period_layers(domain);
    const OutputAreas& areas = link.output_areas(domain);
    const double nodata = current.header.nodata;
    const int n = slots_to_visit(link, domain);
    const std::size_t area_count = areas.areas.size();
    for (int s = 1; s <= n; ++s) {
        if (!catalogue.is_selected(s)) continue;
        const std::vector<double>& values = layer_in_slot(current, s).Values;
        if (domain != kSurfaceWaterDomain && values.size() < static_cast<std::size_t>(current.ncell)) continue;
        Layer& target = layer_in_slot(period, s);
        if (target.Values.size() < area_count) continue;  // a slot without its period layer
        const bool summed = aggregation_kind(domain, s) == kSummed;
        for (std::size_t a = 0; a < area_count; ++a) {
            const OutputArea& area = areas.areas[a];
            double& value = target.Values[a];
            if (domain == kSurfaceWaterDomain) {
                // Each surface-water unit is one entity: its own value, a nodata
                // value leaving the period value as it was.
                if (a >= values.size()) continue;
                const double v = values[a];
                if (v == nodata) continue;
                value = summed ? value + v : v;
                continue;
            }
            const double total = area_total(values, area, nodata);
            if (domain == kVgDomain) {
                // Crop growth is a state: the latest update replaces the period value.
                value = target.ReadUnit == "kg" ? total : area_mean(total, area);
            } else if (summed) {
                value += total;
            } else {
                value = area_mean(total, area);
            }
        }
    }
}

}  // namespace

void accumulate_period_layers(HydroLinkState& link, int domain, int mode) {
    if (domain_slots(domain) == nullptr) return;
    if (mode == 1) prepare_units(link, domain);
    if (mode == 2) add_area_values(link, domain);
}

}  // namespace kelvaro
