// The output areas of the period benchmarks over a million cells with eight
// selected slots: 10 000 areas of scattered cells, the national run's 40
// districts in bands of columns, or the same bands turned to rows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

#include "hydro_link/hydro_link_state.hpp"

namespace kelvaro::period_layout {

inline constexpr int kCells = 1000000;
inline constexpr int kAreas = 10000;
inline constexpr int kSlots[] = {1, 16, 17, 19, 22, 43, 44, 74};

enum class AreaShape { scattered, national_districts, districts_in_rows };

// The district of the cell in row r and column c of the national run's
// 1000 x 1000 grid: one of 40 bands of columns from west to east, its
// borders shifted by up to 0.6 of a column from row to row.
inline int national_district(int r, int c) {
    constexpr int kDistricts = 40;
    constexpr int kColumns = 1000;
    const double wobble = 0.6 * std::sin(r * 0.35 + 2.0);
    return std::clamp(static_cast<int>((c + 0.5 + wobble) * kDistricts / kColumns), 0, kDistricts - 1);
}

inline HydroLinkState make_link(AreaShape shape) {
    HydroLinkState link;
    link.key_description(kSvatDomain).complete = true;
    GridDefinition& set = link.svat_layers;
    set.header = {1000, 1000, 0.0, 0.0, 25.0, -9999.0};
    set.ncell = kCells;
    set.layers.resize(kSvatSlotCount);
    link.svat_period_layers.layers.resize(kSvatPeriodSlots);
    link.svat_period_layers.ncell = kCells;
    OutputAreas& areas = link.output_areas(kSvatDomain);
    if (shape == AreaShape::scattered) {
        // Areas of scattered cells.
        areas.areas.resize(kAreas);
        for (int k = 1; k <= kCells; ++k) areas.areas[static_cast<std::size_t>((static_cast<long long>(k) * 7919) % kAreas)].members.push_back(k);
    } else {
        areas.areas.resize(40);
        for (int k = 1; k <= kCells; ++k) {
            const int r = (k - 1) / 1000;
            const int c = (k - 1) % 1000;
            const int district = shape == AreaShape::national_districts ? national_district(r, c) : national_district(c, r);
            areas.areas[static_cast<std::size_t>(district)].members.push_back(k);
        }
    }
    const std::size_t area_count = areas.areas.size();
    // Each cell's area, as the run's set-up lists it beside the members.
    areas.area_of_cell.assign(kCells, 0);
    for (std::size_t a = 0; a < area_count; ++a) {
        for (int k : areas.areas[a].members) areas.area_of_cell[static_cast<std::size_t>(k - 1)] = static_cast<int>(a) + 1;
    }
    OutputVariableCatalogue& catalogue = link.catalogue(kSvatDomain);
    catalogue.selected.assign(kSvatSlotCount, false);
    for (int s : kSlots) {
        catalogue.selected[static_cast<std::size_t>(s - 1)] = true;
        std::vector<double>& v = layer_in_slot(set, s).Values;
        v.resize(kCells);
        for (int k = 0; k < kCells; ++k) v[static_cast<std::size_t>(k)] = k % 97 == 0 ? -9999.0 : 0.001 * (k % 1000);
        layer_in_slot(link.svat_period_layers, s).Values.assign(area_count, 0.0);
    }
    return link;
}

}  // namespace kelvaro::period_layout
