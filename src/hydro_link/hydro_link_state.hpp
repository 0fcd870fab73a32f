// What the hydrological link knows of the model's output for a run: per
// domain the key file's description, the timer file's steps, the range and set
// of unit numbers, the groundwater-model cell table; for the run the svat
// attributes and the land-use selection.
//
// Unit, svat, cell and land-use numbers come from the model's files, so no
// structure here is sized by the largest number a file holds: numbers are kept
// in sorted vectors sized by what the file lists, and a look-up of a number
// that is not there gives a fixed answer (area 0, land use 0, not present,
// not selected).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frame/calendar.hpp"
#include "frame/memory_pages.hpp"
#include "hydro_link/surface_water_state.hpp"
#include "grids/layer.hpp"
#include "hydro_link/bda_reader_state.hpp"
#include "hydro_link/output_catalogue.hpp"
#include "hydro_link/result_grids.hpp"
#include "hydro_link/salt_table.hpp"

namespace kelvaro {

// Domains of the hydrological model.
inline constexpr int kSvatDomain = 1;
inline constexpr int kSurfaceWaterDomain = 2;
inline constexpr int kVgDomain = 3;
inline constexpr int kDomainCount = 3;

// What a key file holds before its list of units or links.
struct KeyFileRecord {
    std::string label;       // "SV", "SW", "VG" or "SWLNK"
    std::string file;        // the key file's name, as the run named it
    std::string timer_file;  // as built from the key file, without ".tim" added
    std::string data_file;
    int nvar = 0;
    int nid = 0;
    std::vector<std::string> names;         // at most 20 characters each
    std::vector<std::string> units;         // at most 6
    std::vector<std::string> descriptions;  // at most 255
    bool complete = false;

    // 1-based position of the first variable named `name` (trailing blanks
    // ignored on both sides, letters compared as written); 0 when absent.
    int find_name(std::string_view name) const {
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        const auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? 0 : static_cast<int>(it - names.begin()) + 1;
    }
};

// The key file of a domain: `ids` are the unit numbers in the order of the
// result file (duplicates kept as written).
struct KeyDescription : KeyFileRecord {
    std::vector<int> ids;
};

struct SurfaceWaterLink {
    int number = 0;
    int link_type = 0;  // 1 "goto", 2 "rvbw", 3 "rvfw", 0 any other word
    int from_unit = 0;
    int to_unit = 0;

    // The ends in the direction the water runs: a "rvbw" link runs from its
    // to-unit to its from-unit.
    int upstream() const { return link_type == 2 ? to_unit : from_unit; }
    int downstream() const { return link_type == 2 ? from_unit : to_unit; }
};

// The key file of the links between surface-water units; `nid` is the number
// of links.
struct LinkKeyDescription : KeyFileRecord {
    std::vector<SurfaceWaterLink> links;
};

struct UnitIdRange {
    int lowest = 0;
    int highest = 0;
};

// Which numbers a list holds: sorted, each number once.
class PresenceMask {
public:
    void assign(std::vector<int> numbers) {
        // Lists are mostly written in order already.
        if (!std::is_sorted(numbers.begin(), numbers.end())) std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        numbers_ = std::move(numbers);
    }
    bool contains(int number) const { return std::binary_search(numbers_.begin(), numbers_.end(), number); }
    bool empty() const { return numbers_.empty(); }
    const std::vector<int>& numbers() const { return numbers_; }

private:
    std::vector<int> numbers_;
};

// The steps of a timer file. Step k (1-based) covers the time from steps[k-1]
// to steps[k].
struct TimeTable {
    int count = 0;
    int first = 0;  // first step of the run
    int last = 0;   // last step of the run
    std::vector<DateRecord> steps;
    bool copied = false;
    int current_step = 0;  // the next step to read; the result readers advance it

