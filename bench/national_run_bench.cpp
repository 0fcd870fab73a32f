// A run at national scale, end to end: a generated run of a million active
// cells (a tenth of them with two svats), a year of daily results of the
// hydrological model, both models on, monthly print times, result layers and
// tables on. It is generated into a temporary directory, run as `kelvaro`
// runs it, and set against its floor, measured in the same process on the
// same files with as many threads as the run may use (the CPUs in the
// process's affinity mask):
//   read floor   every byte of every input, in pieces of 8 MiB shared out
//                over the threads; read twice, the faster read counts, and
//                the share of the inputs in the page cache before each read
//                (and before the run) is printed beside it;
//   write floor  the run's own output files byte for byte: each file's
//                numbers (fields of blanks and a number, as the run's
//                formatter writes them) formatted again with std::to_chars to
//                the same width and decimals between the same other text,
//                one file per thread at a time through a 1 MiB buffer; the
//                files written are then compared with the run's, and the
//                program says so loudly and ends with status 1 when one
//                differs. It is measured twice: A with std::to_chars, B with
//                the exact integer formatter the run itself uses
//                (kelvaro::fixed_chars, the same bytes, several times
//                faster); each gives a floor and a ratio.
// Beside them: the core count, the load average before and after, the run's
// CPU time, and its peak memory against its layer sets.
//
//   national_run_bench [OPTION=VALUE ...]
//
// takes the generator's options (rows=, cols=, days=, ... as
// kelvaro_example_data) to measure other sizes, keep=DIR to generate into
// DIR and leave the run there (with the list of its inputs in the file
// DIR.inputs beside it), reuse=yes with keep=DIR to measure the run kept there
// again without generating it, and cpus= for the affinity masks to measure
// under, each with its own run and floor:
//   cpus=all   the mask the program was started with (all its CPUs);
//   cpus=one   one CPU of it (the one the program is on), set for the whole
//              process before the run, so the run, its threads and the
//              floor share that CPU;
//   cpus=both  first all, then one (the default).
// rounds=N measures each mask's run and floor N times, one after the other,
// each time in a child process of its own, and then sets the fastest run
// against the fastest floor (1 by default).
// Each mask is measured in a child process of its own, started after the
// run is generated, so that one measure leaves nothing behind for the next.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "floor_support.hpp"
#include "frame/command_line.hpp"
#include "frame/errors.hpp"
#include "frame/text_format.hpp"
#include "run/main_program.hpp"
#include "run/run.hpp"
#include "synthetic_run.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kelvaro::floor_bench::FloorTeam;
using Files = std::map<fs::path, std::uintmax_t>;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double mb(std::uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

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
Files files_below(const fs::path& dir) {
    Files files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) files[e.path()] = e.file_size();
    }
    return files;
}

// Everything below `dir` that is not one of `inputs`: what a run before left.
void remove_all_but(const fs::path& dir, const Files& inputs) {
    for (const auto& [path, size] : files_below(dir)) {
        if (!inputs.contains(path)) fs::remove(path);
    }
}

std::uint64_t total_bytes(const Files& files) {
    std::uint64_t total = 0;
    for (const auto& [path, size] : files) total += size;
    return total;
}

// The first failure of the parts of a round, which must not throw.
class FirstFailure {
public:
    void note(const std::string& what) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (text_.empty()) text_ = what;
    }
    void throw_if_any() const {
        if (!text_.empty()) throw std::runtime_error(text_);
    }

private:
    std::mutex mutex_;
    std::string text_;
};

// ---------------------------------------------------------------- the run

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

// The CPU time of every thread of the process so far.
double process_cpu_seconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const auto s = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return s(use.ru_utime) + s(use.ru_stime);
}

struct RunFigures {
    double seconds = 0.0;
    double cpu_seconds = 0.0;
    std::uint64_t peak = 0;
    std::uint64_t layer_sets = 0;
    std::string stop_text;
    std::string err;
};

