// What every fuzz target of kelvaro's readers shares: a fresh Frame per input
// in the process's emptied work directory, a memory console, a fixed clock,
// a closed standard input and the process's one team of threads, and a way
// to cut one input into several files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.hpp"
#include "support/work_directory.hpp"

namespace kelvaro::fuzzing {

// The line that separates the files of one input ("\n--8<--\n"); seeds keep it
// so that the fuzzer finds it.
inline constexpr std::string_view kPartSeparator = "\n--8<--\n";

// The input as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at each separator into at most `count` parts (the last part
// keeps any further separators); missing parts are empty.
std::vector<std::string> split_parts(const std::uint8_t* data, std::size_t size, std::size_t count);

// The threads of the team every input's frame shares: as many as the tests
// that share work over threads use, so that a reader's own choice of threads
// and a target's three threads both run parts on helpers. Starting a team
// for each input would cost more than most inputs' reads.
inline constexpr int kTeamThreads = 3;
WorkerTeam& process_team();

class FuzzFrame {
public:
    FuzzFrame();
    ~FuzzFrame();
    FuzzFrame(const FuzzFrame&) = delete;
    FuzzFrame& operator=(const FuzzFrame&) = delete;

    Frame& frame() { return *frame_; }

    // A file of the work directory.
    void write_file(std::string_view name, std::string_view content) const;
    // The parts of an input (split_parts) as files: parts[k] as names[k].
    void write_parts(std::initializer_list<std::string_view> names, std::span<const std::string> parts) const;

    // Writes "run.inp" with `content`, sets the run files of run "run" and
    // opens the control file, as the start of a run does; with
    // `open_run_files` also the log and the error file, so that stops report
    // into them. Call it inside run_reader: it may stop.
    void use_control_file(std::string_view content, bool open_run_files = true);

private:
    ::fuzz_support::InWorkDirectory dir_;
    std::ostringstream err_;
    std::istringstream in_;
    std::unique_ptr<Frame> frame_;
};

// Runs `body`; a stop of the run (RunStopped) is a normal outcome of bad
// input. Anything else escapes and counts as a finding. True where `body`
// ended without a stop.
bool run_reader(const std::function<void()>& body);

// One reader of one file on a fresh frame: `text` written as the file `name`,
// then, inside run_reader, a control file of "PauseError No" and `items`
// opened and `read` called on the frame and a fresh `State`.
template <class State, class Read>
void read_on_fresh_frame(std::string_view name, std::string_view text, const std::string& items, const Read& read) {
    FuzzFrame f;
    State state;
    f.write_file(name, text);
    run_reader([&] {
        f.use_control_file("PauseError No\n" + items);
        read(f.frame(), state);
    });
}

}  // namespace kelvaro::fuzzing
