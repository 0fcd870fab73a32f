// The model's binary result file: 4-byte records ordered by step, then unit
// in key-file order, then variable in key-file order. Each read takes one
// step's needed variables for the units of the selected cells into the
// domain's layer set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvaro {

class Frame;
class HydroLinkState;
struct TimeTable;

// The result file a key file names: the name without trailing blanks, with
// ".bda" added unless it ends so.
std::string bda_path(std::string_view data_file);

// 1-based record of variable `position` of the unit at key-file place
// `unit_place` in step `step`; its byte offset is 4 * (record - 1).
constexpr std::int64_t bda_record_number(std::int64_t nvar, std::int64_t nid, std::int64_t step,
                                         std::int64_t unit_place, std::int64_t position) {
    return nvar * nid * (step - 1) + nvar * (unit_place - 1) + position;
}

// Reads the domain's current step (svat or vg domain) into its layer set and
// moves the current step on. A record the file does not hold stops the run.
void read_bda_results_for_timestep(Frame& frame, HydroLinkState& link, int domain);

// Whether the domain reads step `step` of its table at all: in the
// hydrological-year statistics the svat domain reads only the steps on the
// 14th or 28th of a month.
bool step_is_read(const Frame& frame, const TimeTable& table, int domain, int step);

// One step on, to the next step the domain reads.
void advance_result_time_step(Frame& frame, HydroLinkState& link, int domain);

// A record of a result file of the model that holds no finite number means
// the model's run broke: the read error of the file, then the variable, the
// unit and the step (with its time where the timer file has it).
[[noreturn]] void stop_non_finite_record(Frame& frame, std::string_view path, std::string_view variable, long long unit,
                                         const TimeTable& table, int step);

// Days from step `step` to the next; the last line of a timer file, which has
// no next, keeps the length of the step before it (1 day for a single line).
double step_length_days(const TimeTable& table, int step);

}  // namespace kelvaro