    const DateRecord& step(int k) const { return steps.at(static_cast<std::size_t>(k - 1)); }
};

// Per cell of the zone grid (row and column from 1, row 1 at the top) the
// svats the cell-to-svat table puts there, in file order. Only cells that
// hold svats take room, so a zone grid's header sizes nothing here.
class GridCellTable {
public:
    int rows = 0;
    int columns = 0;
    bool allocated = false;

    // `cell_of_line[i]` is the 0-based cell (row by row) of the i-th accepted
    // svat `svats[i]`.
    void build(int row_count, int column_count, std::vector<std::size_t> cell_of_line, std::vector<int> svats);
    // Empties the table, its storage freed.
    void reset() { *this = GridCellTable{}; }

    int count(int row, int column) const { return static_cast<int>(members(row, column).size()); }
    // Every entry of the table in order: entry_cells()[i] is the 0-based cell
    // (row by row) of svat entry_svats()[i], ascending, for a walk over many
    // cells that looks none up.
    std::span<const std::size_t> entry_cells() const { return cells_; }
    std::span<const int> entry_svats() const { return members_; }
    std::span<const int> members(int row, int column) const {
        if (row < 1 || column < 1 || row > rows || column > columns) return {};
        const std::size_t c = index(row, column);
        auto range = std::equal_range(cells_.begin(), cells_.end(), c);
        const auto first = static_cast<std::size_t>(range.first - cells_.begin());
        const auto n = static_cast<std::size_t>(range.second - range.first);
        return std::span<const int>(members_).subspan(first, n);
    }

private:
    std::size_t index(int row, int column) const {
        return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
               static_cast<std::size_t>(column - 1);
    }
    std::vector<std::size_t> cells_;  // ascending; members_[i] lies in cells_[i]
    std::vector<int> members_;
};

struct SvatAttributeValues {
    double area = 0;                    // m2
    double soil_surface_elevation = 0;  // m+MSL
    int soil_unit = 0;                  // soil physical unit number
    int land_use = 0;                   // land use type
    double root_zone_thickness = 0;     // m
};

// The place of `number` in the ascending `list`, -1 when it is absent.
inline int position_in(const std::vector<int>& list, int number) {
    const auto it = std::lower_bound(list.begin(), list.end(), number);
    return it == list.end() || *it != number ? -1 : static_cast<int>(it - list.begin());
}

// The same, where `next` is where the last search ended (one past what it
// found): a walk over numbers in ascending order finds most of them there,
// without a search.
inline int index_after(const std::vector<int>& list, int number, std::size_t& next) {
    std::size_t i = next;
    if (i >= list.size() || list[i] != number) {
        const int found = position_in(list, number);
        if (found < 0) return -1;
        i = static_cast<std::size_t>(found);
    }
    next = i + 1;
    return static_cast<int>(i);
}

// The svat attribute table: one entry per svat number it lists (a later line
// for the same svat replaces an earlier one).
class SvatAttributes {
public:
    int lowest_svat = 99999;    // stays so for an empty table
    int highest_svat = -99999;  // likewise
    bool created = false;

    void assign(std::vector<int> svats, std::vector<SvatAttributeValues> values) {
        svats_ = std::move(svats);
        values_ = std::move(values);
    }
    // Position of the svat in `svats()`, -1 when the table does not list it.
    // Callers that look the same svats up every step keep this position.
    int index_of(int svat) const { return position_in(svats_, svat); }
    bool contains(int svat) const { return index_of(svat) >= 0; }
    // All zero for a svat the table does not list.
    const SvatAttributeValues& of(int svat) const { return at(index_of(svat)); }
    // The same in a walk over svats in ascending order (see index_after).
    const SvatAttributeValues& of(int svat, std::size_t& next) const { return at(index_after(svats_, svat, next)); }
    double area(int svat) const { return of(svat).area; }

