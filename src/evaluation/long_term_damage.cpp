/*
 * Runs the long-term evaluation over the long-term cell set. It first drops every cell without a
 * DOKA crop (and, when module d runs, without a DOKA soil) from all per-cell vectors. Module d
 * then reads the depth, sprinkling-type and reduction inputs, looks each cell's wet and drought
 * damage up in the DOKA tables, writes the damage and warning grids and aggregates them as kind 6.
 * Module e turns the total damage and the potential yield into actual yield and aggregates it as
 * kind 7 for the value table. Slots are freed once their last reader is done, so module d keeps
 * the total damage slot only when module e still needs it.
 */
#include "evaluation/long_term_damage.hpp"

#include <string>
#include <utility>
#include <vector>

#include "crop_damage/crop_of_cell.hpp"
#include "crop_damage/evaluation_cell_sets.hpp"
#include "evaluation/aggregation.hpp"
#include "evaluation/crop_data.hpp"
#include "evaluation/doka_tables.hpp"
#include "evaluation/evaluation_state.hpp"
#include "evaluation/sprinkling_costs.hpp"
#include "evaluation/yearly_files.hpp"
#include "evaluation/yearly_table_text.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/output_names.hpp"
#include "frame/run_log.hpp"
#include "frame/run_status.hpp"
#include "frame/text_input.hpp"
#include "grids/write_layer.hpp"

namespace kelvaro {

namespace {

namespace slot = long_term_slot;

void read_first_call_settings(Frame& frame, EvaluationState& state) {
    LongTermState& lt = state.long_term;
    // std::exchange sets the flag and returns its old value, so the crop data files and both
    // formats are read at the first call only; later calls keep the values already stored in
    // LongTermState.
    if (std::exchange(lt.first_call_done, true)) return;
    read_crop_data_files(frame, state.constants);
    read_format_item(frame, "Format schade", lt.damage_format);
    read_format_item(frame, "Format opbrengst", lt.yield_format);
}

// A depth map: the item in centimetres when given, else the one in metres.
struct DepthMap {
    std::string value;
    bool centimetres;
};
DepthMap depth_map(Frame& frame, const char* item) {
    // The "cm" item is tried first, so with "GLGcm" present the plain "GLG" item is never asked
    // for; without it, get_control_item is used for "GLG" and the map counts as metres.
    if (std::optional<std::string> cm_value = optional_control_item(frame, std::string(item) + "cm")) {
        return {std::move(*cm_value), true};
    }
    return {get_control_item(frame, item), false};
}

void read_depth_map(Frame& frame, GridState& grids, GridDefinition& set, int target, const char* item) {
    const DepthMap map = depth_map(frame, item);
    // The read unit stored here is what compute_damage compares with "m-mv" to choose between
    // metres and centimetres, so both strings must stay in step.
    read_slot_map(frame, grids, set, target, plain_map_name(frame, map.value), item,
                  map.centimetres ? "cm-mv" : "m-mv");
}

constexpr const char* kSprinklingReductionItem = "beregeningsreductie";
constexpr const char* kPotentialYieldItem = "gem. pot. gewasopbrengst";
constexpr const char* kTotalDamageItem = "gem. dervingsfractie totaal";

void read_sprinkling_reduction(Frame& frame, GridState& grids, GridDefinition& set, CropYieldConstants& constants) {
    const char* item = kSprinklingReductionItem;
    const std::optional<std::string> value = optional_control_item(frame, item);
    // An absent item leaves both the map slot uncreated and the constant as it was, and
    // compute_damage then uses the constant for every cell.
    if (!value) return;
    // Text that is not a number is taken as a map name; once read, that map wins over the constant
    // cell by cell, because compute_damage checks Created.
    if (is_not_number_text(*value)) {
        read_slot_map(frame, grids, set, slot::sprinkling_reduction, plain_map_name(frame, *value),
                      "reductionfraction long term average drought damage due to sprinkling", "-");
        return;
    }
    // Not a map: the whole value is one number.
    if (!parse_free_real(trim_left(trim_right(*value)), constants.sprinkling_reduction)) {
        // Text that looks numeric but does not parse as one real raises error 1010 with the
        // format-error status.
        raise_error(frame, 1010, item, kFormatErrorStatus);
    }
}

void create_output_slot(Frame& frame, GridDefinition& set, int target, const char* item, const char* description) {
    // The output file name is built from the item's value in the run's output format; all four
    // module d outputs are fetched with get_control_item, not optional_control_item.
    const std::string name = make_output_file_name(frame, get_control_item(frame, item), frame.state.output_format);
    create_layer(layer_in_slot(set, target), description, "-", std::nullopt, name, false, set);
}

// Leaves out of the set every cell without a DOKA crop (1-14) or, when
// `soil_looked_up`, without a DOKA soil (1-72), with one log warning giving
// their count.
void drop_cells_without_doka_pair(Frame& frame, GridDefinition& set, bool soil_looked_up) {
    // Every per-cell vector is compacted with the same keep mask so that irow, icol and all layers
    // stay aligned; a vector whose length is not n, such as an uncreated layer, is left untouched.
    // For example, keep = {true, false, true} moves cell 2 to index 1, resizes to 2 and lowers
    // ncell by 1.
    const std::size_t n = active_cells(set);
    const Layer& crops = layer_in_slot(set, slot::doka_crop);
    const Layer& soils = layer_in_slot(set, slot::doka_soil);
    std::vector<bool> keep(n, true);
    int dropped = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // The size checks treat a cell beyond a layer's values as having no crop or soil, so it is
        // dropped rather than read out of bounds.
        const bool crop_ok = k < crops.Values.size() && crop_number(crops.Values[k], kDokaCropCount) != kNoCrop;
        const bool soil_ok =
            !soil_looked_up || (k < soils.Values.size() && is_doka_soil(doka_identifier(soils.Values[k])));
        keep[k] = crop_ok && soil_ok;
        if (!keep[k]) ++dropped;
    }
    // With nothing dropped, no vector is touched and no warning is logged.
    if (dropped == 0) return;
    auto compact = [&](auto& values) {
        if (values.size() != n) return;
        std::size_t j = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (keep[k]) values[j++] = values[k];
        }
        values.resize(j);
    };
    compact(set.irow);
    compact(set.icol);
    for (Layer& layer : set.layers) compact(layer.Values);
    set.ncell -= dropped;
    log_xml_line(frame, "WARNING long term evaluation: " + std::to_string(dropped) + " cells without a DOKA crop (1-14)" +
                            (soil_looked_up ? " or DOKA soil (1-72)" : "") + " are left out");
}

