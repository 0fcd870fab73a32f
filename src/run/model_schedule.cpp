#include "run/model_schedule.hpp"

#include "frame/frame.hpp"
#include "run/run.hpp"
#include "frame/run_timers.hpp"
#include "hydro_link/link_driver.hpp"

namespace kelvaro {

namespace {

void reached(Run& run, ScheduleEvent event, int decade = 0) {
    if (run.schedule.on_event) run.schedule.on_event(event, decade);
}

// The models join here as their subsystems arrive; until then a call is only
// seen by the observer.
void call_model(Run& run, ModelCall call) {
    if (run.schedule.on_model_call) run.schedule.on_model_call(call);
    if (!run.schedule.models_on) return;
    switch (call) {
        case ModelCall::hydro_link_setup:
            update_hydro_link(run.frame, run.grids, run.hydro_link, kSvatDomain, kLinkSetup, std::nullopt, "key");
            // The period sums start here: accumulate_period_layers(domain 1, action 1) in run mode 1.
            break;
        case ModelCall::hydro_link_update:
            update_hydro_link(run.frame, run.grids, run.hydro_link, kSvatDomain, kLinkUpdate);
            // The period sums follow every update: accumulate_period_layers(domain 1, action 2) in run mode 1.
            break;
        default:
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
    if (decade < 1 || decade > kDecadesPerYear) return;
    if (!run.schedule.update_flags[static_cast<std::size_t>(decade - 1)]) return;
    call_model(run, ModelCall::hydro_link_update);
    call_model(run, ModelCall::daily_damage);
}

void run_print_work(Run& run) {
    reached(run, ScheduleEvent::print);
    call_model(run, ModelCall::damage_results);
    if (run.frame.state.write_layers_on) call_model(run, ModelCall::period_result_layers);
    if (run.frame.state.write_tables_on) call_model(run, ModelCall::result_table_lines);
}

void run_year_end_work(Run& run) {
    reached(run, ScheduleEvent::year_end);
    if (run.frame.state.evaluation.preprocessor_on) call_model(run, ModelCall::damage_reset);
    if (run.frame.state.evaluation.main_on) call_model(run, ModelCall::yearly_evaluation);
}

}  // namespace kelvaro
