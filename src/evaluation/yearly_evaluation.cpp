#include "evaluation/yearly_evaluation.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "crop_damage/crop_of_cell.hpp"
#include "crop_damage/crop_tables.hpp"
#include "evaluation/crop_yield_value.hpp"
#include "crop_damage/evaluation_cell_sets.hpp"
#include "evaluation/evaluation_state.hpp"
#include "evaluation/long_term_damage.hpp"
#include "evaluation/sprinkling_costs.hpp"
#include "evaluation/yearly_files.hpp"
#include "frame/control_file.hpp"
#include "frame/frame.hpp"
#include "frame/run_timers.hpp"

namespace kelvaro {

namespace {

// A soil unit from a map of reals: truncated toward zero; a value no table
// can hold becomes 0, which translates to nothing.
int soil_unit_of(double value) {
    return value > -2147483648.0 && value < 2147483647.0 ? static_cast<int>(value) : 0;
}

// While the per-step model runs alongside, the maps of land use, soil and
// area are the grids it writes at its set-up ("uitv. " and the item).
std::string static_map_item(const Frame& frame, std::string_view item) {
    return (frame.state.evaluation.preprocessor_on ? "uitv. " : "") + std::string(item);
}

void read_item_map(Frame& frame, GridState& grids, GridDefinition& set, int slot, std::string_view item,
                   const char* description, const char* unit) {
    read_slot_map(frame, grids, set, slot, plain_map_name(frame, get_control_item(frame, item)), description, unit);
}

// The readers of the maps the modules share leave a slot the set holds
// already as it is: each map is read once per run.
void read_districts(Frame& frame, GridState& grids, GridDefinition& set, int slot) {
    if (!layer_in_slot(set, slot).Created) read_item_map(frame, grids, set, slot, "Zonal", "district identifier", "-");
}

// Slot `target` from the map of `item` when given, else the land-use (or
// soil) map of the necessary items, translated cell by cell through slot `via`.
template <class Translate>
void read_identifiers(Frame& frame, GridState& grids, GridDefinition& set, int target, const char* item,
                      const char* description, int via, const char* via_item, const char* via_description,
                      Translate&& translate) {
    if (read_optional_slot_map(frame, grids, set, target, item, description, "-")) return;
    read_item_map(frame, grids, set, via, static_map_item(frame, via_item), via_description, "-");
    create_slot(frame, set, target, description, "-", "", false);
    std::ranges::transform(layer_in_slot(set, via).Values, layer_in_slot(set, target).Values.begin(), translate);
    free_slots(set, {via});
}

void read_area(Frame& frame, GridState& grids, GridDefinition& set, int slot) {
    if (read_optional_slot_map(frame, grids, set, slot, static_map_item(frame, "areaal"), "area", "m2")) return;
    create_slot(frame, set, slot, "area", "m2", "", false);
    std::ranges::fill(layer_in_slot(set, slot).Values, set.header.cellsize * set.header.cellsize);
}

void prepare_evaluation_set(Frame& frame, GridState& grids, const CropTables& crop_tables, GridDefinition& set) {
    namespace s = evaluation_slot;
    read_districts(frame, grids, set, s::district);
    read_identifiers(frame, grids, set, s::crop, "KELVAROgewassen", "crop identifier (KELVARO)", s::landuse,
                     "landgebruik", "landuse",
                     [&](double landuse) { return static_cast<double>(crop_growing_at(crop_tables, landuse)); });
    read_area(frame, grids, set, s::area);
}

void prepare_long_term_set(Frame& frame, GridState& grids, const CropTables& crop_tables, GridDefinition& set) {
    namespace l = long_term_slot;
    read_districts(frame, grids, set, l::district);
    read_identifiers(frame, grids, set, l::doka_crop, "DOKAgewassen", "crop identifier (DOKA)", l::landuse,
                     "landgebruik", "landuse",
                     [&](double landuse) { return static_cast<double>(doka_crop_growing_at(crop_tables, landuse)); });
    read_identifiers(frame, grids, set, l::doka_soil, "DOKAbodemtype", "soil type identifier (DOKA)", l::soil_unit,
                     "bodemtype", "soil type",
                     [&](double unit) { return static_cast<double>(crop_tables.doka_soil_of_unit(soil_unit_of(unit))); });
    read_area(frame, grids, set, l::area);
}

// The identifier map of `item` when given, else the map of `via_item`
// that translates to it; and the area map. Not the per-step model's grids.
void check_identifier_map(InputMapCheck& check, const char* item, const char* via_item) {
    if (const std::optional<std::string> value = optional_control_item(check.frame(), item)) {
        check.named(*value);
    } else if (!check.per_step()) {
        check.named_by(via_item, true);
    }
}

void check_area_map(InputMapCheck& check) {
    if (!check.per_step()) check.named_by("areaal", false);
}

}  // namespace

void check_yearly_input_maps(Frame& frame, GridState& grids, const EvaluationCellSets& sets) {
    std::vector<double> year_ends = year_end_times(frame);
    if (year_ends.empty()) return;
    const EvaluationSwitches& on = frame.state.evaluation;
    if (sets.evaluation_built && (on.module_a || on.module_b || on.module_c)) {
        InputMapCheck check(frame, grids, sets.evaluation_layers.header, year_ends);
        check_identifier_map(check, "KELVAROgewassen", "landgebruik");
        check_area_map(check);
        if (on.module_a) check_sprinkling_cost_maps(check);
        if (on.module_b || on.module_c) check_crop_yield_maps(check);
    }
    // The long-term evaluation runs at the first year end only.
    if (sets.long_term_built && (on.module_d || on.module_e)) {
        year_ends.resize(1);
        InputMapCheck check(frame, grids, sets.long_term_layers.header, std::move(year_ends));
        check_identifier_map(check, "DOKAgewassen", "landgebruik");
        check_identifier_map(check, "DOKAbodemtype", "bodemtype");
        check_area_map(check);
        check_long_term_maps(check);
    }
}

void read_yearly_input_maps(Frame& frame, GridState& grids, const CropTables& crop_tables,
                            GridDefinition& evaluation_layers, GridDefinition& long_term_layers,
                            EvaluationState& state, int print_counter) {
    state.year_counter = std::exchange(state.first_call_done, true) ? state.year_counter + 1 : 0;
    EvaluationSwitches& on = frame.state.evaluation;

    if (on.module_a || on.module_b || on.module_c) {
        prepare_evaluation_set(frame, grids, crop_tables, evaluation_layers);
        YearEnd year_end{frame, grids, evaluation_layers, state, print_counter};
        if (on.module_a) update_sprinkling_costs(year_end);
        if (on.module_b || on.module_c) update_crop_yield_and_value(year_end);
        release_spare_storage(evaluation_layers);
    }

    if (on.module_d || on.module_e) {
        prepare_long_term_set(frame, grids, crop_tables, long_term_layers);

        update_long_term_damage(frame, grids, long_term_layers, state);

        // The long-term evaluation runs once per run; its set keeps its cells.
        on.module_d = false;
        on.module_e = false;
        for (int slot = 1; slot <= kLongTermSlotCount; ++slot) free_layer(layer_in_slot(long_term_layers, slot));
    }
}

}  // namespace kelvaro
