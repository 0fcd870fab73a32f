// A run at national scale, end to end: a generated run of a million active
// cells (a tenth of them with two svats), a year of daily results of the
// hydrological model, both models on, monthly print times, result layers and
// tables on. It is generated into a temporary directory, run in this process
// as `kelvaro` runs it, and set against its I/O floor, measured in the same
// process on the same files: one sequential read of every input byte, and
// every value of every output file formatted with std::to_chars into a buffer
// and written. Peak memory is set against the run's layer sets.
//
//   national_run_bench [OPTION=VALUE ...]
//
// takes the generator's options (rows=, cols=, days=, ... as
// kelvaro_example_data) to measure other sizes, and keep=DIR to generate into
// DIR and leave the run there.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "frame/command_line.hpp"
#include "frame/errors.hpp"
#include "run/main_program.hpp"
#include "run/run.hpp"
#include "synthetic_run.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

kelvaro::example::SyntheticRunPlan national_plan() {
    kelvaro::example::SyntheticRunPlan s = kelvaro::example::example_run_plan();
    s.rows = 1000;
    s.cols = 1000;
    s.cell_size = 25.0;
    s.whole_grid_active = true;
    s.days = 365;
    s.first_year = 2021;
    s.model_step_days = 1;
    s.two_svat_share = 0.1;
    s.districts = 40;
    s.salt_step_days = 10;
    s.print_step = "OneMonth";
    s.write_layers = true;
    s.write_tables = true;
    s.output_format = "ascii";
    s.run_id = "national";
    return s;
}

// Every regular file below `dir` with its size.
std::map<fs::path, std::uintmax_t> files_below(const fs::path& dir) {
    std::map<fs::path, std::uintmax_t> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) files[e.path()] = e.file_size();
    }
    return files;
}

// The kernel's figure of the peak resident set, in bytes; writing 5 to
// clear_refs starts it again from the current set.
std::uint64_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::uint64_t layer_set_bytes(const kelvaro::GridDefinition& set) {
    std::uint64_t bytes = (set.irow.capacity() + set.icol.capacity()) * sizeof(int);
    for (const kelvaro::Layer& l : set.layers) bytes += l.Values.capacity() * sizeof(double);
    return bytes;
}

std::uint64_t layer_sets_bytes(const kelvaro::Run& run) {
    const auto& link = run.hydro_link;
    std::uint64_t bytes = 0;
    for (const kelvaro::GridDefinition* set :
         {&link.svat_layers, &link.svat_period_layers, &link.sw_layers, &link.sw_period_layers, &link.vg_layers,
          &link.vg_period_layers, &link.gxg_layers, &run.damage.damage_layers,
          &run.evaluation_cells.evaluation_layers, &run.evaluation_cells.long_term_layers,
          &run.evaluation.long_term.doka.set, &run.grids.default_grid}) {
        bytes += layer_set_bytes(*set);
    }
    return bytes;
}

// One sequential read of every byte of the files, in large blocks.
std::uint64_t read_everything(const std::map<fs::path, std::uintmax_t>& files) {
    std::vector<char> block(std::size_t{4} << 20);
    std::uint64_t total = 0;
    for (const auto& [path, size] : files) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) throw std::runtime_error("cannot open " + path.string());
        for (;;) {
            const ssize_t got = ::read(fd, block.data(), block.size());
            if (got <= 0) break;
            total += static_cast<std::uint64_t>(got);
        }
        ::close(fd);
    }
    return total;
}

// The numbers of a written text file, in order: what the floor formats again.
void numbers_of(const fs::path& path, std::vector<double>& values) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* p = text.data();
    const char* const end = p + text.size();
    const auto separator = [](char c) { return c == ' ' || c == ',' || c == '\n' || c == '\r' || c == '\t' || c == ';'; };
    while (p < end) {
        while (p < end && separator(*p)) ++p;
        const char* q = p;
        while (q < end && !separator(*q)) ++q;
        double v = 0.0;
        const auto r = std::from_chars(p, q, v);
        if (r.ec == std::errc() && r.ptr == q && q > p) values.push_back(v);
        p = q;
    }
}

// Every value formatted with std::to_chars, a blank after each, written
// through one buffer into one file per output file.
std::uint64_t write_values(const std::vector<std::vector<double>>& files, const fs::path& scratch) {
    std::vector<char> buffer(std::size_t{1} << 20);
    std::uint64_t total = 0;
    std::size_t n = 0;
    for (const std::vector<double>& values : files) {
        const fs::path path = scratch / ("floor" + std::to_string(n++));
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) throw std::runtime_error("cannot create " + path.string());
        std::size_t used = 0;
        for (double v : values) {
            if (buffer.size() - used < 64) {
                std::fwrite(buffer.data(), 1, used, f);
                total += used;
                used = 0;
            }
            const auto r = std::to_chars(buffer.data() + used, buffer.data() + buffer.size() - 1, v);
            used = static_cast<std::size_t>(r.ptr - buffer.data());
            buffer[used++] = ' ';
        }
        std::fwrite(buffer.data(), 1, used, f);
        total += used;
        std::fclose(f);
    }
    return total;
}

