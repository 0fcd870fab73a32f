// A small svat domain as the hydrological link leaves it after its set-up:
// cells on a grid, their areas in slot 75, output areas, and per-area period
// slots for the variables a test selects.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hydro_link/hydro_link_state.hpp"

namespace kelvaro::testing {

struct SvatCell {
    int row = 1;
    int column = 1;
    double area = 0.0;  // m2
    int zone = 0;       // the output area's id
};

// Builds the svat sets over `cells`; output areas in ascending zone order.
inline HydroLinkState make_svat_link(const GridHeader& header, const std::vector<SvatCell>& cells) {
    HydroLinkState link;
    link.key_description(kSvatDomain).complete = true;
    GridDefinition& set = link.svat_layers;
    set.header = header;
    set.header.nodata = -9999.0;
    for (const SvatCell& c : cells) {
        set.irow.push_back(c.row);
        set.icol.push_back(c.column);
    }
    set.ncell = static_cast<int>(cells.size());
    set.layers.resize(kSvatSlotCount);
    GridDefinition& period = link.svat_period_layers;
    period.header = set.header;
    period.irow = set.irow;
    period.icol = set.icol;
    period.ncell = set.ncell;
    period.layers.resize(kSvatPeriodSlots);

    std::vector<int> zones;
    for (const SvatCell& c : cells) zones.push_back(c.zone);
    std::sort(zones.begin(), zones.end());
    zones.erase(std::unique(zones.begin(), zones.end()), zones.end());
    OutputAreas& areas = link.output_areas(kSvatDomain);
    for (int z : zones) areas.areas.push_back(OutputArea{z, {}});
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const auto a = std::lower_bound(zones.begin(), zones.end(), cells[k].zone) - zones.begin();
        areas.areas[static_cast<std::size_t>(a)].members.push_back(static_cast<int>(k) + 1);
        areas.area_of_cell.push_back(static_cast<int>(a) + 1);
    }

    OutputVariableCatalogue& catalogue = link.catalogue(kSvatDomain);
    catalogue.selected.assign(kSvatSlotCount, false);
    catalogue.required.assign(kSvatSlotCount, false);
    create_layer(layer_in_slot(set, kSlotAreaAr), "area", "m2", std::nullopt, "", false, set);
    for (std::size_t k = 0; k < cells.size(); ++k) layer_in_slot(set, kSlotAreaAr).Values[k] = cells[k].area;
    catalogue.selected[kSlotAreaAr - 1] = true;
    // The writers' per-cell slot.
    create_layer(layer_in_slot(period, kSvatPeriodSlots), "", "", std::nullopt, "", false, period);
    return link;
}

// Selects a per-area slot: its layer over the cells and its period layer with
// one value per output area, as the link's set-up creates them.
inline void select_slot(HydroLinkState& link, int slot, const std::string& read_unit, const std::string& write_unit,
                        const std::string& description, bool write_output) {
    link.catalogue(kSvatDomain).selected[static_cast<std::size_t>(slot - 1)] = true;
    create_layer(layer_in_slot(link.svat_layers, slot), description, read_unit, write_unit, "", write_output,
                 link.svat_layers);
    Layer& period = layer_in_slot(link.svat_period_layers, slot);
    set_layer_attributes(period, description, read_unit, write_unit, "", write_output);
    period.Values.assign(static_cast<std::size_t>(link.output_areas(kSvatDomain).count()), 0.0);
    period.Created = true;
}

inline std::vector<double>& cell_values(HydroLinkState& link, int slot) {
    return layer_in_slot(link.svat_layers, slot).Values;
}
inline std::vector<double>& period_values(HydroLinkState& link, int slot) {
    return layer_in_slot(link.svat_period_layers, slot).Values;
}

}  // namespace kelvaro::testing