// The drought damage after sprinkling: reduced by `reduction` when the cell
// is sprinkled from surface water (1) or groundwater (2).
double reduced_drought_damage(double drought, double sprinkling_type, double reduction) {
    // Only the exact types 1 and 2 are reduced. With drought 0.4 and reduction 0.25 the result is
    // 0.75 x 0.4 = 0.3; type 0 or any other value keeps 0.4.
    if (sprinkling_type == 1.0 || sprinkling_type == 2.0) return (1.0 - reduction) * drought;
    return drought;
}

void compute_damage(Frame& frame, GridState& grids, GridDefinition& set, EvaluationState& state) {
    DokaTables& doka = state.long_term.doka;
    const Layer& glg_layer = layer_in_slot(set, slot::glg);
    const Layer& ghg_layer = layer_in_slot(set, slot::ghg);
    const bool glg_metres = glg_layer.ReadUnit == "m-mv";
    const bool ghg_metres = ghg_layer.ReadUnit == "m-mv";
    const Layer& reduction_map = layer_in_slot(set, slot::sprinkling_reduction);
    const Layer& crops = layer_in_slot(set, slot::doka_crop);
    const Layer& soils = layer_in_slot(set, slot::doka_soil);
    const Layer& types = layer_in_slot(set, slot::sprinkling_type);
    std::vector<double>& warning = layer_in_slot(set, slot::warning).Values;
    std::vector<double>& drought_out = layer_in_slot(set, slot::drought_damage).Values;
    std::vector<double>& wet_out = layer_in_slot(set, slot::wet_damage).Values;
    std::vector<double>& total_out = layer_in_slot(set, slot::total_damage).Values;

    int cells_without_value = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(set.ncell); ++k) {
        const int crop = doka_identifier(crops.Values[k]);
        const int soil = doka_identifier(soils.Values[k]);
        // The set is opened on the first cell's pair, so its geometry comes from that pair's wet
        // table. Every cell then asks for its own pair's tables, which load_doka_tables skips when
        // they are already in.
        if (!doka.opened) open_doka_set(frame, grids, doka, crop, soil);
        load_doka_tables(frame, grids, doka, crop, soil);
        // For example, a GLG of 1.234 m becomes 123 cm and 0.125 m becomes 13 cm, because 12.5
        // rounds away from zero.
        const long long glg = depth_in_centimetres(glg_layer.Values[k], glg_metres);
        const long long ghg = depth_in_centimetres(ghg_layer.Values[k], ghg_metres);
        const DokaLookup wet = twr_table_lookup(doka, doka.layer_of(crop, soil, kDokaWet), glg, ghg, kDokaWet);
        const DokaLookup dry =
            twr_table_lookup(doka, doka.layer_of(crop, soil, kDokaDrought), glg, ghg, kDokaDrought);
        // The warning is only ever set here, never cleared, and a warning from either kind is
        // enough.
        if (wet.out_of_range || dry.out_of_range) warning[k] = 1.0;
        // Cells are counted, not look-ups, so a cell where both kinds give no value adds 1.
        if (wet.no_value || dry.no_value) ++cells_without_value;
        const double reduction =
            reduction_map.Created ? reduction_map.Values[k] : state.constants.sprinkling_reduction;
        const double drought = reduced_drought_damage(dry.fraction, types.Values[k], reduction);
        wet_out[k] = wet.fraction;
        drought_out[k] = drought;
        // The total uses the drought damage after reduction: with wet 0.2 and drought 0.3, the
        // total is 0.3 + 0.7 x 0.2 = 0.44.
        total_out[k] = total_long_term_damage(wet.fraction, drought);
    }
    if (cells_without_value > 0) {
        log_xml_line(frame, "WARNING long term damage: at " + std::to_string(cells_without_value) +
                                " cells the DOKA tables give no value (index outside the table or nodata);"
                                " damage fraction 0.0, warning 1");
    }
}

