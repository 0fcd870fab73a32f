#include "run/model_schedule.hpp"

#include "crop_damage/damage_model.hpp"
#include "crop_damage/damage_output.hpp"
#include "evaluation/yearly_evaluation.hpp"
#include "evaluation/yearly_files.hpp"
#include "frame/errors.hpp"
#include "frame/frame.hpp"
#include "frame/run_timers.hpp"
#include "hydro_link/link_driver.hpp"
#include "hydro_link/output_selection.hpp"
#include "hydro_results/balance_tables.hpp"
#include "hydro_results/groundwater_statistics.hpp"
#include "hydro_results/period_accumulation.hpp"
#include "hydro_results/result_layers.hpp"
#include "hydro_results/result_text.hpp"
#include "run/run.hpp"

namespace kelvaro {

namespace {

void reached(Run& run, ScheduleEvent event, int decade = 0) {
    if (run.schedule.on_event) run.schedule.on_event(event, decade);
}

// The period values of the svat domain follow every state of the link: set
// up once right after the link's set-up, then added after every update, in
// one step with the day's damage (below). The hydrological-year mode keeps
// level statistics instead, taking in a level once, after the set-up or the
// update that read its step.
bool keeps_level_statistics(const Run& run) { return run.frame.state.run_mode == 2; }

void take_in_svat_setup(Run& run) {
    if (keeps_level_statistics(run)) {
        update_groundwater_level_statistics(run.frame, run.hydro_link, run.hydro_results.groundwater_statistics);
        return;
    }
    accumulate_period_layers(run.hydro_link, kSvatDomain, 1);
}

// The period sums of the day's update and the day's damage both read the
// day's values and write apart from each other: one round of the team takes
// the parts of both, which spares a round a day.
void add_period_sums_and_damage(Run& run) {
    Frame& frame = run.frame;
    if (keeps_level_statistics(run)) {
        begin_damage_module_call(frame, run.damage, 2);
        compute_daily_crop_damage(frame, run.crop_tables, run.damage, run.hydro_link.svat_layers);
        end_damage_module_call(frame);
        return;
    }
    DamageDay damage = begin_damage_update(frame, run.crop_tables, run.damage, run.hydro_link.svat_layers);
    const PeriodUpdate sums(run.hydro_link, kSvatDomain, run.hydro_results.accumulation, frame.team(),
                            frame.sharing.period_cells);
    run_in_one_round(&frame.team(), sums, damage);
    end_damage_update(frame, damage);
}

// Every model operation goes through here, so the observer sees each call in
// the order the models get them.
void call_model(Run& run, ModelCall call) {
    if (run.schedule.on_model_call) run.schedule.on_model_call(call);
    if (!run.schedule.models_on) return;
    Frame& frame = run.frame;
    switch (call) {
        case ModelCall::hydro_link_setup:
            update_hydro_link(run.frame, run.grids, run.hydro_link, kSvatDomain, kLinkSetup, std::nullopt, "key");
            take_in_svat_setup(run);
            if (frame.state.write_layers_on || frame.state.write_tables_on) check_written_units(frame, run.hydro_link);
            break;
        case ModelCall::damage_model_setup:
            setup_damage_model(frame, run.grids, run.crop_tables, run.damage, run.hydro_link.svat_layers);
            run.schedule.update_flags = run.crop_tables.update_flags();
            break;
        case ModelCall::static_damage_layers:
            write_damage_results(frame, run.grids, run.damage, 1, 1);
            break;
        case ModelCall::evaluation_setup:
            setup_evaluation_model(frame, run.grids, run.crop_tables, run.damage, run.evaluation_cells);
            check_format_items(frame);
            check_yearly_input_maps(frame, run.grids, run.evaluation_cells);
            break;
        case ModelCall::period_sums_and_damage:
            add_period_sums_and_damage(run);
            break;
        case ModelCall::damage_results:
            write_damage_results(frame, run.grids, run.damage, 1, 2);
            break;
        case ModelCall::damage_reset:
            reset_damage_results_yearly(run.damage, 1);
            break;
        case ModelCall::yearly_evaluation:
            begin_damage_module_call(frame, run.damage, 2);
            read_yearly_input_maps(frame, run.grids, run.crop_tables, run.evaluation_cells.evaluation_layers,
                                   run.evaluation_cells.long_term_layers, run.evaluation, run.damage.print_counter);
            end_damage_module_call(frame);
            break;
        case ModelCall::hydro_link_update: {
            const int step_before = run.hydro_link.time_table(kSvatDomain).current_step;
            update_hydro_link(run.frame, run.grids, run.hydro_link, kSvatDomain, kLinkUpdate);
            if (keeps_level_statistics(run) && run.hydro_link.time_table(kSvatDomain).current_step != step_before) {
                update_groundwater_level_statistics(run.frame, run.hydro_link,
                                                    run.hydro_results.groundwater_statistics);
            }
            break;
        }
        // Action 1 at set-up, 2 at a print time.
        case ModelCall::static_result_layers:
        case ModelCall::period_result_layers:
            write_model_results_layers(run.frame, run.grids, run.hydro_link, run.hydro_results.layers,
                                       call == ModelCall::static_result_layers ? 1 : 2);
            break;
        case ModelCall::result_tables_setup:
        case ModelCall::result_table_lines:
            write_model_results_tables(run.frame, run.hydro_link, run.hydro_results.tables,
                                       call == ModelCall::result_tables_setup ? 1 : 2);
            break;
        case ModelCall::period_reset:
            zero_domain_layer_values(run.hydro_link);
            break;
    }
}

}  // namespace

double get_saved_start_time(Run& run, int domain) {
    ModelSchedule& s = run.schedule;
    if (!s.start_times_saved) {
        s.start_times.fill(get_tim_start(run.frame));
        s.start_times_saved = true;
    }
    if (domain < 1 || domain > 3) return 0.0;
    return s.start_times[static_cast<std::size_t>(domain - 1)];
}

void run_model_setup(Run& run) {
    reached(run, ScheduleEvent::setup);
    const RunState& st = run.frame.state;
    // With both models on the evaluation finds the year's damage grids by the
    // last print counter: a year end that is no print time would give it
    // the grids of an earlier print time.
    if (st.evaluation.preprocessor_on && st.evaluation.main_on && !year_ends_are_print_times(run.frame)) {
        raise_error(run.frame, 1016);
    }
    if (st.evaluation.preprocessor_on) {
        call_model(run, ModelCall::hydro_link_setup);
        call_model(run, ModelCall::damage_model_setup);
        call_model(run, ModelCall::static_damage_layers);
        if (get_tim_start(run.frame) >= get_saved_start_time(run, 1)) {
            if (st.write_layers_on) call_model(run, ModelCall::static_result_layers);
            if (st.write_tables_on) call_model(run, ModelCall::result_tables_setup);
        }
    }
    if (st.evaluation.main_on) call_model(run, ModelCall::evaluation_setup);
}

void run_day_work(Run& run, int decade) {
    reached(run, ScheduleEvent::day, decade);
    if (decade < 1 || decade > kDecadeCount) return;
    if (!run.schedule.update_flags[static_cast<std::size_t>(decade - 1)]) return;
    call_model(run, ModelCall::hydro_link_update);
    call_model(run, ModelCall::period_sums_and_damage);
}

void run_print_work(Run& run) {
    reached(run, ScheduleEvent::print);
    call_model(run, ModelCall::damage_results);
    if (run.frame.state.write_layers_on) call_model(run, ModelCall::period_result_layers);
    if (run.frame.state.write_tables_on) call_model(run, ModelCall::result_table_lines);
    // Every print period's sums start from zero.
    call_model(run, ModelCall::period_reset);
}

void run_year_end_work(Run& run) {
    reached(run, ScheduleEvent::year_end);
    if (run.frame.state.evaluation.preprocessor_on) call_model(run, ModelCall::damage_reset);
    if (run.frame.state.evaluation.main_on) call_model(run, ModelCall::yearly_evaluation);
}

}  // namespace kelvaro
