// The run timers TimStart, TimEnd, TimSim, TimPrn, TimReset and TimRd: read
// and checked once at the start of the run, then moved forward by the day loop.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

class Frame;

// The print steps "OptDelTimPrn" may name.
inline constexpr const char* kPrintSteps = "OneHour OneDay OneDecade OneMonth OneQuarter OneYear Period";

class RunTimers {
public:
    // Time values yyyymmdd.hhmmss; 0 until set-up.
    double tim_start = 0, tim_end = 0, tim_sim = 0, tim_prn = 0, tim_reset = 0, tim_rd = 0;
    std::string print_step;      // "OptDelTimPrn"
    double print_factor = 1.0;   // "FacDelTimPrn", a whole number of at least 1
    // The choices of the last set-up.
    bool print_timer_set = false;
    bool reset_timer_set = false;
};

// Reads "TimStart", "TimEnd", "OptDelTimPrn" (unless `print_step` is given)
// and "FacDelTimPrn" (unless `print_factor` is given), checks them and sets
// every timer. Failures stop the run.
void setup_run_timers(Frame& frame, bool set_print = true, bool set_reset = true,
                      std::optional<std::string> print_step = std::nullopt,
                      std::optional<double> print_factor = std::nullopt);

// TimStart and the last simulated day must fit the print step.
void check_period_alignment(Frame& frame);

// Whether every year end still to come in the run falls on a day that is
// also a print time, as the day loop meets them from the timers' present
// values: always for "OneDecade", "OneMonth", "OneQuarter", "OneYear" and
// "OneDay" by 1; for other steps only where the run happens to align.
bool year_ends_are_print_times(const Frame& frame);
// TimSim at every year end still to come in the run, as the day loop meets
// them from the timers' present values.
std::vector<double> year_end_times(const Frame& frame);

// With `value`, sets the named timer to it; otherwise advances it by `step`
// ("OneSecond" .. "OneYear", "Period") times `factor` (1 when absent). The
// factor applies to seconds, minutes, hours and days; decades, months,
// quarters and years always move by one. An unknown name or step changes
// nothing.
void advance_timer(Frame& frame, std::string_view timer, std::string_view step = {},
                   std::optional<double> factor = std::nullopt,
                   std::optional<double> value = std::nullopt);

double get_tim_start(const Frame& frame);
double get_tim_end(const Frame& frame);
double get_tim_sim(const Frame& frame);
double get_tim_prn(const Frame& frame);
double get_tim_reset(const Frame& frame);
// No run calls this; it is kept, and RunTimers.SetupSetsEveryTimer tests it.
double get_tim_rd(const Frame& frame);

// Stops with 1006, 1007 or 1008 when the date of the value is not valid.
void check_date_value(Frame& frame, double date_time);

// "OptDelTimMdl" ("OneDay" when absent) and "FacDelTimMdl" (1 when absent),
// as the control file gives them; the run does not take its step from them.
// No run calls this; it is kept, and RunTimers.ModelTimeStepItems tests it.
std::string get_model_time_step(Frame& frame);
// No run calls this; it is kept, and RunTimers.ModelTimeStepItems tests it.
double get_model_time_factor(Frame& frame);

// Fixes the run's model step at one day. When "OptDelTimMdl" and
// "FacDelTimMdl" together ask for another step (or for no step at all), one
// log line says that they are not used.
void set_model_time_step(Frame& frame);

}  // namespace kelvaro