void run_module_d(Frame& frame, GridState& grids, GridDefinition& set, EvaluationState& state) {
    show_module(frame, "main (update long term average crop yield)");
    // GHG is read before GLG, the same order check_long_term_maps follows.
    read_depth_map(frame, grids, set, slot::ghg, "GHG");
    read_depth_map(frame, grids, set, slot::glg, "GLG");
    read_sprinkling_type(frame, grids, set, slot::sprinkling_type);
    read_sprinkling_reduction(frame, grids, set, state.constants);
    create_output_slot(frame, set, slot::drought_damage, "uitv. gem. dervingsfractie droogte",
                       "long term average drought damage fraction (DOKA)");
    create_output_slot(frame, set, slot::wet_damage, "uitv. gem. dervingsfractie wateroverlast",
                       "long term average wet damage fraction (DOKA)");
    create_output_slot(frame, set, slot::total_damage, "uitv. gem. dervingsfractie totaal",
                       "long term average total damage fraction (DOKA)");
    create_output_slot(frame, set, slot::warning, "uitv. waarschuwing DOKA",
                       "warning in determination long term damage fraction (0 = inside range, 1= outside range)");

    show_subprocess(frame, "calculation of damagefractions (DOKA2006)");
    // The pairs are numbered over the already compacted crop and soil slots before any look-up, so
    // layer_of can find a layer for every cell that is left.
    number_doka_table_pairs(state.long_term.doka, get_control_item(frame, "dir DOKA"),
                            layer_in_slot(set, slot::doka_crop).Values, layer_in_slot(set, slot::doka_soil).Values);
    compute_damage(frame, grids, set, state);
    show_subprocess(frame, "done");

    for (int s : {slot::drought_damage, slot::wet_damage, slot::total_damage}) {
        write_layer(frame, grids, s, state.long_term.damage_format, set);
    }
    write_layer(frame, grids, slot::warning, "i6", set);

    // The DOKA set is released and the inputs and warning are freed before aggregation, because
    // the kind 6 aggregation below reads only the damage slots.
    release_doka_set(state.long_term.doka);
    for (int s : {slot::glg, slot::ghg, slot::sprinkling_type, slot::sprinkling_reduction, slot::warning}) {
        free_layer(layer_in_slot(set, s));
    }

    aggregate_by_district_and_crop(frame, state.aggregation, set, state.constants, 6);
    // Total damage stays created when module e is on, so run_module_e can reuse it instead of
    // reading a map.
    for (int s : {slot::drought_damage, slot::wet_damage}) free_layer(layer_in_slot(set, s));
    if (!frame.state.evaluation.module_e) free_layer(layer_in_slot(set, slot::total_damage));

    // The district table is written only when its item is given, and the kind 6 tables are
    // released inside this branch only.
    if (const std::optional<std::string> table = optional_control_item(frame, "uitv. gem. dervingsfractie tabel")) {
        write_long_term_damage_table(frame, state.aggregation, yearly_table_file_name(*table));
        release_aggregation_tables(state.aggregation, 6);
    }
}

