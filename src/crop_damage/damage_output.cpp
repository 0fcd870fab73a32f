/*
 * Writes the damage records as grids and clears them at each year end. Only model 1 writes. Action
 * 1 writes the static maps at set-up and then frees them. Action 2 advances the print counter and
 * writes the print-time records in batches, one write_layers call per batch.
 */
#include "crop_damage/damage_output.hpp"

#include <vector>

#include "crop_damage/damage_state.hpp"
#include "frame/control_file.hpp"
#include "frame/frame.hpp"
#include "frame/output_names.hpp"
#include "frame/run_status.hpp"
#include "grids/grid_state.hpp"
#include "grids/layer.hpp"
#include "grids/write_layer.hpp"

namespace kelvaro {

namespace {

void write_static_maps(Frame& frame, GridState& grids, DamageState& damage) {
    for (const DamageOutput& out : kStaticDamageOutputs) {
        Layer& record = layer_in_slot(damage.damage_layers, out.record);
        if (record.WriteOutput) {
            record.FileName = layer_text(make_output_file_name(frame, record.FileName, frame.state.output_format));
            write_layer(frame, grids, out.record, out.designator, damage.damage_layers);
        }
        // Freed whether or not it was written.
        free_layer(record);
    }
}

void write_print_time_records(Frame& frame, GridState& grids, DamageState& damage) {
    // The first writer call sets the counter to -1, so the first print time is numbered 0.
    ++damage.print_counter;
    const std::string step(trim_right(frame.timers.print_step));
    // The records are named first and their grids written at once; a
    // necessary item that is missing stops the run after the grids before it.
    std::vector<LayerWrite> writes;
    // A necessary item found missing while writes are pending ends the batch without advancing
    // `out`. Those grids are written first, and the next pass meets the same item with an empty
    // batch, where the lookup with "N" is made.
    const auto* out = kPrintTimeDamageOutputs.begin();
    while (out != kPrintTimeDamageOutputs.end()) {
        writes.clear();
        for (; out != kPrintTimeDamageOutputs.end(); ++out) {
            Layer& record = layer_in_slot(damage.damage_layers, out->record);
            if (!record.WriteOutput) continue;
            std::string value = get_control_item(frame, out->item, 1, "O");
            if (value == kItemNotFound && out->necessary) {
                if (!writes.empty()) break;
                value = get_control_item(frame, out->item, 1, "N");
            }
            if (value == kItemNotFound) continue;
            record.FileName = layer_text(damage_grid_file_name(frame, value, damage.print_counter));
            // The grid is written in the unit it was read in.
            record.WriteUnit = record.ReadUnit;
            writes.push_back(layer_write(damage.damage_layers, out->record, out->designator, step));
        }
        write_layers(frame, grids, writes);
    }
}

}  // namespace

std::string damage_grid_file_name(Frame& frame, std::string_view item_value, int print_counter) {
    return make_output_file_name(frame, item_value, frame.state.output_format, true, -1.0, print_counter);
}

void write_damage_results(Frame& frame, GridState& grids, DamageState& damage, int model, int action) {
    show_process(frame, "write results KELVARO");
    if (model == 1) {
        if (!damage.writer_called) {
            damage.writer_called = true;
            damage.print_counter = -1;
        }
        if (action == 1) write_static_maps(frame, grids, damage);
        if (action == 2) write_print_time_records(frame, grids, damage);
    }
    show_process(frame, "done");
}

void reset_damage_results_yearly(DamageState& damage, int model) {
    // Records that were never made, fewer than 17 slots, leave nothing to clear.
    if (model != 1 || damage.damage_layers.layers.size() < kDamageRecordCount) return;
    using namespace damage_record;
    for (int r : {survival_state, drought, inundation, waterlogging, salinity, total, inundation_period,
                  sprinkling_surface_water, sprinkling_groundwater, potential_transpiration,
                  actual_transpiration}) {
        Layer& record = layer_in_slot(damage.damage_layers, r);
        // Only records made at set-up hold values to zero.
        if (record.Created) zero_layer_values(record);
    }
    // After the zeroing, so each year starts with no damage carried in.
    for (double& s : layer_in_slot(damage.damage_layers, survival_state).Values) s = 1.0;
}

}  // namespace kelvaro
