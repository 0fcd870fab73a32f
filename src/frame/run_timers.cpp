#include "frame/run_timers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "frame/calendar.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/run_log.hpp"
#include "frame/text_input.hpp"

namespace kelvaro {

namespace {

constexpr double kUnset = -9999.0;

// Reads a timer item as a number; an absent optional item leaves kUnset.
// A value that is no number, or that has more than eight digits before the
// point, cannot be a date yyyymmdd and is refused with `code`.
double read_time_item(Frame& frame, std::string_view item, std::string_view opt, int code) {
    std::string word = get_control_item(frame, item, 1, opt);
    if (word == kItemNotFound) return kUnset;
    double value = 0;
    if (!parse_free_real(word, value) || !std::isfinite(value) || value >= 1.0e8) raise_error(frame, code);
    return value;
}

// Days from 1 January of year 1 to the end of year 9999 and then some: no run
// (dates yyyymmdd) spans more.
constexpr double kDaysOfAnyRun = 3652425.0;

// A factor of zero or less would move TimPrn nowhere or backwards and a
// fraction would build impossible times: only whole numbers from 1 up. A
// factor that moves TimPrn past the end of any run is no print step either
// (and would keep the timer's carries busy for hours).
void check_print_factor(Frame& frame, double factor, std::string_view step) {
    if (!std::isfinite(factor) || factor < 1.0 || factor != std::floor(factor)) {
        raise_error(frame, 9901, {}, std::nullopt, "ERROR value (FacDelTimPrn) should be a whole number of at least 1");
    }
    const double most = step == "OneHour" ? 24.0 * kDaysOfAnyRun : kDaysOfAnyRun;
    if (factor > most) {
        raise_error(frame, 9901, {}, std::nullopt, "ERROR value (FacDelTimPrn) moves the print time beyond any run");
    }
}

// An optional number item; 1.0 when absent.
double optional_factor_item(Frame& frame, std::string_view item) {
    const std::optional<std::string> word = optional_control_item(frame, item);
    if (!word) return 1.0;
    double value = 0;
    if (!parse_free_real(*word, value)) raise_error(frame, 1010, item, kFormatErrorStatus);
    return value;
}

double* timer_slot(RunTimers& t, std::string_view name) {
    name = trim_right(name);
    if (name == "TimSim") return &t.tim_sim;
    if (name == "TimEnd") return &t.tim_end;
    if (name == "TimPrn") return &t.tim_prn;
    if (name == "TimRd") return &t.tim_rd;
    if (name == "TimReset") return &t.tim_reset;
    return nullptr;
}

enum class Stage { second, minute, hour, day, decade, month, quarter, year, period, none };

// The step names in the order of Stage: a name not among them is Stage::none.
constexpr std::array<std::string_view, 9> kStepNames = {"OneSecond", "OneMinute",  "OneHour", "OneDay", "OneDecade",
                                                        "OneMonth",  "OneQuarter", "OneYear", "Period"};

Stage stage_of(std::string_view step) {
    return static_cast<Stage>(std::ranges::find(kStepNames, trim_right(step)) - kStepNames.begin());
}

double days_in_month(const DateTimeParts& f) {
    return month_length(static_cast<int>(f.year), static_cast<int>(f.month));
}

void next_month(DateTimeParts& f, double months) {
    f.month += months;
    while (f.month > 12) {
        f.month -= 12;
        f.year += 1;
    }
}

// Adds `amount` to a clock field of base `base`; returns the carry count.
double add_with_carry(double& field, double amount, double base) {
    field += amount;
    double carry = 0;
    while (field > base - 1) {
        field -= base;
        carry += 1;
    }
    return carry;
}

// Moves the day past as many month ends as it has to: a print step of many
// days may cross several months, each with its own length.
void carry_days(DateTimeParts& f) {
    while (f.day > days_in_month(f)) {
        f.day -= days_in_month(f);
        next_month(f, 1);
    }
}

double decade_length(const DateTimeParts& f) {
    return f.day <= 20 ? 10.0 : days_in_month(f) - 20.0;
}

// A time moved on by `amount` steps of `named` (one step for decades and
// longer; "Period" moves to `tim_end`).
double advanced_time(double time, Stage named, double amount, double tim_end) {
    if (named == Stage::none) return time;
    DateTimeParts f = split_datetime_number(time);

    // Each stage runs when the step names it or when the stage before carried
    // into it; a carried stage adds the carry count instead of the amount.
    double carry = 0;
    if (named == Stage::second) carry = add_with_carry(f.second, amount, 60);
    if (named == Stage::minute || carry > 0) carry = add_with_carry(f.minute, named == Stage::minute ? amount : carry, 60);
    if (named == Stage::hour || carry > 0) carry = add_with_carry(f.hour, named == Stage::hour ? amount : carry, 24);
    if (named == Stage::day || carry > 0) {
        f.day += named == Stage::day ? amount : carry;
        carry_days(f);
    }
    if (named == Stage::decade) {
        f.day += decade_length(f);
        carry_days(f);
    }
    if (named == Stage::month) next_month(f, 1);
    if (named == Stage::quarter) next_month(f, 3);
    if (named == Stage::year) f.year += 1;
    if (named == Stage::period) f = split_datetime_number(tim_end);
    return compose_time_value(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

}  // namespace

void check_date_value(Frame& frame, double date_time) {
    DateTimeParts p = split_datetime_number(date_time);
    if (p.year < 1900) raise_error(frame, 1006);
    if (p.month > 12) raise_error(frame, 1007);
    // Month 0 and day 0 are no dates either, and month 0 has no length.
    if (p.month < 1) stop_with_lines(frame, "ERROR Month in start or end of simulation is less than 1", "ERROR time format: yyyymmdd");
    if (p.day > month_length(static_cast<int>(p.year), static_cast<int>(p.month))) raise_error(frame, 1008);
    if (p.day < 1) stop_with_lines(frame, "ERROR Day in start or end of simulation is less than 1", "ERROR time format: yyyymmdd");
}

void setup_run_timers(Frame& frame, bool set_print, bool set_reset, std::optional<std::string> print_step,
                      std::optional<double> print_factor) {
    RunTimers& t = frame.timers;
    t.print_timer_set = set_print;
    t.reset_timer_set = set_reset;

    double start = read_time_item(frame, "TimStart", "O", 1004);
    if (start == kUnset) {
        note_tab_after_item(frame, "TimStart");
        raise_error(frame, 1004);
    }
    double end = read_time_item(frame, "TimEnd", "N", 1005);
    if (end == kUnset) raise_error(frame, 1005);

    check_date_value(frame, start);
    check_date_value(frame, end);

    start = time_value_from_key(time_value_key(start));
    end = time_value_from_key(time_value_key(end));
    t.tim_start = t.tim_sim = t.tim_rd = t.tim_prn = start;
    t.tim_end = end;
    advance_timer(frame, "TimEnd", "OneDay");

    if (compare_time_values(start, end) > 0) raise_error(frame, 1009);

    if (set_print) {
        std::string step = print_step ? *print_step : get_control_item(frame, "OptDelTimPrn", 1, "N", kPrintSteps);
        std::string_view trimmed = trim_right(step);
        if (std::ranges::count(split_value_words(kPrintSteps), trimmed) == 0) raise_error(frame, 1011);
        t.print_step = std::string(trimmed);

        double factor = print_factor ? *print_factor : optional_factor_item(frame, "FacDelTimPrn");
        check_print_factor(frame, factor, t.print_step);
        t.print_factor = factor;

        check_period_alignment(frame);
        advance_timer(frame, "TimPrn", t.print_step, t.print_factor);
    }

    if (set_reset) {
        double year = split_datetime_number(start).year;
        t.tim_reset = compose_time_value(year + 1, 1, 1);
    }
}

void check_period_alignment(Frame& frame) {
    const RunTimers& t = frame.timers;
    const std::string& step = t.print_step;
    DateRecord first = make_date_record(t.tim_start);
    DateRecord last = make_date_record(add_time_interval(t.tim_end, -1.0));

    if (step == "OneDecade" || step == "OneMonth" || step == "OneQuarter" || step == "OneYear") {
        bool start_fits = false;
        if (step == "OneDecade") start_fits = first.day == 1 || first.day == 11 || first.day == 21;
        if (step == "OneMonth" || step == "OneQuarter") start_fits = first.day == 1;
        if (step == "OneYear") start_fits = first.day == 1 && first.month == 1;
        if (!start_fits) raise_error(frame, 1014);

        double month_end = month_length(static_cast<int>(last.year), static_cast<int>(last.month));
        bool end_fits = false;
        if (step == "OneDecade") end_fits = last.day == 10 || last.day == 20 || last.day == month_end;
        if (step == "OneMonth") end_fits = last.day == month_end;
        if (step == "OneQuarter") end_fits = last.day == month_end && static_cast<int>(last.month) % 3 == 0;
        if (step == "OneYear") end_fits = last.day == 31 && last.month == 12;
        if (!end_fits) raise_error(frame, 1015);
        return;
    }

    if (step == "Period" && frame.state.run_mode == 2) {
        if (!(first.day == 14 && first.month == 4)) {
            stop_with_lines(frame, "ERROR no hydrological year selected", "ERROR start of simulation should be 14th of April");
        }
        if (!(last.day == 28 && last.month == 3)) {
            stop_with_lines(frame, "ERROR no hydrological year selected", "ERROR end of simulation should be 28th of March");
        }
        if (last.year - first.year < 8) {
            stop_with_lines(frame, "ERROR simulation period is too short", "ERROR simulation period should be at least 8 years");
        }
    }
}

void advance_timer(Frame& frame, std::string_view timer, std::string_view step, std::optional<double> factor,
                   std::optional<double> value) {
    double* slot = timer_slot(frame.timers, timer);
    if (slot == nullptr) return;
    if (value) {
        *slot = time_value_from_key(time_value_key(*value));
        return;
    }
    *slot = advanced_time(*slot, stage_of(step), factor.value_or(1.0), frame.timers.tim_end);
}

double get_tim_start(const Frame& frame) { return frame.timers.tim_start; }
double get_tim_end(const Frame& frame) { return frame.timers.tim_end; }
double get_tim_sim(const Frame& frame) { return frame.timers.tim_sim; }
double get_tim_prn(const Frame& frame) { return frame.timers.tim_prn; }
double get_tim_reset(const Frame& frame) { return frame.timers.tim_reset; }
double get_tim_rd(const Frame& frame) { return frame.timers.tim_rd; }

std::string get_model_time_step(Frame& frame) {
    return optional_control_item(frame, "OptDelTimMdl", "OneSecond OneHour OneDay").value_or("OneDay");
}

double get_model_time_factor(Frame& frame) { return optional_factor_item(frame, "FacDelTimMdl"); }

void set_model_time_step(Frame& frame) {
    frame.state.model_step = "OneDay";
    frame.state.model_step_factor = 1.0;
    // The items may still describe one day; any other step they ask for is
    // not taken, and the log says so once.
    const std::optional<std::string> step = optional_control_item(frame, "OptDelTimMdl");
    const std::optional<std::string> factor = optional_control_item(frame, "FacDelTimMdl");
    const std::string_view s = step ? trim_right(*step) : std::string_view("OneDay");
    const double seconds = s == "OneSecond" ? 1.0 : s == "OneHour" ? 3600.0 : s == "OneDay" ? 86400.0 : 0.0;
    double times = 1.0;
    const bool factor_read = !factor || parse_free_real(*factor, times);
    if (factor_read && seconds * times == 86400.0) return;
    std::string given;
    for (const auto& [item, value] : {std::pair{"OptDelTimMdl", &step}, std::pair{"FacDelTimMdl", &factor}}) {
        if (!*value) continue;
        given += (given.empty() ? "" : " and ") + std::string(item) + " " + std::string(trim_right(**value));
    }
    log_xml_line(frame, "WARNING " + given + " not used: the model step is one day");
}

namespace {

// The day loop's own walk over the days still to come, without its work: a
// print time is met on the first day at or past TimPrn, a year end on the
// first day at or past TimReset. `at_year_end`(TimSim, whether the day is
// also a print time) is told of each year end in turn and returns whether
// to walk on.
template <class AtYearEnd>
void walk_year_ends(const Frame& frame, AtYearEnd&& at_year_end) {
    const RunTimers& t = frame.timers;
    const RunState& st = frame.state;
    const Stage day_step = stage_of(st.model_step);
    const double day_factor = st.model_step_factor;
    const Stage print_step = stage_of(t.print_step);
    double sim = t.tim_sim;
    double prn = t.tim_prn;
    double reset = t.tim_reset;
    while (reset <= t.tim_end && sim < t.tim_end) {
        const double next = advanced_time(sim, day_step, day_factor, t.tim_end);
        if (next <= sim) return;  // a step that moves nowhere meets no year end
        sim = next;
        const bool printed = sim >= prn;
        if (printed) prn = advanced_time(prn, print_step, t.print_factor, t.tim_end);
        if (sim >= reset) {
            if (!at_year_end(sim, printed)) return;
            reset = advanced_time(reset, Stage::year, 1.0, t.tim_end);
        }
    }
}

}  // namespace

bool year_ends_are_print_times(const Frame& frame) {
    bool all_printed = true;
    walk_year_ends(frame, [&](double, bool printed) { return all_printed = printed; });
    return all_printed;
}

std::vector<double> year_end_times(const Frame& frame) {
    std::vector<double> times;
    walk_year_ends(frame, [&](double sim, bool) {
        times.push_back(sim);
        return true;
    });
    return times;
}

}  // namespace kelvaro
