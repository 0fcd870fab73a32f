/*
 * Computes each cell's yearly crop yield (module b) and crop value (module c) and writes them as
 * yearly grids, with their aggregated tables. update_crop_yield_and_value builds the crop
 * constants once per run and reads the two output formats on its first call. It then runs
 * crop_yield before crop_value, so crop_value finds this year's yield grids still in the set and
 * reads yearly map series only for grids that are absent. Per-cell loops run in parts on the run's
 * team through CellParts. Slots are freed as soon as no later step reads them.
 * check_crop_yield_maps lists the input maps in the order the year end reads them.
 */
#include "evaluation/crop_yield_value.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "crop_damage/crop_of_cell.hpp"
#include "crop_damage/evaluation_cell_sets.hpp"
#include "evaluation/evaluation_state.hpp"
#include "evaluation/yearly_files.hpp"
#include "evaluation/yearly_table_text.hpp"
#include "frame/cell_parts.hpp"
#include "frame/control_file.hpp"
#include "frame/frame.hpp"
#include "frame/run_log.hpp"
#include "frame/switches.hpp"

namespace kelvaro {

namespace {

namespace s = evaluation_slot;

// Reference to the value of 1-based cell k in the layer of slot; std::vector::operator[] does no
// range check, so k must lie in 1..ncell.
double& value(GridDefinition& set, int slot, int k) {
    return layer_in_slot(set, slot).Values[static_cast<std::size_t>(k - 1)];
}

bool present(const GridDefinition& set, int slot) { return layer_in_slot(set, slot).Created; }

// The model crop of cell k, 0 when it is none of 1-15.
int model_crop_at(const GridDefinition& set, int k) {
    // kNoCrop becomes 0, which crop_table_value turns into 0.0 and which transpiration_factors
    // keeps as its own warning entry.
    const int crop = crop_number(layer_in_slot(set, s::crop).Values[static_cast<std::size_t>(k - 1)], kModelCropCount);
    return crop == kNoCrop ? 0 : crop;
}

// cell(k) for every cell k (1-based) of the set, in parts on the run's team.
template <class Cell>
void for_each_cell(YearEnd& c, Cell&& cell) {
    // The part index is unused here; each part turns its 0-based range into 1-based cell numbers.
    // Parts may run at once, so a callback must write only to its own cell k.
    CellParts(c.frame, c.frame.sharing.cells, c.set.ncell).run([&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) cell(static_cast<int>(i + 1));
    });
}

// The map of "gem. pot. verdamping" is the file the value names, as written.
std::string long_term_tpot_file(std::string_view value) { return std::string(trim_right(value)); }

// The damage fractions of the year that the damage-fraction table takes, each
// when its damage kind is switched on.
struct Fraction {
    // Switch test that decides whether this fraction is read in crop_yield and checked in
    // check_crop_yield_maps.
    bool (*enabled)(Frame&);
    int slot;
    const char* description;
    // Control item naming the fraction's yearly map series.
    const char* item;
};
// crop_yield reads these and check_crop_yield_maps checks them in this order.
constexpr Fraction kFractions[] = {
    {drought_damage_enabled, s::drought_damage, "drougth damage fraction", "dervingsfractie droogte"},
    {inundation_damage_enabled, s::inundation_damage, "inundation damage fraction", "dervingsfractie inundatie"},
    {waterlogging_damage_enabled, s::waterlogging_damage, "waterlogging damage fraction",
     "dervingsfractie verdrassing"},
    {salinity_damage_enabled, s::salinity_damage, "salinity damage fraction", "dervingsfractie zout"},
};

// The item whose presence asks for the damage-fraction table.
constexpr const char* kDamageTableItem = "uitv. dervingsfracties tabel";

// Called by both modules. crop_yield keeps this slot when module c is on, so crop_value can use
// it.
void read_long_term_yield_if_absent(YearEnd& c) {
    read_optional_slot_map(c.frame, c.grids, c.set, s::long_term_potential_yield, "gem. pot. gewasopbrengst",
                           "long term average potential crop yield", "-.ha-1");
}

// A divisor of 0 or less has no meaningful factor: the year counts as an
// average year, and the log says so once per crop, at the first cell of
// the crop that has one.
void transpiration_factors(YearEnd& c, bool tpot_map) {
    GridDefinition& set = c.set;
    const CropYieldConstants& constants = c.state.constants;
    const double* tpot = layer_in_slot(set, s::potential_transpiration).Values.data();
    // Null without the map; it is only indexed when tpot_map is true.
    const double* divisors = tpot_map ? layer_in_slot(set, s::long_term_potential_transpiration).Values.data() : nullptr;
    double* factor = layer_in_slot(set, s::transpiration_factor).Values.data();
    using FirstCells = std::array<std::size_t, kModelCropCount + 1>;
    const CellParts parts(c.frame, c.frame.sharing.cells, set.ncell);
    // One array per part, indexed by crop 0..15. Each entry is that part's first cell whose
    // divisor is 0 or less; SIZE_MAX means none yet.
    std::vector<FirstCells> without_divisor(parts.count());
    parts.run([&](std::size_t part, std::size_t first, std::size_t last) {
        FirstCells& firsts = without_divisor[part];
        firsts.fill(SIZE_MAX);
        for (std::size_t i = first; i < last; ++i) {
            const int crop = model_crop_at(set, static_cast<int>(i + 1));
            // Example: crop 1 without a map has divisor 379.9, so a tpot of 400 gives a factor of
            // about 1.053. With a map, any crop can meet a divisor of 0.
            const double divisor = tpot_map ? divisors[i] : crop_table_value(constants.crop_long_term_tpot, crop);
            if (divisor > 0.0) {
                factor[i] = tpot[i] / divisor;
                continue;
            }
            factor[i] = 1.0;
            // Crop 0, for cells with no model crop, has its own entry, which is why the array
            // holds kModelCropCount + 1 entries.
            std::size_t& at = firsts[static_cast<std::size_t>(crop)];
            if (at == SIZE_MAX) at = i;
        }
    });
    std::vector<std::pair<std::size_t, int>> warnings;  // first cell, crop
    for (int crop = 0; crop <= kModelCropCount; ++crop) {
        std::size_t at = SIZE_MAX;
        // The minimum over all parts is the crop's first such cell in the whole set.
        for (const FirstCells& firsts : without_divisor) at = std::min(at, firsts[static_cast<std::size_t>(crop)]);
        if (at != SIZE_MAX) warnings.emplace_back(at, crop);
    }
    // Sorting by first cell logs the warnings in cell order, as one pass over the cells would.
    std::sort(warnings.begin(), warnings.end());
    for (const auto& [at, crop] : warnings) {
        // The flag lives in c.state and outlives this call, so a crop warned in an earlier call
        // stays silent.
        if (std::exchange(c.state.tpot_divisor_warned[static_cast<std::size_t>(crop)], true)) continue;
        log_xml_line(c.frame, "WARNING long term average potential transpiration of crop " + std::to_string(crop) +
                                  " is 0 or less: factor Tpot 1.0 used");
    }
}

void crop_yield(YearEnd& c) {
    Frame& frame = c.frame;
    GridDefinition& set = c.set;
    const CropYieldConstants& constants = c.state.constants;
    show_module(frame, "main (update crop yield)");

    read_yearly_input(c, s::potential_transpiration, "pot. verdamping", "potential transpiration (incl interception)",
                      "mm");
    // Without this item, the divisors come from the crop table crop_long_term_tpot.
    if (const std::optional<std::string> long_term_tpot = optional_control_item(frame, "gem. pot. verdamping")) {
        read_slot_map(frame, c.grids, set, s::long_term_potential_transpiration, long_term_tpot_file(*long_term_tpot),
                      "long term average potential transpiration (incl interception)", "mm");
    }
    create_slot(frame, set, s::transpiration_factor, "factor Tpot (Tpot (incl Eic)/ avgTpot (incl Eic))", "-", "", false);
    // Whether the slot was created decides between the map and the table.
    transpiration_factors(c, present(set, s::long_term_potential_transpiration));
    // Only the factors are needed from here on.
    free_slots(set, {s::potential_transpiration, s::long_term_potential_transpiration});

    read_long_term_yield_if_absent(c);
    create_yearly_grid(c, s::potential_yield, "uitv. pot. gewasopbrengst", "potential crop yield", "-.ha-1");
    const bool yield_map = present(set, s::long_term_potential_yield);
    // Example: a factor of 1.05 and a long-term yield of 10500 give a potential yield of 11025.
    for_each_cell(c, [&](int k) {
        const double y = yield_map ? value(set, s::long_term_potential_yield, k)
                                   : crop_table_value(constants.crop_long_term_yield, model_crop_at(set, k));
        value(set, s::potential_yield, k) = value(set, s::transpiration_factor, k) * y;
    });
    write_yearly_grid(c, s::potential_yield, c.state.yield_format);
    free_slots(set, {s::transpiration_factor});

    read_yearly_input(c, s::total_damage, "dervingsfractie totaal", "total damage fraction", "-");
    create_yearly_grid(c, s::actual_yield, "uitv. act. gewasopbrengst", "actual crop yield", "-.ha-1");
    // Example: a total damage fraction of 0.2 on 11025 gives 8820.
    for_each_cell(c, [&](int k) {
        value(set, s::actual_yield, k) = (1.0 - value(set, s::total_damage, k)) * value(set, s::potential_yield, k);
    });
    write_yearly_grid(c, s::actual_yield, c.state.yield_format);

    // With |= the switch stays on: once one call finds the item, later calls build the tables even
    // if the item is absent.
    c.state.damage_table_on |= optional_control_item(frame, kDamageTableItem).has_value();
    if (!c.state.damage_table_on) return;

    for (const Fraction& f : kFractions) {
        if (f.enabled(frame)) read_yearly_input(c, f.slot, f.item, f.description, "-");
    }
    aggregate_by_district_and_crop(frame, c.state.aggregation, set, constants, 2);
    // The fractions are not needed after aggregation.
    free_slots(set, {s::drought_damage, s::inundation_damage, s::waterlogging_damage, s::salinity_damage,
                     s::total_damage});
    const bool value_module = frame.state.evaluation.module_c;
    // With module c on, both yields and the long-term yield stay in the set for crop_value.
    if (!value_module) free_slots(set, {s::actual_yield, s::potential_yield, s::long_term_potential_yield});
    write_damage_and_yield_tables(frame, c.state);
    if (!value_module) release_aggregation_tables(c.state.aggregation, 2);
}

// Without module b this year, a yield of its yearly map series.
void read_yield_if_absent(YearEnd& c, int slot, const char* item, const char* description) {
    // A grid left by module b this year wins over the yearly map series.
    if (present(c.set, slot)) return;
    // The map of this year comes from the series the item names and the year counter.
    const std::string name = yearly_series_map_name(c.frame, get_control_item(c.frame, item), c.state.year_counter);
    read_slot_map(c.frame, c.grids, c.set, slot, name, description, "-.ha-1");
}

void crop_value(YearEnd& c) {
    Frame& frame = c.frame;
    GridDefinition& set = c.set;
    show_module(frame, "main (update crop value)");
    read_yield_if_absent(c, s::potential_yield, "pot. gewasopbrengst", "potential crop yield");
    read_yield_if_absent(c, s::actual_yield, "act. gewasopbrengst", "actual crop yield");
    read_long_term_yield_if_absent(c);
    aggregate_by_district_and_crop(frame, c.state.aggregation, set, c.state.constants, 3);

    create_yearly_grid(c, s::actual_value, "uitv. act. gewaswaarde", "actual crop value", "Euro.ha-1");
    create_yearly_grid(c, s::potential_value, "uitv. pot. gewaswaarde", "potential crop value", "Euro.ha-1");
    const AggregationTables& tables = c.state.aggregation;
    for_each_cell(c, [&](int k) {
        const int index = tables.evaluation_index.crop_index_of_id(model_crop_at(set, k));
        // A cell whose crop has no index gets kPriceCap, so it counts as unpriced.
        const double p = index == kNoIndex ? kPriceCap : tables.crop_value.at(index).price;
        const bool priced = p < kPriceCap;
        // Any price at or above kPriceCap gives 0.0. Example: an actual yield of 8820 at price
        // 0.113 gives about 996.7.
        value(set, s::actual_value, k) = priced ? value(set, s::actual_yield, k) * p : 0.0;
        value(set, s::potential_value, k) = priced ? value(set, s::potential_yield, k) * p : 0.0;
    });
    write_yearly_grid(c, s::actual_value, c.state.value_format);
    write_yearly_grid(c, s::potential_value, c.state.value_format);
    // Every slot of both modules is freed, so the next call starts without this year's grids.
    free_slots(set, {s::long_term_potential_yield, s::actual_yield, s::potential_yield, s::actual_value, s::potential_value});
    write_value_tables(frame, c.state);
}

}  // namespace