// The run, as `kelvaro RUNID` runs it from the run's directory, its console
// lines going nowhere.
RunFigures timed_run(const fs::path& dir, const std::string& run_id) {
    RunFigures f;
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    std::FILE* null_out = std::fopen("/dev/null", "w");
    std::ostringstream err;
    std::istringstream in;
    // What the generator freed leaves the resident set, so that the peak
    // is the run's.
    malloc_trim(0);
    reset_peak_resident();
    const double cpu0 = process_cpu_seconds();
    const auto t0 = Clock::now();
    {
        kelvaro::Run run(std::make_unique<kelvaro::PlainScreen>(null_out), std::make_unique<kelvaro::SystemClock>(),
                         err, in);
        std::vector<std::string> args_text{"kelvaro", run_id};
        std::vector<char*> args_c;
        for (std::string& s : args_text) args_c.push_back(s.data());
        try {
            kelvaro::main_program(run, kelvaro::ProgramArguments(args_c.data(), args_c.data() + args_c.size()));
        } catch (const kelvaro::RunStopped& stop) {
            f.stop_text = stop.stop_text;
        }
        f.layer_sets = layer_sets_bytes(run);
    }
    f.seconds = seconds_since(t0);
    f.cpu_seconds = process_cpu_seconds() - cpu0;
    f.peak = peak_resident_bytes();
    std::fclose(null_out);
    fs::current_path(here);
    f.err = err.str();
    return f;
}

// ---------------------------------------------------------------- the read floor

// The share of the files' bytes that the page cache holds.
double cached_share(const Files& files) {
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    std::uint64_t pages = 0;
    std::uint64_t cached = 0;
    std::vector<unsigned char> resident;
    for (const auto& [path, size] : files) {
        if (size == 0) continue;
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) continue;
        resident.assign((size + page - 1) / page, 0);
        if (::mincore(map, size, resident.data()) == 0) {
            pages += resident.size();
            for (unsigned char r : resident) cached += r & 1u;
        }
        ::munmap(map, size);
    }
    return pages == 0 ? 0.0 : static_cast<double>(cached) / static_cast<double>(pages);
}

// Every byte of the files, in pieces of 8 MiB shared out over a team. The
// files are opened and each thread's buffer touched once beforehand: a fresh
// buffer's first touches cost page faults that are no part of reading.
class InputReader {
public:
    InputReader(const Files& files, int threads)
        : buffers_(static_cast<std::size_t>(threads), std::vector<char>(kPiece)) {
        for (const auto& [path, size] : files) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd < 0) throw std::runtime_error("cannot open " + path.string());
            fds_.push_back(fd);
            for (std::uint64_t at = 0; at < size; at += kPiece) {
                pieces_.push_back({fd, at, std::min(kPiece, size - at)});
            }
        }
    }
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;
    ~InputReader() {
        for (int fd : fds_) ::close(fd);
    }

    // The bytes read.
    std::uint64_t read(FloorTeam& team) {
        std::atomic<std::uint64_t> total{0};
        team.run(static_cast<int>(pieces_.size()), [&](int k, int t) {
            const Piece& p = pieces_[static_cast<std::size_t>(k)];
            char* buffer = buffers_[static_cast<std::size_t>(t)].data();
            std::uint64_t got = 0;
            while (got < p.bytes) {
                const ssize_t n = ::pread(p.fd, buffer, p.bytes - got, static_cast<off_t>(p.at + got));
                if (n <= 0) break;
                got += static_cast<std::uint64_t>(n);
            }
            total += got;
        });
        return total;
    }

private:
    static constexpr std::uint64_t kPiece = std::uint64_t{8} << 20;
    struct Piece {
        int fd;
        std::uint64_t at;
        std::uint64_t bytes;
    };
    std::vector<std::vector<char>> buffers_;
    std::vector<int> fds_;
    std::vector<Piece> pieces_;
};

// ---------------------------------------------------------------- the write floor

// A run of a file's text: `literal` bytes of other text, then `numbers`
// numbers, each right-aligned in `width` columns with `decimals` decimals
// (-1: an integer).
struct TextRun {
    std::uint32_t literal = 0;
    std::uint32_t numbers = 0;
    std::uint8_t width = 0;
    std::int8_t decimals = -1;
};

// A file of the run as the floor writes it again.
struct TextPlan {
    std::uint64_t bytes = 0;
    std::string literals;  // the other text, in order
    std::vector<TextRun> runs;
    std::vector<double> values;
};