// The long-term actual yield of every cell and the value table.
void run_module_e(Frame& frame, GridState& grids, GridDefinition& set, EvaluationState& state) {
    show_module(frame, "main (update long term average crop value)");
    // This reference is taken before the optional read; when the item is absent the slot stays
    // uncreated, and each cell then takes its crop's yield from the constants.
    Layer& potential = layer_in_slot(set, slot::potential_yield);
    read_optional_slot_map(frame, grids, set, slot::potential_yield, kPotentialYieldItem,
                           "long term average potential crop yield", "-.ha-1");
    Layer& total = layer_in_slot(set, slot::total_damage);
    // Total damage is read from a map only when module d has not left it in the slot, which is the
    // case when module d is off.
    if (!total.Created) {
        read_slot_map(frame, grids, set, slot::total_damage,
                      plain_map_name(frame, get_control_item(frame, kTotalDamageItem)),
                      "long term average total damage fraction (DOKA)", "-");
    }

    const std::optional<std::string> output = optional_control_item(frame, "uitv. gem. act. gewasopbrengst");
    // With no output item the file name is empty, yet the layer is still created, because its
    // values feed the kind 7 aggregation.
    const std::string file_name = output ? make_output_file_name(frame, *output, frame.state.output_format) : "";
    Layer& actual = layer_in_slot(set, slot::actual_yield);
    create_layer(actual, "long term average actual crop yield", "-.ha-1", std::nullopt, file_name, true, set);
    const Layer& crops = layer_in_slot(set, slot::doka_crop);
    for (std::size_t k = 0; k < actual.Values.size(); ++k) {
        const double p = potential.Created ? potential.Values[k]
                                           : crop_table_value(state.constants.doka_crop_yield,
                                                              doka_identifier(crops.Values[k]));
        // For example, a total damage of 0.44 and a potential yield of 10 give an actual yield of
        // 0.56 x 10 = 5.6.
        actual.Values[k] = (1.0 - total.Values[k]) * p;
    }
    if (output) write_layer(frame, grids, slot::actual_yield, state.long_term.yield_format, set);

    // The three slots are freed only after the kind 7 aggregation has read them; the value table
    // is built from the aggregated results alone.
    aggregate_by_district_and_crop(frame, state.aggregation, set, state.constants, 7);
    for (int s : {slot::actual_yield, slot::potential_yield, slot::total_damage}) free_layer(layer_in_slot(set, s));

    write_long_term_value_table(frame, state.aggregation,
                                yearly_table_file_name(get_control_item(frame, "uitv. gem. gewaswaarde tabel")));
    release_aggregation_tables(state.aggregation, 7);
}

}  // namespace

void check_long_term_maps(InputMapCheck& check) {
    // In the order of the first year end's reads; the DOKA tables have a
    // grid of their own.
    Frame& frame = check.frame();
    const EvaluationSwitches& on = frame.state.evaluation;
    if (on.module_d) {
        // depth_map picks the cm or metre item exactly as read_depth_map does, so the check sees
        // the same map names the run will read.
        check.named(depth_map(frame, "GHG").value);
        check.named(depth_map(frame, "GLG").value);
        check_sprinkling_type_map(check);
        check.map_or_number(kSprinklingReductionItem, false);
    }
    if (on.module_e) {
        check.named_by(kPotentialYieldItem, false);
        // The total damage map is an input only when module d does not compute it.
        if (!on.module_d) check.named_by(kTotalDamageItem, true);
    }
}

void update_long_term_damage(Frame& frame, GridState& grids, GridDefinition& set, EvaluationState& state) {
    read_first_call_settings(frame, state);
    // Only the damage tables are looked up by soil.
    drop_cells_without_doka_pair(frame, set, frame.state.evaluation.module_d);
    if (frame.state.evaluation.module_d) run_module_d(frame, grids, set, state);
    if (frame.state.evaluation.module_e) run_module_e(frame, grids, set, state);
    show_module(frame, "main (done)");
}

}  // namespace kelvaro