void check_crop_yield_maps(InputMapCheck& check) {
    // In the order of the year end's reads. The maps of the year are the
    // per-step model's grids while it runs alongside.
    Frame& frame = check.frame();
    const EvaluationSwitches& on = frame.state.evaluation;
    // When per_step() is true, the year's maps are the per-step model's grids, so they are not
    // checked as user files.
    if (on.module_b) {
        if (!check.per_step()) check.user_yearly("pot. verdamping");
        if (const std::optional<std::string> value = optional_control_item(frame, "gem. pot. verdamping")) {
            check.file(long_term_tpot_file(*value));
        }
    }
    // Checked whatever the modules, like the unconditional read_long_term_yield_if_absent calls.
    check.named_by("gem. pot. gewasopbrengst", false);
    if (on.module_b && !check.per_step()) {
        check.user_yearly("dervingsfractie totaal");
        // As in crop_yield, the fractions need the damage-table item, and each needs its own
        // switch.
        if (optional_control_item(frame, kDamageTableItem)) {
            for (const Fraction& f : kFractions) {
                if (f.enabled(frame)) check.user_yearly(f.item);
            }
        }
    }
    // Without module b the yields of the year are maps of their own.
    if (on.module_c && !on.module_b) {
        // These match read_yield_if_absent, which reads the series only when module b has not left
        // a grid.
        check.yearly_series("pot. gewasopbrengst");
        check.yearly_series("act. gewasopbrengst");
    }
}

void update_crop_yield_and_value(YearEnd& c) {
    // Does nothing after the run's first call.
    read_crop_data_files(c.frame, c.state.constants);
    // std::exchange returns the old flag, so the formats are read only on the first call.
    if (!std::exchange(c.state.yield_first_call_done, true)) {
        read_format_item(c.frame, "Format opbrengst", c.state.yield_format);
        read_format_item(c.frame, "Format waarde", c.state.value_format);
    }
    // b runs before c so crop_value can reuse this year's yield grids.
    if (c.frame.state.evaluation.module_b) crop_yield(c);
    if (c.frame.state.evaluation.module_c) crop_value(c);
    // Runs whichever modules ran.
    release_aggregation_tables(c.state.aggregation, 3);
    show_module(c.frame, "main (done)");
}

}  // namespace kelvaro
