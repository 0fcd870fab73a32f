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

// Runs "run1", which must stop on an error; returns the days it simulated
// before it stopped (the schedule sees days only with the per-step model on).
inline double days_simulated_to_the_stop(TestRun& t) {
    EXPECT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "run1"}); }),
              "An error occurred - program stopped");
    const Frame& frame = t.run().frame;
    return time_between(get_tim_start(frame), get_tim_sim(frame)) / 86400.0;
}

}  // namespace kelvaro::testing
