// A whole run for a test: the frame of TestFrame inside a Run, for the tests
// of the main program and the model schedule.
#pragma once

#include <memory>
#include <string>
#include <utility>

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

}  // namespace kelvaro::testing
