/*
 * Computes module e of the long-term evaluation and writes its value table.
 * update_long_term_yield_and_value reads the potential yield if it is given and the total damage
 * unless it is already in its slot. It fills each cell's actual yield, aggregates kind 7 per
 * district and crop and frees the three slots. It then writes the value table from the aggregated
 * results and only afterwards releases the kind 7 tables, so the writer must run between
 * aggregation and release.
 */
#include "evaluation/long_term_yield.hpp"

#include <string>

#include "crop_damage/evaluation_cell_sets.hpp"
#include "evaluation/aggregation.hpp"
#include "evaluation/crop_data.hpp"
#include "evaluation/doka_tables.hpp"
#include "evaluation/evaluation_state.hpp"
#include "evaluation/long_term_damage.hpp"
#include "evaluation/yearly_files.hpp"
#include "frame/control_file.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/output_names.hpp"
#include "frame/run_log.hpp"
#include "frame/text_format.hpp"
#include "grids/grid_state.hpp"
#include "grids/write_layer.hpp"

namespace kelvaro {

namespace {

namespace slot = long_term_slot;

// The column heads are right-aligned to the row widths: 10 characters for the crop and 12 for each
// of the five numbers.
constexpr const char* kValueTableHeader = "     Gewas       Prijs      Areaal   PotWaarde   ActWaarde     Derving";

}  // namespace

void write_long_term_value_table(Frame& frame, const AggregationTables& tables, const CropYieldConstants& constants,
                                 const std::string& file_name) {
    const DistrictCropIndex& index = tables.long_term_index;
    const CropTable<LongTermValueElement>& t = tables.long_term_value;
    // The predicate given to open_long_term_table is the one the row loop uses to skip crops with
    // no cells, so the head and the rows cover the same crops.
    const int unit = open_long_term_table(frame, file_name, index, [&](int c) { return t.at(c).cell_count != 0; },
                                          "KELVARO langjarig gemiddelde gewaswaarde");
    write_line(frame, unit, "");
    write_line(frame, unit, kValueTableHeader);
    std::string line;
    for (int c = 1; c <= index.crop_count(); ++c) {
        const LongTermValueElement& e = t.at(c);
        if (e.cell_count == 0) continue;
        // c is the crop's position in the index; crop_id_of_index turns it back into the DOKA crop
        // number used for the first column and the price look-up.
        const int crop = index.crop_id_of_index(c);
        line.clear();
        append_int(line, crop, 10);
        append_fixed(line, doka_crop_value(constants.doka_crop_price, crop), 12, 3);
        append_fixed(line, e.area, 12, 2);
        append_fixed(line, e.potential_value, 12, 2);
        append_fixed(line, e.actual_value, 12, 2);
        // The loss column is potential minus actual value, for example 1200.00 - 900.00 = 300.00.
        append_fixed(line, e.potential_value - e.actual_value, 12, 2);
        write_line(frame, unit, line);
    }
    close_long_term_table(frame, unit, file_name, "Crop information for long term average");
}

void update_long_term_yield_and_value(Frame& frame, GridState& grids, GridDefinition& set, EvaluationState& state) {
    frame.console.show_console_line(" KELVARO module     : main (update long term average crop value)", 17);
    Layer& potential = layer_in_slot(set, slot::potential_yield);
    if (!potential.Created) {
        const std::string value = get_control_item(frame, "gem. pot. gewasopbrengst", 1, "O");
        // When the item is not found the slot stays uncreated, and each cell then takes its DOKA
        // crop's yield from the constants.
        if (value != kItemNotFound) {
            read_slot_map(frame, grids, set, slot::potential_yield, plain_map_name(frame, value),
                          "long term average potential crop yield", "-.ha-1");
        }
    }
    Layer& total = layer_in_slot(set, slot::total_damage);
    if (!total.Created) {
        read_slot_map(frame, grids, set, slot::total_damage,
                      plain_map_name(frame, get_control_item(frame, "gem. dervingsfractie totaal")),
                      "long term average total damage fraction (DOKA)", "-");
    }

    const std::string output = get_control_item(frame, "uitv. gem. act. gewasopbrengst", 1, "O");
    // The actual yield layer is created either way because the aggregation needs it; only the grid
    // file depends on the output item.
    const bool write_grid = output != kItemNotFound;
    const std::string file_name = write_grid ? make_output_file_name(frame, output, frame.state.output_format) : "";
    Layer& actual = layer_in_slot(set, slot::actual_yield);
    create_layer(actual, "long term average actual crop yield", "-.ha-1", std::nullopt, file_name, true, set);
    const Layer& crops = layer_in_slot(set, slot::doka_crop);
    for (std::size_t k = 0; k < actual.Values.size(); ++k) {
        const double p = potential.Created ? potential.Values[k]
                                           : doka_crop_value(state.constants.doka_crop_yield,
                                                             doka_identifier(crops.Values[k]));
        // For example, a total damage of 0.25 and a potential yield of 8 give an actual yield of
        // 0.75 x 8 = 6.
        actual.Values[k] = (1.0 - total.Values[k]) * p;
    }
    if (write_grid) write_layer(frame, grids, slot::actual_yield, state.long_term.yield_format, set);

    aggregate_by_district_and_crop(frame, state.aggregation, set, state.constants, 7);
    // The freeing comes after the kind 7 aggregation, which reads these slots.
    free_layer(layer_in_slot(set, slot::actual_yield));
    free_layer(layer_in_slot(set, slot::potential_yield));
    free_layer(layer_in_slot(set, slot::total_damage));

    write_long_term_value_table(frame, state.aggregation, state.constants,
                                yearly_table_file_name(get_control_item(frame, "uitv. gem. gewaswaarde tabel")));
    release_aggregation_tables(state.aggregation, 7);
}

}  // namespace kelvaro
