/*
 * Builds each test's frame inside a fresh temporary directory that stays the process's current
 * directory for the TestFrame's lifetime, with an in-memory screen, a fixed clock, captured
 * standard error and the given standard input. The destructor releases the frame before it
 * restores the previous directory and deletes the temporary one. The file helpers resolve names
 * against that directory. use_control_file has to come before open_run_files, because the latter
 * builds its names from the run_id and error_file that the former sets. expect_stop turns a
 * RunStopped into its text.
 */
#include "support/test_frame.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>

namespace kelvaro::testing {

namespace fs = std::filesystem;

TestFrame::TestFrame(std::string stdin_text)
    : TestFrame(std::move(stdin_text), FrameMaker{}) {}

// mkdtemp fills in the XXXXXX of the pattern in place, which is why it gets the string's writable
// buffer.
TestFrame::TestFrame(std::string stdin_text, const FrameMaker& make) : in_(std::move(stdin_text)) {
    std::string pattern = (fs::temp_directory_path() / "kelvaro-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    previous_dir_ = fs::current_path().string();
    // The working directory is process-wide, so every relative path opened by the frame lands in
    // this test's directory.
    fs::current_path(dir_);
    // The raw pointers are taken before ownership moves into the frame; they stay valid as long as
    // owner_ does.
    auto screen = std::make_unique<MemoryScreen>();
    screen_ = screen.get();
    auto clock = std::make_unique<FixedClock>(LocalTime{2026, 12, 14, 9, 5, 7});
    clock_ = clock.get();
    // A derived fixture's maker returns both the owner of the larger object and the frame inside
    // it.
    if (make) {
        std::tie(owner_, frame_) = make(std::move(screen), std::move(clock), err_, in_);
    } else {
        auto frame = std::make_shared<Frame>(std::move(screen), std::move(clock), err_, in_);
        frame_ = frame.get();
        owner_ = std::move(frame);
    }
}

TestFrame::~TestFrame() {
    // The frame and everything it holds are destroyed first, before the directory it works in is
    // removed. The error codes keep the destructor from throwing.
    owner_.reset();
    std::error_code ec;
    fs::current_path(previous_dir_, ec);
    fs::remove_all(dir_, ec);
}

void TestFrame::write_file(std::string_view name, std::string_view content) const {
    fs::path p = fs::path(dir_) / std::string(name);
    // Parent directories are created, so names such as "out/surv" can be written.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
}

std::string TestFrame::read_file(std::string_view name) const {
    std::ifstream in(fs::path(dir_) / std::string(name), std::ios::binary);
    // A missing file reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TestFrame::exists(std::string_view name) const { return fs::exists(fs::path(dir_) / std::string(name)); }

void TestFrame::use_control_file(std::string_view content, std::string_view id) {
    write_file(std::string(id) + ".inp", content);
    RunFiles& f = frame_->state.files;
    // Sets the run directory to the single character ".".
    f.run_directory.assign(1, '.');
    f.run_id = std::string(id);
    const std::string base = std::string("./").append(f.run_id);
    f.control_file = base + ".inp";
    f.log_file = base + f.log_extension;
    f.map_stack_file = base + "_MapStack" + f.log_extension;
    f.error_file = base + ".err";
    // Opened as "OLD": the control file has to exist, which the write above ensures.
    f.control_unit = open_file(*frame_, f.control_file, "OLD");
}

void TestFrame::open_run_files() {
    RunFiles& f = frame_->state.files;
    // The log names are rebuilt from the current run_id and log_extension, the same way
    // use_control_file built them.
    const std::string base = std::string("./").append(f.run_id);
    f.log_file = base + f.log_extension;
    f.map_stack_file = base + "_MapStack" + f.log_extension;
    f.log_unit = recreate_file(*frame_, f.log_file);
    write_log_header(*frame_);
    f.error_unit = recreate_file(*frame_, f.error_file);
}

std::string TestFrame::log_text() {
    // Flushes first so that buffered log lines show up in the file read back.
    frame_->files.flush(frame_->state.files.log_unit);
    return read_file(file_name_part(frame_->state.files.log_file));
}

Lines lines_of(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

bool wrote_row(const MemoryScreen& screen, int row, const std::string& text) {
    for (const auto& [r, t] : screen.written) {
        if (r == row && t == text) return true;
    }
    return false;
}

// Exceptions other than RunStopped propagate. A body that returns normally records a non-fatal
// failure and yields "".
std::string TestFrame::expect_stop(const std::function<void()>& body) {
    try {
        body();
    } catch (const RunStopped& stop) {
        return stop.stop_text;
    }
    ADD_FAILURE() << "the run did not stop";
    return {};
}

}  // namespace kelvaro::testing