    const std::vector<int>& svats() const { return svats_; }  // ascending
    const std::vector<SvatAttributeValues>& values() const { return values_; }

private:
    const SvatAttributeValues& at(int i) const { return i < 0 ? absent_ : values_[static_cast<std::size_t>(i)]; }
    std::vector<int> svats_;
    std::vector<SvatAttributeValues> values_;
    SvatAttributeValues absent_{};
};

// The land-use codes that take part in the run: codes 1 to `highest_code`,
// all of them when the control file has no "Luse" block, else those listed.
class LanduseSelection {
public:
    bool created = false;
    int highest_code = 0;
    bool all_codes = true;
    std::vector<int> listed_codes;  // ascending, each once, all >= 1

    // Codes below 1 or above the highest are never selected.
    bool is_selected(int code) const {
        if (!created || code < 1 || code > highest_code) return false;
        return all_codes || std::binary_search(listed_codes.begin(), listed_codes.end(), code);
    }
};

// Where a result slot's values come from: for each source the position of
// the variable in the key file (1 = first; -9999 for the salt model) and the
// slot that holds that source's own values.
struct OutputVariableLink {
    int count = 0;
    std::vector<int> sources;
    std::vector<int> slots;
    bool in_use = false;
};

// Which slots of a domain the run holds. Names and kinds are the constant
// tables of output_catalogue.hpp; the units and descriptions are those of the
// slot's layer (ReadUnit, WriteUnit, Description).
struct OutputVariableCatalogue {
    std::vector<bool> required;  // slot s is required[s - 1], over all slots of the domain
    std::vector<bool> selected;  // likewise
    std::vector<OutputVariableLink> links;  // per-area slots only: slot s is links[s - 1]
    std::array<bool, kGxgSlotCount> gxg_selected{};

    bool is_selected(int slot) const {
        return slot >= 1 && static_cast<std::size_t>(slot) <= selected.size() && selected[static_cast<std::size_t>(slot - 1)];
    }
    bool is_required(int slot) const {
        return slot >= 1 && static_cast<std::size_t>(slot) <= required.size() && required[static_cast<std::size_t>(slot - 1)];
    }
    // An empty link for a slot without one.
    const OutputVariableLink& link(int slot) const {
        static const OutputVariableLink none{};
        if (slot < 1 || static_cast<std::size_t>(slot) > links.size()) return none;
        return links[static_cast<std::size_t>(slot - 1)];
    }
};

// The user's selection of results and what it needs, read once per run.
struct OutputSelectionSettings {
    bool read = false;
    struct Row {
        std::string name;  // output name, e.g. "sv_Hgw"
        std::string unit;  // wanted unit
    };
    std::vector<Row> rows;  // the "Table Items" block in file order
    std::string layers_directory;
    std::string discharge_unit;  // "m3.d-1" for a daily run
};

// One output area: the cells of the layer set that share a zone value.
struct OutputArea {
    int id = 0;                // zone value
    std::vector<int> members;  // 1-based cell numbers, ascending
    int count() const { return static_cast<int>(members.size()); }
};

// The output areas of a domain, numbered from 1 in ascending order of zone
// value; every selected cell belongs to exactly one.
struct OutputAreas {
    std::vector<OutputArea> areas;  // area n is areas[n - 1]
    std::vector<int> area_of_cell;  // cell k (1-based) lies in area area_of_cell[k - 1]