bool separator(char c) { return c == ' ' || c == ',' || c == '\n' || c == '\r' || c == '\t' || c == ';'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The end of a number at p as a formatter writes one (an optional minus,
// digits without a leading zero, optionally a point and decimals; 15 digits
// at most, so that it reads back to a double that writes it again) followed
// by a separator or the end of the text; nullptr where none stands.
const char* number_end(const char* p, const char* end, int& decimals) {
    const char* q = p;
    if (q < end && *q == '-') ++q;
    const char* const first = q;
    while (q < end && digit(*q)) ++q;
    std::ptrdiff_t digits = q - first;
    if (digits == 0 || (digits > 1 && *first == '0')) return nullptr;
    decimals = -1;
    if (q < end && *q == '.') {
        const char* const point = ++q;
        while (q < end && digit(*q)) ++q;
        decimals = static_cast<int>(q - point);
        if (decimals == 0) return nullptr;
        digits += decimals;
    } else if (*p == '-' && digits == 1 && *first == '0') {
        return nullptr;  // an integer has no negative zero
    }
    if (digits > 15 || (q < end && !separator(*q))) return nullptr;
    return q;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(fs::file_size(path)), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// The plan of a file: its numbers with the blanks before them (at most 64)
// as fields, runs of fields of one width and decimals joined.
TextPlan plan_of(const fs::path& path) {
    constexpr std::ptrdiff_t kMostBlanks = 64;
    const std::string text = file_text(path);
    TextPlan plan;
    plan.bytes = text.size();
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* literal = begin;  // the other text not yet in a run
    const char* p = begin;
    while (p < end) {
        if (p != literal && !separator(p[-1])) {
            ++p;
            continue;
        }
        const char* number = p;
        while (number < end && *number == ' ') ++number;
        int decimals = -1;
        const char* const stop =
            number < end && (number == begin || separator(number[-1])) ? number_end(number, end, decimals) : nullptr;
        if (stop == nullptr) {
            p = number > p ? number : p + 1;
            continue;
        }
        const char* const field = std::max(p, number - kMostBlanks);
        const auto width = static_cast<std::uint8_t>(stop - field);
        if (field == literal && !plan.runs.empty() && plan.runs.back().numbers > 0 &&
            plan.runs.back().width == width && plan.runs.back().decimals == decimals) {
            ++plan.runs.back().numbers;
        } else {
            plan.literals.append(literal, field);
            plan.runs.push_back({static_cast<std::uint32_t>(field - literal), 1, width,
                                 static_cast<std::int8_t>(decimals)});
        }
        double value = 0.0;
        std::from_chars(number, stop, value);
        plan.values.push_back(value);
        p = literal = stop;
    }
    plan.literals.append(literal, end);
    plan.runs.push_back({static_cast<std::uint32_t>(end - literal), 0, 0, -1});
    return plan;
}

void write_all(int fd, const char* data, std::size_t bytes, const fs::path& path) {
    while (bytes > 0) {
        const ssize_t n = ::write(fd, data, bytes);
        if (n <= 0) throw std::runtime_error("cannot write " + path.string());
        data += n;
        bytes -= static_cast<std::size_t>(n);
    }
}

// The file the plan describes, written to `path` through `buffer`.
// How the floor formats a fixed-point number.
enum class Formatter { to_chars, run_formatter };

void write_plan(const TextPlan& plan, const fs::path& path, std::vector<char>& buffer, Formatter formatter) {
    constexpr std::size_t kFieldRoom = 128;  // a field's widest: 64 blanks and a number
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    char* const out = buffer.data();
    const std::size_t room = buffer.size();
    std::size_t used = 0;
    const char* literal = plan.literals.data();
    const double* value = plan.values.data();
    for (const TextRun& run : plan.runs) {
        for (std::size_t left = run.literal; left > 0;) {
            if (used == room) {
                write_all(fd, out, used, path);
                used = 0;
            }
            const std::size_t n = std::min(left, room - used);
            std::memcpy(out + used, literal, n);
            used += n;
            literal += n;
            left -= n;
        }
        for (std::uint32_t i = 0; i < run.numbers; ++i, ++value) {
            if (room - used < kFieldRoom) {
                write_all(fd, out, used, path);
                used = 0;
            }
            char text[32];
            char* const text_end = text + sizeof text;
            const auto r = run.decimals < 0
                               ? std::to_chars(text, text_end, static_cast<long long>(*value))
                           : formatter == Formatter::to_chars
                               ? std::to_chars(text, text_end, *value, std::chars_format::fixed, run.decimals)
                               : kelvaro::fixed_chars(text, text_end, *value, run.decimals);
            const auto n = static_cast<std::size_t>(r.ptr - text);
            const std::size_t blanks = run.width > n ? run.width - n : 0;
            std::memset(out + used, ' ', blanks);
            std::memcpy(out + used + blanks, text, n);
            used += blanks + n;
        }
    }
    write_all(fd, out, used, path);
    if (::close(fd) != 0) throw std::runtime_error("cannot close " + path.string());
}

// Where the files first differ, or nothing when they hold the same bytes.
std::optional<std::uint64_t> first_difference(const fs::path& a, const fs::path& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> pa(std::size_t{1} << 20), pb(pa.size());
    std::uint64_t at = 0;
    for (;;) {
        fa.read(pa.data(), static_cast<std::streamsize>(pa.size()));
        fb.read(pb.data(), static_cast<std::streamsize>(pb.size()));
        const auto na = static_cast<std::size_t>(fa.gcount());
        const auto nb = static_cast<std::size_t>(fb.gcount());
        const auto both = static_cast<std::ptrdiff_t>(std::min(na, nb));
        const auto m = std::mismatch(pa.begin(), pa.begin() + both, pb.begin());
        const auto same = static_cast<std::uint64_t>(m.first - pa.begin());
        if (same < std::min(na, nb) || na != nb) return at + same;
        if (na == 0) return std::nullopt;
        at += na;
    }
}

struct WriteFloor {
    Formatter formatter = Formatter::to_chars;
    std::uint64_t numbers = 0;
    std::uint64_t other_bytes = 0;
    std::uint64_t bytes = 0;
    std::size_t files = 0;
    double seconds = 0.0;
    double cpu_seconds = 0.0;
    std::vector<std::string> differences;  // "file at byte N", one a file that differs
};

// The run's output files written again by the floor into `scratch`, one file
// a thread at a time, timed; then compared with the run's (not timed).
WriteFloor write_floor(const Files& outputs, const fs::path& scratch, FloorTeam& team, FloorTeam& helpers,
                       Formatter formatter) {
    WriteFloor w;
    w.formatter = formatter;
    std::vector<fs::path> paths;
    for (const auto& [path, size] : outputs) paths.push_back(path);
    std::vector<TextPlan> plans(paths.size());
    FirstFailure failure;
    helpers.run(static_cast<int>(paths.size()), [&](int k, int) {
        try {
            plans[static_cast<std::size_t>(k)] = plan_of(paths[static_cast<std::size_t>(k)]);
        } catch (const std::exception& e) {
            failure.note(e.what());
        }
    });
    failure.throw_if_any();
    for (const TextPlan& plan : plans) {
        w.numbers += plan.values.size();
        w.other_bytes += plan.literals.size();
        w.bytes += plan.bytes;
    }
    w.files = plans.size();

    fs::create_directories(scratch);
    const auto floor_file = [&](int k) { return scratch / std::to_string(k); };
    std::vector<std::vector<char>> buffers(static_cast<std::size_t>(team.threads()),
                                           std::vector<char>(std::size_t{1} << 20));
    const double cpu0 = process_cpu_seconds();
    const auto t0 = Clock::now();
    team.run(static_cast<int>(plans.size()), [&](int k, int t) {
        try {
            write_plan(plans[static_cast<std::size_t>(k)], floor_file(k), buffers[static_cast<std::size_t>(t)],
                       formatter);
        } catch (const std::exception& e) {
            failure.note(e.what());
        }
    });
    w.seconds = seconds_since(t0);
    w.cpu_seconds = process_cpu_seconds() - cpu0;
    failure.throw_if_any();
    plans.clear();

    std::vector<std::optional<std::uint64_t>> differs(paths.size());
    helpers.run(static_cast<int>(paths.size()), [&](int k, int) {
        differs[static_cast<std::size_t>(k)] = first_difference(floor_file(k), paths[static_cast<std::size_t>(k)]);
    });
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (differs[k]) w.differences.push_back(paths[k].string() + " at byte " + std::to_string(*differs[k]));
    }
    fs::remove_all(scratch);
    return w;
}

// ---------------------------------------------------------------- the measure

struct Mode {
    const char* name;
    cpu_set_t mask;
    double goal;
};

// The mask of one CPU of `all`: the one this thread is on, if it may.
cpu_set_t one_cpu_of(const cpu_set_t& all) {
    int cpu = sched_getcpu();
    if (cpu < 0 || !CPU_ISSET(cpu, &all)) {
        cpu = 0;
        while (!CPU_ISSET(cpu, &all)) ++cpu;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return one;
}

// What one round of a mode measured.
struct Round {
    double run = 0.0;
    double floor[2] = {0.0, 0.0};  // A, B
    std::uint64_t peak = 0;
    std::uint64_t layer_sets = 0;
    bool equal = true;
};

// A round's floors, its ratios to them and its peak memory, `peak_note`
// after the peak's ratio.
void print_ratios(const Round& round, double goal, const char* peak_note) {
    for (int k = 0; k < 2; ++k) {
        const char* floor = k == 0 ? " A " : " B ";
        std::printf("floor%s       %8.2f s\n", floor, round.floor[k]);
        std::printf("run / floor%s %8.2f      (goal: at most %.1f)\n", floor, round.run / round.floor[k], goal);
    }
    std::printf("peak memory    %8.1f MB  layer sets %.1f MB  ratio %.2f  %s\n", mb(round.peak), mb(round.layer_sets),
                static_cast<double>(round.peak) / static_cast<double>(std::max<std::uint64_t>(round.layer_sets, 1)),
                peak_note);
}

// The run and its floor under the mode's mask; `round_name` names the round
// among several ("" for the only one).
Round measure(const Mode& mode, const std::string& round_name, const fs::path& dir, const Files& inputs,
              const std::string& run_id, FloorTeam& helpers) {
    if (sched_setaffinity(0, sizeof mode.mask, &mode.mask) != 0) throw std::runtime_error("cannot set the CPU mask");
    const int cpus = kelvaro::floor_bench::allowed_cpus();
    std::printf("\n== %s%s: %d CPU%s, load average %s\n", mode.name, round_name.c_str(), cpus, cpus == 1 ? "" : "s",
                kelvaro::floor_bench::load_average().c_str());
    std::fflush(stdout);
    remove_all_but(dir, inputs);

    const double cached_before_run = cached_share(inputs);
    const RunFigures run = timed_run(dir, run_id);
    if (run.stop_text != "End of program") {
        throw std::runtime_error("the run did not end normally: " + run.stop_text + "\n" + run.err);
    }
    std::printf("run            %8.2f s  wall, %.2f s CPU (%s); %.1f %% of the inputs in the page cache before it\n",
                run.seconds, run.cpu_seconds, run.stop_text.c_str(), 100.0 * cached_before_run);
    std::fflush(stdout);

    Files outputs;
    for (const auto& [path, size] : files_below(dir)) {
        if (!inputs.contains(path)) outputs[path] = size;
    }
    FloorTeam team(cpus);
    double read_seconds[2];
    double read_cpu_seconds[2];
    double read_cached[2];
    std::uint64_t read_bytes = 0;
    InputReader reader(inputs, team.threads());
    for (int n = 0; n < 2; ++n) {
        read_cached[n] = cached_share(inputs);
        const double cpu0 = process_cpu_seconds();
        const auto t0 = Clock::now();
        read_bytes = reader.read(team);
        read_seconds[n] = seconds_since(t0);
        read_cpu_seconds[n] = process_cpu_seconds() - cpu0;
    }
    if (read_bytes != total_bytes(inputs)) throw std::runtime_error("the read floor read short");
    const int faster = read_seconds[1] < read_seconds[0] ? 1 : 0;
    const double read = read_seconds[faster];
    const WriteFloor writes[2] = {write_floor(outputs, dir / "floor", team, helpers, Formatter::to_chars),
                                  write_floor(outputs, dir / "floor", team, helpers, Formatter::run_formatter)};

    const char* const threads = team.threads() == 1 ? "thread" : "threads";
    std::printf("read floor     %8.2f s  wall, %.2f s CPU: %.1f MB of %zu inputs on %d %s, the faster of two reads "
                "(%.2f s with %.1f %% cached before it, %.2f s with %.1f %%)\n",
                read, read_cpu_seconds[faster], mb(read_bytes), inputs.size(), team.threads(), threads,
                read_seconds[0], 100.0 * read_cached[0], read_seconds[1], 100.0 * read_cached[1]);
    Round round;
    for (const WriteFloor& write : writes) {
        const bool plain = write.formatter == Formatter::to_chars;
        std::printf("write floor%s %8.2f s  wall, %.2f s CPU: the run's %zu output files, %.1f MB: %llu numbers "
                    "formatted (%s) and %.1f MB of other text, on %d %s; %s\n",
                    plain ? " A " : " B ", write.seconds, write.cpu_seconds, write.files, mb(write.bytes),
                    static_cast<unsigned long long>(write.numbers),
                    plain ? "std::to_chars" : "the run's own exact formatter", mb(write.other_bytes), team.threads(),
                    threads, write.differences.empty() ? "every byte equal to the run's" : "BYTES DIFFER FROM THE RUN'S");
        round.equal = round.equal && write.differences.empty();
    }
    round.run = run.seconds;
    round.peak = run.peak;
    round.layer_sets = run.layer_sets;
    for (const WriteFloor& write : writes) round.floor[write.formatter == Formatter::to_chars ? 0 : 1] = read + write.seconds;
    print_ratios(round, mode.goal, "(goal: at most 2)");
    std::printf("load average   %s after\n", kelvaro::floor_bench::load_average().c_str());
    for (const WriteFloor& write : writes) {
        if (write.differences.empty()) continue;
        std::fprintf(stderr,
                     "national_run_bench: THE WRITE FLOOR WROTE OTHER BYTES THAN THE RUN IN %zu OF %zu FILES:\n",
                     write.differences.size(), write.files);
        for (std::size_t k = 0; k < write.differences.size() && k < 10; ++k) {
            std::fprintf(stderr, "    %s\n", write.differences[k].c_str());
        }
    }
    std::fflush(stdout);
    return round;
}

constexpr int kEqual = 0;
constexpr int kFailed = 1;
constexpr int kDiffer = 3;

// measure() in a child process of its own, so that nothing a mode or round
// before left in the process (its heap, its threads, what the library asked
// of the system once) weighs on this one; its exit status is kEqual, kDiffer
// or kFailed, and its figures come back through a pipe. The parent starts no
// thread, so the child is whole.
int measure_in_child(const Mode& mode, const std::string& round_name, const cpu_set_t& all, const fs::path& dir,
                     const Files& inputs, const std::string& run_id, Round& round) {
    std::fflush(stdout);
    std::fflush(stderr);
    int figures[2];
    if (::pipe(figures) != 0) throw std::runtime_error("cannot make a pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("cannot start a child process");
    if (child == 0) {
        ::close(figures[0]);
        int status = kFailed;
        try {
            // Untimed work (reading the run's files back, comparing) on
            // every CPU, whatever the mode's mask.
            FloorTeam helpers(CPU_COUNT(&all));
            const Round measured = measure(mode, round_name, dir, inputs, run_id, helpers);
            status = measured.equal ? kEqual : kDiffer;
            if (::write(figures[1], &measured, sizeof measured) != static_cast<ssize_t>(sizeof measured)) {
                status = kFailed;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "national_run_bench: %s\n", e.what());
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    ::close(figures[1]);
    const bool read = ::read(figures[0], &round, sizeof round) == static_cast<ssize_t>(sizeof round);
    ::close(figures[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || !read) return kFailed;
    return WEXITSTATUS(status);
}

// The fastest run against the fastest floor of a mode's rounds: this
// machine's speed drifts from minute to minute, so a run and its floor
// measured a minute apart can each have had a fast or a slow minute.
void print_fastest(const Mode& mode, const std::vector<Round>& rounds) {
    Round best = rounds.front();
    for (const Round& r : rounds) {
        best.run = std::min(best.run, r.run);
        for (int k = 0; k < 2; ++k) best.floor[k] = std::min(best.floor[k], r.floor[k]);
        best.peak = std::max(best.peak, r.peak);
    }
    std::printf("\n== %s: the fastest of %zu rounds\n", mode.name, rounds.size());
    std::printf("run            %8.2f s\n", best.run);
    print_ratios(best, mode.goal, "(the highest of the rounds)");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    kelvaro::example::SyntheticRunPlan plan = national_plan();
    std::string keep;
    bool reuse = false;
    std::string cpus = "both";
    int rounds = 1;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string_view a(argv[i]);
            if (a.rfind("keep=", 0) == 0) {
                keep = std::string(a.substr(5));
            } else if (a.rfind("rounds=", 0) == 0) {
                rounds = std::stoi(std::string(a.substr(7)));
                if (rounds < 1 || rounds > 20) throw std::invalid_argument("bad option " + std::string(a));
            } else if (a == "reuse=yes") {
                reuse = true;
            } else if (a.rfind("cpus=", 0) == 0) {
                cpus = std::string(a.substr(5));
                if (cpus != "all" && cpus != "one" && cpus != "both") {
                    throw std::invalid_argument("bad option " + std::string(a));
                }
            } else {
                kelvaro::example::apply_option(plan, a);
            }
        }
        if (reuse && keep.empty()) throw std::invalid_argument("reuse=yes needs keep=DIR");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "national_run_bench: %s\n", e.what());
        return 2;
    }

    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0) {
        std::fprintf(stderr, "national_run_bench: cannot read the CPU mask\n");
        return 2;
    }
    std::vector<Mode> modes;
    if (cpus != "one") modes.push_back({"all CPUs the process may run on", all, 2.0});
    if (cpus != "all") modes.push_back({"one CPU", one_cpu_of(all), 1.5});

    const fs::path dir = keep.empty() ? fs::temp_directory_path() / ("kelvaro-national-" + std::to_string(::getpid()))
                                      : fs::path(keep);
    bool equal = true;
    try {
        fs::create_directories(dir);
        std::printf("cores %d (the CPUs this process may run on), load average %s\n", CPU_COUNT(&all),
                    kelvaro::floor_bench::load_average().c_str());
        const fs::path list = dir.string() + ".inputs";
        Files inputs;
        if (reuse) {
            std::ifstream in(list);
            std::string line;
            while (std::getline(in, line)) inputs[line] = fs::file_size(line);
            if (inputs.empty()) throw std::runtime_error("no run kept in " + dir.string());
            std::printf("measuring the run kept in %s: %.1f MB of inputs\n", dir.c_str(), mb(total_bytes(inputs)));
        } else {
            std::printf("generating %d x %d cells, %d days into %s ...\n", plan.rows, plan.cols, plan.days,
                        dir.c_str());
            std::fflush(stdout);
            const auto t_gen = Clock::now();
            const auto summary = kelvaro::example::write_synthetic_run(dir.string(), plan);
            std::printf("generated in %.1f s: %d active cells, %d svats, %d model steps, %.1f MB\n",
                        seconds_since(t_gen), summary.active_cells, summary.svats, summary.model_steps,
                        mb(summary.bytes_written));
            inputs = files_below(dir);
            if (!keep.empty()) {
                std::ofstream out(list);
                for (const auto& [path, size] : inputs) out << path.string() << '\n';
            }
        }
        for (const Mode& mode : modes) {
            std::vector<Round> measured(static_cast<std::size_t>(rounds));
            for (std::size_t r = 0; r < measured.size(); ++r) {
                const std::string round_name =
                    rounds > 1 ? ", round " + std::to_string(r + 1) + " of " + std::to_string(rounds) : "";
                const int status = measure_in_child(mode, round_name, all, dir, inputs, plan.run_id, measured[r]);
                if (status == kFailed) {
                    throw std::runtime_error("the measure under " + std::string(mode.name) + " failed");
                }
                equal = equal && status == kEqual;
            }
            if (rounds > 1) print_fastest(mode, measured);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "national_run_bench: %s\n", e.what());
        if (keep.empty()) fs::remove_all(dir);
        return 1;
    }
    if (keep.empty()) fs::remove_all(dir);
    return equal ? 0 : 1;
}
