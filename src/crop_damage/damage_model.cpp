/*
 * Drives the damage model's calls. The set-up reads the tables, builds the crop cells and their
 * records, notes each cell's crop once and plans how a day is shared over the team. Each day is a
 * DamageDay for the decade of TimSim. It is run either whole in compute_daily_crop_damage or
 * between begin_damage_update and end_damage_update, and its replaced fractions are logged only
 * once every part has run.
 */
#include "crop_damage/damage_model.hpp"

#include "crop_damage/crop_cells.hpp"
#include "crop_damage/crop_tables.hpp"
#include "crop_damage/daily_damage.hpp"
#include "crop_damage/damage_state.hpp"
#include "crop_damage/evaluation_cell_sets.hpp"
#include "frame/calendar.hpp"
#include "frame/frame.hpp"
#include "frame/run_log.hpp"
#include "frame/run_status.hpp"
#include "frame/run_timers.hpp"
#include "frame/switches.hpp"

namespace kelvaro {

// On the very first call with action 1, the settings line is shown twice: once as the first-call
// line and once as the action's line.
void begin_damage_module_call(Frame& frame, DamageState& damage, int action) {
    if (!damage.driver_called) {
        damage.driver_called = true;
        show_process(frame, "get settings KELVARO");
    }
    if (action == 1) show_process(frame, "get settings KELVARO");
    if (action == 2) show_process(frame, "update status KELVARO");
}

void end_damage_module_call(Frame& frame) { show_process(frame, "done"); }

void setup_damage_model(Frame& frame, GridState& grids, CropTables& tables, DamageState& damage,
                        const GridDefinition& svat_layers) {
    begin_damage_module_call(frame, damage, 1);
    read_landuse_translation(frame, tables);
    read_soil_translation(frame, tables);
    read_crop_parameters(frame, tables);
    read_remaining_crop(frame, tables);
    setup_crop_cells(frame, grids, tables, damage, svat_layers);
    // The land use is a map of the set-up: no update changes it.
    note_crops_of_cells(damage, tables, svat_layers);
    // Comes after the crop cells are known, so the plan can split their count over the threads.
    plan_damage_parts(damage, frame.team(), frame.sharing.crop_cells);
    end_damage_module_call(frame);
}

namespace {

DamageDay day_of_tim_sim(Frame& frame, const CropTables& tables, DamageState& damage,
                         const GridDefinition& svat_layers) {
    // The decade of the simulated date picks the crops' parameters of the day.
    const int decade = static_cast<int>(make_date_record(get_tim_sim(frame)).decade);
    // A braced list reads the switches in order, as their errors must come.
    const DamageKinds kinds{drought_damage_enabled(frame), inundation_damage_enabled(frame),
                            waterlogging_damage_enabled(frame), salinity_damage_enabled(frame),
                            sprinkling_costs_enabled(frame)};
    // Cleared before the day is made, so join_warnings leaves only this day's warnings in the
    // list.
    damage.warnings.clear();
    // The DamageDay cannot be copied; it reaches the caller only because it is returned as a
    // temporary.
    return DamageDay(tables, decade, kinds, damage, svat_layers);
}

void log_replaced_fractions(Frame& frame, DamageDay& day) {
    // In the order of DamageWarning.
    static constexpr const char* kReplaced[] = {
        "WARNING drought damage set to 0", "WARNING inundation damage set to 0",
        "WARNING waterlogging damage set to 0", "WARNING salinity damage set to 0"};
    // Each warning's enum value indexes kReplaced, so a drought warning (0) logs the first line.
    for (DamageWarning w : day.join_warnings()) log_xml_line(frame, kReplaced[static_cast<std::size_t>(w)]);
}

}  // namespace

DamageDay begin_damage_update(Frame& frame, const CropTables& tables, DamageState& damage,
                              const GridDefinition& svat_layers) {
    begin_damage_module_call(frame, damage, 2);
    return day_of_tim_sim(frame, tables, damage, svat_layers);
}

void end_damage_update(Frame& frame, DamageDay& day) {
    log_replaced_fractions(frame, day);
    end_damage_module_call(frame);
}

void compute_daily_crop_damage(Frame& frame, const CropTables& tables, DamageState& damage,
                               const GridDefinition& svat_layers) {
    DamageDay day = day_of_tim_sim(frame, tables, damage, svat_layers);
    // The parts run between making the day and joining its warnings.
    day.run_on(&frame.team());
    log_replaced_fractions(frame, day);
}

void setup_evaluation_model(Frame& frame, GridState& grids, CropTables& tables, DamageState& damage,
                            EvaluationCellSets& sets) {
    // The evaluation needs only the translations, not the crop parameters or the remaining crop.
    begin_damage_module_call(frame, damage, 1);
    read_landuse_translation(frame, tables);
    read_soil_translation(frame, tables);
    setup_evaluation_cell_sets(frame, grids, tables, sets);
    end_damage_module_call(frame);
}

}  // namespace kelvaro
