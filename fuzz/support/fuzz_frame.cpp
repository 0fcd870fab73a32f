/*
 * Each fuzz input gets a fresh Frame over a memory screen, a fixed clock and captured streams,
 * running on the one worker team the process shares. Inputs are cut into files by split_parts and
 * written with write_file or write_parts. use_control_file then sets up run "run" in the work
 * directory, and run_reader turns a RunStopped into a false result.
 */
#include "support/fuzz_frame.hpp"

#include <filesystem>
#include <fstream>

namespace kelvaro::fuzzing {

namespace fs = std::filesystem;

std::vector<std::string> split_parts(const std::uint8_t* data, std::size_t size, std::size_t count) {
    std::string_view rest = as_text(data, size);
    std::vector<std::string> parts;
    // The loop stops one part short of count, so the last part keeps the rest, separators
    // included; resize then pads with empty parts, e.g. count 3 on "a\n--8<--\nb" gives "a", "b",
    // "".
    while (parts.size() + 1 < count) {
        std::size_t at = rest.find(kPartSeparator);
        if (at == std::string_view::npos) break;
        parts.emplace_back(rest.substr(0, at));
        rest.remove_prefix(at + kPartSeparator.size());
    }
    parts.emplace_back(rest);
    parts.resize(count);
    return parts;
}

WorkerTeam& process_team() {
    // Built once, on the first call, and shared by every later frame.
    static WorkerTeam team(kTeamThreads);
    return team;
}

FuzzFrame::FuzzFrame()
    : frame_(std::make_unique<Frame>(std::make_unique<MemoryScreen>(),
                                     std::make_unique<FixedClock>(LocalTime{2026, 12, 14, 9, 5, 7}), err_, in_)) {
    frame_->use_team(process_team());
}

// The frame goes first (it closes what a reader left open), then the directory.
FuzzFrame::~FuzzFrame() { frame_.reset(); }

void FuzzFrame::write_file(std::string_view name, std::string_view content) const {
    fs::path p = dir_.path() / std::string(name);
    // Names such as "doka/dka1-1-1.asc" need their directory made first.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
}

void FuzzFrame::write_parts(std::initializer_list<std::string_view> names, std::span<const std::string> parts) const {
    std::size_t k = 0;
    // parts needs at least as many entries as there are names.
    for (std::string_view name : names) write_file(name, parts[k++]);
}

void FuzzFrame::use_control_file(std::string_view content, bool open_run_files) {
    write_file("run.inp", content);
    RunFiles& f = frame_->state.files;
    f.run_directory.assign(1, '.');
    f.run_id = "run";
    f.control_file = "./run.inp";
    f.log_file = "./run" + f.log_extension;
    f.map_stack_file = "./run_MapStack" + f.log_extension;
    f.error_file = "./run.err";
    f.control_unit = open_file(*frame_, f.control_file, "OLD");
    if (open_run_files) {
        f.log_unit = recreate_file(*frame_, f.log_file);
        write_log_header(*frame_);
        f.error_unit = recreate_file(*frame_, f.error_file);
    }
}

bool run_reader(const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const RunStopped&) {
        return false;
    }
}

}  // namespace kelvaro::fuzzing