    int count() const { return static_cast<int>(areas.size()); }
    const OutputArea& area(int n) const { return areas.at(static_cast<std::size_t>(n - 1)); }
};

inline constexpr int kNoCell = -9999;

// Per unit number of a domain's key file, the output cell that holds it.
// Sized by the key file's list of units, never by the range of their numbers.
class UnitCellMap {
public:
    // `units` ascending and distinct; every unit starts without a cell.
    void assign(std::vector<int> units) {
        units_ = std::move(units);
        cells_.assign(units_.size(), kNoCell);
    }
    // The same for a copy of `units`, its fresh storage first written on
    // `threads` threads of the team.
    void assign(const std::vector<int>& units, WorkerTeam& team, std::size_t threads) {
        units_ = copy_on_team_pages(team, threads, units);
        assign_on_team_pages(team, threads, cells_, units_.size(), kNoCell);
    }
    // Position of the unit in `units()`, -1 when the key file does not list it.
    int index_of(int unit) const { return position_in(units_, unit); }
    // The 1-based output cell, kNoCell when the unit lies in no selected cell.
    int cell_of(int unit) const { return cell_at(index_of(unit)); }
    // The same in a walk over units in ascending order (see index_after).
    int cell_of(int unit, std::size_t& next) const { return cell_at(index_after(units_, unit, next)); }
    void set_cell(int unit, int cell) {
        int i = index_of(unit);
        if (i >= 0) cells_[static_cast<std::size_t>(i)] = cell;
    }
    // The cell of the unit at position i of `units()` becomes `cell` unless
    // it holds a later one: cells given in ascending order leave the last, as
    // set_cell does, and threads may give cells to the units at once in any
    // order.
    void keep_latest_cell_at(std::size_t i, int cell) {
        std::atomic_ref<int> held(cells_[i]);
        int now = held.load(std::memory_order_relaxed);
        while (now < cell && !held.compare_exchange_weak(now, cell, std::memory_order_relaxed)) {
        }
    }
    const std::vector<int>& units() const { return units_; }
    const std::vector<int>& cells() const { return cells_; }

private:
    int cell_at(int i) const { return i < 0 ? kNoCell : cells_[static_cast<std::size_t>(i)]; }
    std::vector<int> units_;
    std::vector<int> cells_;
};

// The time of the next block of the salt table. The link driver and the salt
// reader share it; whichever needs it first seeds it from the run's first svat
// step.
struct SaltClock {
    double step_time = 0;  // yyyymmdd.hhmmss
    bool first_use = true;
};

// What a period layer takes of its slot of the layer set: the texts and flags,
// without the file name and the values.
inline void take_layer_texts(Layer& to, const Layer& from) {
    to.Description = from.Description;
    to.ReadUnit = from.ReadUnit;
    to.WriteUnit = from.WriteUnit;
    to.WriteOutput = from.WriteOutput;
    to.Created = from.Created;
}

class HydroLinkState {
public:
    std::array<KeyDescription, kDomainCount> key_descriptions;
    LinkKeyDescription link_key_description;
    std::array<TimeTable, kDomainCount> time_tables;
    // Svat and vg: the key file's range; surface water: set by its own set-up.
    std::array<UnitIdRange, kDomainCount> unit_ranges;
    int first_sw_number = 0;
    int last_sw_number = 0;
    std::array<PresenceMask, kDomainCount> presence_masks;
    // The svats with a runoff link: the acceptance mask of the surface-water
    // domain in the cell-to-svat table.
    PresenceMask runoff_link_mask;
    PresenceMask runoff_receiving_mask;  // the surface-water units that receive runoff
    std::array<GridCellTable, kDomainCount> grid_cell_tables;
    SvatAttributes svat_attributes;
    LanduseSelection landuse_selection;
    SaltClock salt_clock;
    SurfaceWaterState surface_water;
    FurtherTables further_tables;

    // The layer sets over the selected cells (slots numbered as in
    // output_catalogue.hpp) and their period sets: per-area slots hold one
    // value per output area, the last slot one per cell.
    GridDefinition svat_layers;
    GridDefinition svat_period_layers;
    GridDefinition sw_layers;
    GridDefinition sw_period_layers;
    GridDefinition vg_layers;
    GridDefinition vg_period_layers;
    GridDefinition gxg_layers;  // hydrological-year statistics only
    std::array<OutputAreas, kDomainCount> output_areas_by_domain;
    std::array<UnitCellMap, kDomainCount> unit_cell_maps;
    std::array<OutputVariableCatalogue, kDomainCount> catalogues;
    OutputSelectionSettings selection_settings;