double mb(std::uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    kelvaro::example::SyntheticRunPlan plan = national_plan();
    std::string keep;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string_view a(argv[i]);
            if (a.rfind("keep=", 0) == 0) {
                keep = std::string(a.substr(5));
            } else {
                kelvaro::example::apply_option(plan, a);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "national_run_bench: %s\n", e.what());
        return 2;
    }

    const fs::path dir = keep.empty() ? fs::temp_directory_path() / ("kelvaro-national-" + std::to_string(::getpid()))
                                      : fs::path(keep);
    fs::create_directories(dir);
    const fs::path scratch = dir / "floor";

    std::printf("generating %d x %d cells, %d days into %s ...\n", plan.rows, plan.cols, plan.days, dir.c_str());
    std::fflush(stdout);
    const auto t_gen = Clock::now();
    const auto summary = kelvaro::example::write_synthetic_run(dir.string(), plan);
    std::printf("generated in %.1f s: %d active cells, %d svats, %d model steps, %.1f MB\n", seconds_since(t_gen),
                summary.active_cells, summary.svats, summary.model_steps, mb(summary.bytes_written));
    const auto inputs = files_below(dir);

    // The run, as `kelvaro RUNID` runs it from the run's directory, its
    // console lines going nowhere.
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    std::FILE* null_out = std::fopen("/dev/null", "w");
    std::ostringstream err;
    std::istringstream in;
    std::string stop_text;
    std::uint64_t layer_sets = 0;
    reset_peak_resident();
    const auto t_run = Clock::now();
    {
        kelvaro::Run run(std::make_unique<kelvaro::PlainScreen>(null_out), std::make_unique<kelvaro::SystemClock>(),
                         err, in);
        std::vector<std::string> args_text{"kelvaro", plan.run_id};
        std::vector<char*> args_c;
        for (std::string& s : args_text) args_c.push_back(s.data());
        try {
            kelvaro::main_program(run, kelvaro::ProgramArguments(args_c.data(), args_c.data() + args_c.size()));
        } catch (const kelvaro::RunStopped& stop) {
            stop_text = stop.stop_text;
        }
        layer_sets = layer_sets_bytes(run);
    }
    const double run_seconds = seconds_since(t_run);
    const std::uint64_t peak = peak_resident_bytes();
    std::fclose(null_out);
    fs::current_path(here);
    if (stop_text != "End of program") {
        std::fprintf(stderr, "national_run_bench: the run did not end normally: %s\n%s", stop_text.c_str(),
                     err.str().c_str());
        return 1;
    }

    // The floor: what the run must read and write at the least.
    std::map<fs::path, std::uintmax_t> outputs;
    for (const auto& [path, size] : files_below(dir)) {
        if (!inputs.contains(path)) outputs[path] = size;
    }
    std::vector<std::vector<double>> output_values;
    std::uint64_t value_count = 0;
    std::uint64_t output_bytes = 0;
    for (const auto& [path, size] : outputs) {
        output_values.emplace_back();
        numbers_of(path, output_values.back());
        value_count += output_values.back().size();
        output_bytes += size;
    }
    fs::create_directories(scratch);
    const auto t_read = Clock::now();
    const std::uint64_t input_bytes = read_everything(inputs);
    const double read_seconds = seconds_since(t_read);
    const auto t_write = Clock::now();
    write_values(output_values, scratch);
    const double write_seconds = seconds_since(t_write);
    const double floor_seconds = read_seconds + write_seconds;

    std::printf("run            %8.2f s  (%s)\n", run_seconds, stop_text.c_str());
    std::printf("I/O floor      %8.2f s  (read %.1f MB of %zu inputs in %.2f s; %llu values of %zu outputs "
                "(%.1f MB) formatted and written in %.2f s)\n",
                floor_seconds, mb(input_bytes), inputs.size(), read_seconds,
                static_cast<unsigned long long>(value_count), outputs.size(), mb(output_bytes), write_seconds);
    std::printf("run / floor    %8.2f      (goal: at most 1.5)\n", run_seconds / floor_seconds);
    std::printf("peak memory    %8.1f MB  layer sets %.1f MB  ratio %.2f  (goal: at most 2)\n", mb(peak),
                mb(layer_sets), static_cast<double>(peak) / static_cast<double>(std::max<std::uint64_t>(layer_sets, 1)));

    if (keep.empty()) fs::remove_all(dir);
    return 0;
}
