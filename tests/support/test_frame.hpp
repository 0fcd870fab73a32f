// A fresh frame for a test: its own temporary working directory, an in-memory
// console, a fixed clock, captured standard error and a given standard input.
#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/frame.hpp"

namespace kelvaro::testing {

class TestFrame {
public:
    explicit TestFrame(std::string stdin_text = {});
    virtual ~TestFrame();
    TestFrame(const TestFrame&) = delete;
    TestFrame& operator=(const TestFrame&) = delete;

    Frame& frame() { return *frame_; }
    MemoryScreen& screen() { return *screen_; }
    FixedClock& clock() { return *clock_; }
    std::string err_text() const { return err_.str(); }
    const std::string& dir() const { return dir_; }  // the working directory of the test

    // Files relative to the working directory.
    void write_file(std::string_view name, std::string_view content) const;
    std::string read_file(std::string_view name) const;
    bool exists(std::string_view name) const;

    // Writes "<id>.inp" with `content`, sets the run files of run identifier
    // `id` in the working directory and opens the control file on its unit.
    void use_control_file(std::string_view content, std::string_view id = "run");
    // Also creates the log (with its header) and the empty error file, as the
    // start of a run does, so that stops report into them.
    void open_run_files();

    // The run log as written so far.
    std::string log_text();

    // Runs `body`, which must stop the run; returns the stop text.
    std::string expect_stop(const std::function<void()>& body);

protected:
    // Lets a derived fixture build the frame inside something larger: the
    // maker returns the owner of that larger thing and the frame inside it.
    using FrameMaker = std::function<std::pair<std::shared_ptr<void>, Frame*>(
        std::unique_ptr<ConsoleScreen>, std::unique_ptr<Clock>, std::ostream&, std::istream&)>;
    TestFrame(std::string stdin_text, const FrameMaker& make);
    void* owner() const { return owner_.get(); }

private:
    std::string dir_;
    std::string previous_dir_;
    std::ostringstream err_;
    std::istringstream in_;
    MemoryScreen* screen_ = nullptr;
    FixedClock* clock_ = nullptr;
    std::shared_ptr<void> owner_;
    Frame* frame_ = nullptr;
};

using Lines = std::vector<std::string>;
Lines lines_of(const std::string& text);

// A team of `threads` threads for the frame, and every kind of work shared on
// all of them however little there is, so that small fixtures take the paths
// of a large run.
inline void share_on_threads(Frame& frame, int threads) {
    frame.use_team_of(threads);
    frame.sharing.share_all_on(threads);
}

// Whether `text` was ever written on console row `row`.
bool wrote_row(const MemoryScreen& screen, int row, const std::string& text);

}  // namespace kelvaro::testing