    // The readers of the model's results and salt.
    HydroFormats formats;
    std::array<BdaReaderState, kDomainCount> bda_readers;
    ResultGridReaderState grid_reader;
    SaltReaderState salt_reader;

    // Domain 1 svat, 2 surface water, 3 vg; any other value is a programming
    // error (std::out_of_range).
    KeyDescription& key_description(int domain) { return key_descriptions.at(slot(domain)); }
    const KeyDescription& key_description(int domain) const { return key_descriptions.at(slot(domain)); }
    // A domain is in use once its key file was read whole.
    bool domain_in_use(int domain) const { return key_description(domain).complete; }
    // Calls f(domain) for every domain in use, in order.
    template <class F>
    void for_each_domain_in_use(F&& f) const {
        for (int domain = 1; domain <= kDomainCount; ++domain) {
            if (domain_in_use(domain)) f(domain);
        }
    }
    TimeTable& time_table(int domain) { return time_tables.at(slot(domain)); }
    const TimeTable& time_table(int domain) const { return time_tables.at(slot(domain)); }
    const PresenceMask& presence_mask(int domain) const { return presence_masks.at(slot(domain)); }
    GridCellTable& grid_cell_table(int domain) { return grid_cell_tables.at(slot(domain)); }
    const GridCellTable& grid_cell_table(int domain) const { return grid_cell_tables.at(slot(domain)); }
    GridDefinition& layers(int domain) { return layers_of(*this, domain, false); }
    const GridDefinition& layers(int domain) const { return layers_of(*this, domain, false); }
    GridDefinition& period_layers(int domain) { return layers_of(*this, domain, true); }
    const GridDefinition& period_layers(int domain) const { return layers_of(*this, domain, true); }
    OutputAreas& output_areas(int domain) { return output_areas_by_domain.at(slot(domain)); }
    const OutputAreas& output_areas(int domain) const { return output_areas_by_domain.at(slot(domain)); }
    OutputVariableCatalogue& catalogue(int domain) { return catalogues.at(slot(domain)); }
    const OutputVariableCatalogue& catalogue(int domain) const { return catalogues.at(slot(domain)); }
    UnitCellMap& svat_cell_map() { return unit_cell_maps[0]; }
    const UnitCellMap& svat_cell_map() const { return unit_cell_maps[0]; }

    // The area (m2) of an output cell: the domain's area slot at the 1-based
    // cell; 0.0 for another domain or a cell the set does not hold.
    double get_unit_area(int domain, int cell) const {
        const DomainSlots* d = domain_slots(domain);
        if (d == nullptr) return 0.0;
        const GridDefinition& set = layers(domain);
        if (static_cast<std::size_t>(d->area_slot) > set.layers.size()) return 0.0;
        const std::vector<double>& v = set.layers[static_cast<std::size_t>(d->area_slot - 1)].Values;
        if (cell < 1 || static_cast<std::size_t>(cell) > v.size()) return 0.0;
        return v[static_cast<std::size_t>(cell - 1)];
    }

    // The svats a domain's cell-to-svat table may take.
    const PresenceMask& acceptance_mask(int domain) const {
        return domain == kSurfaceWaterDomain ? runoff_link_mask : presence_mask(domain);
    }

private:
    static std::size_t slot(int domain) { return static_cast<std::size_t>(domain - 1); }
    template <class Self>
    static auto layers_of(Self& self, int domain, bool period) -> decltype((self.svat_layers)) {
        switch (domain) {
            case kSvatDomain: return period ? self.svat_period_layers : self.svat_layers;
            case kSurfaceWaterDomain: return period ? self.sw_period_layers : self.sw_layers;
            case kVgDomain: return period ? self.vg_period_layers : self.vg_layers;
        }
        throw std::out_of_range("hydrological domain");
    }
};

}  // namespace kelvaro
