// A whole run for a test: the frame of TestFrame inside a Run, for the tests
// of the main program and the model schedule.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "frame/calendar.hpp"
#include "frame/run_timers.hpp"
#include "run/main_program.hpp"
#include "run/run.hpp"
#include "support/test_frame.hpp"

namespace kelvaro::testing {

class TestRun : public TestFrame {
public:
    explicit TestRun(std::string stdin_text = {})
        : TestFrame(std::move(stdin_text),
                    [](std::unique_ptr<ConsoleScreen> screen, std::unique_ptr<Clock> clock, std::ostream& err,
                       std::istream& in) {
                        auto run = std::make_shared<Run>(std::move(screen), std::move(clock), err, in);
                        Frame* frame = &run->frame;
                        return std::pair<std::shared_ptr<void>, Frame*>(std::move(run), frame);
                    }) {}

    Run& run() { return *static_cast<Run*>(owner()); }
};

// Replaces the first `from` in the file `name` of the run's folder by `to`.
inline void replace_in_file(TestRun& t, const std::string& name, const std::string& from, const std::string& to) {
    std::string text = t.read_file(name);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    t.write_file(name, text.replace(at, from.size(), to));
}

// A row of a table of runs that one map stops: the line `from` of the
// control file replaced by `to` (none when empty), and the map at fault.
struct MapAtFault {
    const char* name;
    const char* from;
    const char* to;
    const char* map;
};

// Runs "run1", which must stop on an error; returns the days it simulated
// before it stopped (the schedule sees days only with the per-step model on).
inline double days_simulated_to_the_stop(TestRun& t) {
    EXPECT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "run1"}); }),
              "An error occurred - program stopped");
    const Frame& frame = t.run().frame;
    return time_between(get_tim_start(frame), get_tim_sim(frame)) / 86400.0;
}

// Runs "run1", which the map `map` of another geometry than the zone map must
// stop before its first day, named as its read names it.
inline void expect_geometry_stop_before_the_first_day(TestRun& t, const std::string& map) {
    EXPECT_EQ(days_simulated_to_the_stop(t), 0.0);
    EXPECT_EQ(t.read_file("run1.err"), "ERROR Ascii files have different setup\nERROR Check file: " + map + "\n");
}

}  // namespace kelvaro::testing
