// What the day loop does with the models at set-up, on a day, at a print
// time and at a year end. One place says it all; the day loop only says when.
#pragma once

#include <array>
#include <functional>

#include "crop_damage/crop_tables.hpp"

namespace kelvaro {

class Run;

// The four places of the day loop.
enum class ScheduleEvent { setup, day, print, year_end };

// The model operations the schedule calls, in the words of their owners.
enum class ModelCall {
    hydro_link_setup,       // update_hydro_link domain 1, action 1, key item "key"
    damage_model_setup,     // run_crop_damage_module model 1, action 1
    static_damage_layers,   // write_damage_results model 1, action 1
    static_result_layers,   // write_model_results_layers action 1
    result_tables_setup,    // write_model_results_tables action 1
    evaluation_setup,       // run_crop_damage_module model 2, action 1
    hydro_link_update,      // update_hydro_link domain 1, action 2
    // The svat period sums of that update and run_crop_damage_module model
    // 1, action 2, in one round of the team (the damage alone where the
    // hydrological-year mode keeps level statistics instead of sums)
    period_sums_and_damage,
    damage_results,         // write_damage_results model 1, action 2
    period_result_layers,   // write_model_results_layers action 2
    result_table_lines,     // write_model_results_tables action 2
    period_reset,           // zero_domain_layer_values
    damage_reset,           // reset_damage_results_yearly model 1
    yearly_evaluation,      // run_crop_damage_module model 2, action 2
};

class ModelSchedule {
public:
    ModelSchedule() { update_flags.fill(true); }

    // Per decade (index 0 is decade 1): does some crop remain on the land?
    // The damage model's set-up fills it; until then every decade counts.
    std::array<bool, kDecadeCount> update_flags{};

    // Observers for tests and diagnostics: each place of the day loop as it
    // is reached (decade for the day work, else 0), and each model operation.
    std::function<void(ScheduleEvent, int decade)> on_event;
    std::function<void(ModelCall)> on_model_call;
    // Off, the models are only seen by the observer: for tests of the day
    // loop itself, which have no model inputs.
    bool models_on = true;

    // The start time of each hydrological domain, fixed at the first query.
    bool start_times_saved = false;
    std::array<double, 3> start_times{};
};

void run_model_setup(Run& run);
void run_day_work(Run& run, int decade);
void run_print_work(Run& run);
void run_year_end_work(Run& run);

// TimStart as it was at the first call, for domain 1 (svat), 2 (surface
// water) or 3 (vg area); 0.0 for any other domain.
double get_saved_start_time(Run& run, int domain);

}  // namespace kelvaro
