// Grid layers written and read in both output formats at 1000 x 1000 and
// 4000 x 4000 cells, each beside its floor measured in the same run:
//   ESRI ASCII write  - std::to_chars of the same values, the same bytes,
//                       checked equal with the writer's file: on one core
//                       into a reused buffer handed to the file in 1 MiB
//                       pieces, and on every core the process may run on in
//                       bands of rows written at their places in the file;
//   ESRI ASCII read   - the same file read in 1 MiB pieces and every value
//                       taken by std::from_chars;
//   IDF write / read  - a plain fwrite of as many bytes in 1 MiB pieces / one
//                       fread of the whole file into a buffer kept between runs,
//                       after one untimed read as the IDF read has.
//   print time        - 5 and 19 grids of 1000 x 1000 written one after another
//                       and at once, beside std::to_chars of the same files
//                       on every core, a file a thread at a time.
// The heap a read adds beyond the layer it fills is counted by replacing
// operator new; the program prints the ratios after the table.
// The machine may be shared: each benchmark runs five times, the runs of all
// benchmarks shuffled among each other, and a ratio takes the fastest run of
// each side, so that a grid and its floor meet the same load.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "floor_support.hpp"
#include "frame/frame.hpp"
#include "grids/grid_state.hpp"
#include "grids/read_layer.hpp"
#include "grids/write_layer.hpp"

namespace {

std::atomic<long long> g_heap_now{0};
std::atomic<long long> g_heap_peak{0};

void count_new(void* p) {
    const long long now = g_heap_now += static_cast<long long>(malloc_usable_size(p));
    long long peak = g_heap_peak.load();
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    count_new(p);
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    g_heap_now -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace kelvaro;

constexpr std::size_t kPiece = std::size_t{1} << 20;

// The header lines of an ESRI ASCII grid file: its text up to the sixth line end.
std::string header_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string header, line;
    for (int n = 0; n < 6 && std::getline(in, line); ++n) header += line + '\n';
    return header;
}

struct BenchRun {
    explicit BenchRun(int side) : side(side) {
        // A directory of this process's own: two benchmark programs at once
        // must not remove each other's files.
        dir = std::filesystem::temp_directory_path() /
              ("kelvaro-grid-bench-" + std::to_string(side) + "-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        frame = std::make_unique<Frame>(std::make_unique<MemoryScreen>(), std::make_unique<FixedClock>(), err, in);
        grid.header = {.nrows = side, .ncols = side, .xllcorner = 155000.0, .yllcorner = 463000.0,
                       .cellsize = 25.0, .nodata = -9999.0};
        grid.layers.resize(2);
        grid.irow.reserve(static_cast<std::size_t>(side) * side);
        grid.icol.reserve(static_cast<std::size_t>(side) * side);
        for (int r = 1; r <= side; ++r) {
            for (int c = 1; c <= side; ++c) {
                grid.irow.push_back(r);
                grid.icol.push_back(c);
            }
        }
        grid.ncell = side * side;
    }
    ~BenchRun() {
        frame.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string file(const char* extension) const { return (dir / (std::string("layer") + extension)).string(); }
    // The layer's file in `format` ("ascii" or "idf").
    std::string file_in(const char* format) const { return file(std::string_view(format) == "idf" ? ".idf" : ".asc"); }
    void fill(const std::string& name) {
        create_layer(grid.layers[0], "bench", "m", std::nullopt, name, true, grid);
        auto& v = grid.layers[0].Values;
        for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<double>(k % 1000) * 0.25 - 100.0;
    }
    void write(const char* format) {
        frame->state.output_format = grid_format_named(format);
        write_layer(*frame, grids, 1, "f12.3", grid);
    }
    // The layer filled and written in `format` to its file, whose name it
    // returns.
    std::string write_filled(const char* format) {
        const std::string name = file_in(format);
        fill(name);
        write(format);
        return name;
    }
    // The layer written in ESRI ASCII for a floor to match; returns the
    // file's header lines.
    std::string write_ascii_for_floor() { return header_of(write_filled("ascii")); }
    void read(const std::string& name) {
        read_layer(*frame, grids, grid.layers[1],
                   {.Description = "back", .ReadUnit = "m", .FileName = name, .WriteOutput = false, .grid = &grid});
    }
    double layer_bytes() const { return static_cast<double>(grid.ncell) * sizeof(double); }

    int side;
    std::filesystem::path dir;
    std::ostringstream err;
    std::istringstream in;
    std::unique_ptr<Frame> frame;
    GridState grids;
    GridDefinition grid;
};

int side_of(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void set_cells(benchmark::State& state, int side) {
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(side) * side);
}

// The heap a read adds beyond the layer it creates, as a share of the layer.
template <class Read>
double added_heap_share(BenchRun& b, Read&& read) {
    free_layer(b.grid.layers[1]);
    const long long before = g_heap_now.load();
    g_heap_peak = before;
    read();
    return (static_cast<double>(g_heap_peak.load() - before) - b.layer_bytes()) / b.layer_bytes();
}

// The layer written in `format` again and again.
void layer_writes(benchmark::State& state, const char* format) {
    BenchRun b(side_of(state));
    b.fill(b.file_in(format));
    for (auto _ : state) b.write(format);
    set_cells(state, b.side);
}

// The layer's file in `format` read again and again, after one untimed read
// (a run reads layer after layer).
void layer_reads(benchmark::State& state, const char* format) {
    BenchRun b(side_of(state));
    const std::string name = b.write_filled(format);
    b.read(name);
    for (auto _ : state) b.read(name);
    state.counters["added_heap_per_layer"] = added_heap_share(b, [&] { b.read(name); });
    set_cells(state, b.side);
}

void BM_AsciiWrite(benchmark::State& state) { layer_writes(state, "ascii"); }

// The rows [first, end) of the layer's text as the writer gives it for
// f12.3: each value with three decimals right-aligned in 12 columns, a line
// end after each row.
void append_rows(const std::vector<double>& values, int side, int first, int end, std::string& out) {
    std::size_t k = static_cast<std::size_t>(first) * static_cast<std::size_t>(side);
    for (int r = first; r < end; ++r) {
        for (int c = 0; c < side; ++c, ++k) {
            char text[32];
            auto res = std::to_chars(text, text + sizeof text, values[k], std::chars_format::fixed, 3);
            const std::size_t n = static_cast<std::size_t>(res.ptr - text);
            out.append(12 - std::min<std::size_t>(n, 12), ' ');
            out.append(text, n);
        }
        out.push_back('\n');
    }
}

bool same_bytes(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

// A floor's file must hold the writer's bytes, or its time says nothing.
void check_floor_file(benchmark::State& state, const BenchRun& b) {
    if (!same_bytes(b.file(".floor"), b.file(".asc"))) {
        state.SkipWithError("the floor's bytes differ from the writer's");
    }
}

// One core: the rows formatted into a reused buffer handed to the file in
// pieces of about 1 MiB.
void BM_AsciiToCharsFloor(benchmark::State& state) {
    BenchRun b(side_of(state));
    const std::string header = b.write_ascii_for_floor();
    const auto& values = b.grid.layers[0].Values;
    std::string buffer;
    buffer.reserve(kPiece + 4096);
    for (auto _ : state) {
        std::FILE* fp = std::fopen(b.file(".floor").c_str(), "wb");
        buffer = header;
        for (int r = 0; r < b.side; ++r) {
            append_rows(values, b.side, r, r + 1, buffer);
            if (buffer.size() >= kPiece) {
                std::fwrite(buffer.data(), 1, buffer.size(), fp);
                buffer.clear();
            }
        }
        std::fwrite(buffer.data(), 1, buffer.size(), fp);
        buffer.clear();
        std::fclose(fp);
    }
    check_floor_file(state, b);
    set_cells(state, b.side);
}

// The text of a row of f12.3 values: 12 columns a value and its end of line.
std::size_t floor_row_bytes(int side) { return 12 * static_cast<std::size_t>(side) + 1; }

// Rows of about 1 MiB of text a band.
int floor_band_rows(int side) { return static_cast<int>(std::max<std::size_t>(1, kPiece / floor_row_bytes(side))); }

// Band k of a grid's rows formatted into `text` and written at its place in
// the file after a header of `header_bytes`; a row of another length than
// floor_row_bytes sets `ragged`, a write that falls short `short_write`.
void write_band(int fd, const std::vector<double>& values, int side, int band_rows, int k, std::size_t header_bytes,
                std::string& text, std::atomic<bool>& ragged, std::atomic<bool>& short_write) {
    const std::size_t row_bytes = floor_row_bytes(side);
    const int first = k * band_rows;
    const int end = std::min(side, first + band_rows);
    text.clear();
    append_rows(values, side, first, end, text);
    if (text.size() != static_cast<std::size_t>(end - first) * row_bytes) ragged = true;
    const auto at = static_cast<off_t>(header_bytes + static_cast<std::size_t>(first) * row_bytes);
    if (::pwrite(fd, text.data(), text.size(), at) != static_cast<ssize_t>(text.size())) short_write = true;
}

// Every core the process may run on: bands of rows of about 1 MiB of text,
// each formatted by one thread into its own buffer and written at its place
// in the file (every row has the same length), so formatting and writing go
// on everywhere at once.
void BM_AsciiToCharsFloorAllCores(benchmark::State& state) {
    BenchRun b(side_of(state));
    const std::string header = b.write_ascii_for_floor();
    const auto& values = b.grid.layers[0].Values;
    const int band_rows = floor_band_rows(b.side);
    const int bands = (b.side + band_rows - 1) / band_rows;
    floor_bench::FloorTeam team(floor_bench::allowed_cpus());
    std::vector<std::string> buffers(static_cast<std::size_t>(team.threads()));
    for (std::string& buffer : buffers) buffer.reserve(static_cast<std::size_t>(band_rows) * floor_row_bytes(b.side) + 4096);
    std::atomic<bool> ragged{false};
    for (auto _ : state) {
        const int fd = ::open(b.file(".floor").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool failed = ::pwrite(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size());
        std::atomic<bool> short_write{false};
        team.run(bands, [&](int k, int t) {
            write_band(fd, values, b.side, band_rows, k, header.size(), buffers[static_cast<std::size_t>(t)], ragged,
                       short_write);
        });
        failed = failed || short_write || ::close(fd) != 0;
        if (failed) state.SkipWithError("the floor could not write its file");
    }
    if (ragged) state.SkipWithError("a row's text is not 12 columns a value: the bands' places are wrong");
    check_floor_file(state, b);
    state.counters["threads"] = team.threads();
    set_cells(state, b.side);
}

void BM_AsciiRead(benchmark::State& state) { layer_reads(state, "ascii"); }

void BM_AsciiFromCharsFloor(benchmark::State& state) {
    BenchRun b(side_of(state));
    const std::string name = b.write_filled("ascii");
    std::vector<double> values(static_cast<std::size_t>(b.grid.ncell));
    std::vector<char> piece(kPiece + 64);
    for (auto _ : state) {
        std::FILE* fp = std::fopen(name.c_str(), "rb");
        std::size_t k = 0;
        std::size_t kept = 0;
        int lines = 0;
        for (;;) {
            const std::size_t got = std::fread(piece.data() + kept, 1, kPiece, fp);
            const char* p = piece.data();
            const char* end = piece.data() + kept + got;
            // Stop at the last separator unless the file is done.
            const char* stop = end;
            if (got != 0) {
                while (stop > p && stop[-1] != ' ' && stop[-1] != '\n') --stop;
            }
            while (p < stop) {
                if (*p == ' ') {
                    ++p;
                } else if (*p == '\n') {
                    ++p;
                    ++lines;
                } else if (lines < 6) {
                    while (p < stop && *p != '\n') ++p;
                } else {
                    auto res = std::from_chars(p, stop, values[std::min(k, values.size() - 1)]);
                    p = res.ptr;
                    ++k;
                }
            }
            kept = static_cast<std::size_t>(end - stop);
            std::copy(stop, end, piece.data());
            if (got == 0) break;
        }
        std::fclose(fp);
        if (k != values.size()) state.SkipWithError("floor read the wrong number of values");
        benchmark::DoNotOptimize(values.data());
    }
    set_cells(state, b.side);
}

void BM_IdfWrite(benchmark::State& state) { layer_writes(state, "idf"); }

void BM_IdfPlainWrite(benchmark::State& state) {
    BenchRun b(side_of(state));
    const auto bytes = static_cast<std::size_t>(std::filesystem::file_size(b.write_filled("idf")));
    std::vector<char> data(bytes, 'x');
    for (auto _ : state) {
        std::FILE* fp = std::fopen(b.file(".floor").c_str(), "wb");
        for (std::size_t at = 0; at < bytes; at += kPiece) std::fwrite(data.data() + at, 1, std::min(kPiece, bytes - at), fp);
        std::fclose(fp);
    }
    set_cells(state, b.side);
}

void BM_IdfRead(benchmark::State& state) { layer_reads(state, "idf"); }

void BM_IdfPlainRead(benchmark::State& state) {
    BenchRun b(side_of(state));
    const std::string name = b.write_filled("idf");
    std::vector<char> bytes(static_cast<std::size_t>(std::filesystem::file_size(name)));
    auto read_all = [&] {
        std::FILE* fp = std::fopen(name.c_str(), "rb");
        if (std::fread(bytes.data(), 1, bytes.size(), fp) != bytes.size()) state.SkipWithError("short read");
        benchmark::DoNotOptimize(bytes.data());
        std::fclose(fp);
    };
    // Read once before timing, as BM_IdfRead does: the first read of a file
    // just written costs many times a later one (100 ms against 6 ms at
    // 4000 x 4000), which would otherwise count against the floor alone.
    read_all();
    for (auto _ : state) read_all();
    set_cells(state, b.side);
}

// A print time: many layers of one grid, each to a file of its own, written
// one after another as write_layer writes each (the rows of a file in bands
// on the team) or all at once as write_layers writes them.
struct PrintTimeRun : BenchRun {
    PrintTimeRun(int side, int count) : BenchRun(side) {
        frame->state.output_format = GridFormat::esri_ascii;
        grid.layers.resize(static_cast<std::size_t>(count));
        for (int s = 0; s < count; ++s) {
            Layer& layer = grid.layers[static_cast<std::size_t>(s)];
            create_layer(layer, "bench", "m", std::nullopt, (dir / ("grid" + std::to_string(s) + ".asc")).string(), true,
                         grid);
            for (std::size_t k = 0; k < layer.Values.size(); ++k) {
                layer.Values[k] = static_cast<double>((k + static_cast<std::size_t>(s) * 37) % 1000) * 0.25 - 100.0;
            }
        }
        for (int s = 1; s <= count; ++s) writes.push_back(layer_write(grid, s, "f12.3"));
    }
    void write_in_turn() {
        for (std::size_t s = 1; s <= grid.layers.size(); ++s) write_layer(*frame, grids, static_cast<int>(s), "f12.3", grid);
    }
    void write_at_once() {
        write_layers(*frame, grids, writes);
    }
    std::vector<LayerWrite> writes;
};

int grids_of(const benchmark::State& state) { return static_cast<int>(state.range(1)); }

void set_print_cells(benchmark::State& state, int side, int grids) {
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(side) * side * grids);
}

void BM_PrintTimeInTurn(benchmark::State& state) {
    PrintTimeRun b(side_of(state), grids_of(state));
    for (auto _ : state) b.write_in_turn();
    set_print_cells(state, b.side, grids_of(state));
}

void BM_PrintTimeAtOnce(benchmark::State& state) {
    PrintTimeRun b(side_of(state), grids_of(state));
    for (auto _ : state) b.write_at_once();
    set_print_cells(state, b.side, grids_of(state));
}

// Every core the process may run on, as the single grid's floor: the bands
// of rows of every grid of the print time shared out over the threads, each
// formatted with std::to_chars into the thread's buffer and written at its
// place in its file; the same bytes as the writer's.
void BM_PrintTimeToCharsFloorAllCores(benchmark::State& state) {
    PrintTimeRun b(side_of(state), grids_of(state));
    b.write_at_once();
    const std::string header = header_of(b.grid.layers[0].FileName);
    const int band_rows = floor_band_rows(b.side);
    const int bands = (b.side + band_rows - 1) / band_rows;
    const int grids = grids_of(state);
    floor_bench::FloorTeam team(floor_bench::allowed_cpus());
    std::vector<std::string> buffers(static_cast<std::size_t>(team.threads()));
    for (std::string& buffer : buffers) buffer.reserve(static_cast<std::size_t>(band_rows) * floor_row_bytes(b.side) + 4096);
    auto floor_file = [&](int s) { return (b.dir / ("floor" + std::to_string(s))).string(); };
    std::vector<int> fds(static_cast<std::size_t>(grids));
    std::atomic<bool> ragged{false};
    for (auto _ : state) {
        bool failed = false;
        for (int s = 0; s < grids; ++s) {
            const int fd = ::open(floor_file(s).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            fds[static_cast<std::size_t>(s)] = fd;
            failed = failed || ::pwrite(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size());
        }
        std::atomic<bool> short_write{false};
        team.run(grids * bands, [&](int k, int t) {
            const int s = k / bands;
            write_band(fds[static_cast<std::size_t>(s)], b.grid.layers[static_cast<std::size_t>(s)].Values, b.side,
                       band_rows, k % bands, header.size(), buffers[static_cast<std::size_t>(t)], ragged, short_write);
        });
        for (const int fd : fds) failed = ::close(fd) != 0 || failed;
        if (failed || short_write) state.SkipWithError("the floor could not write its files");
    }
    if (ragged) state.SkipWithError("a row's text is not 12 columns a value: the bands' places are wrong");
    for (int s = 0; s < grids_of(state); ++s) {
        if (!same_bytes(floor_file(s), b.grid.layers[static_cast<std::size_t>(s)].FileName)) {
            state.SkipWithError("the floor's bytes differ from the writer's");
        }
    }
    state.counters["threads"] = team.threads();
    set_print_cells(state, b.side, grids_of(state));
}

// A fixed count of runs each, so that the warm runs of a long run of reads
// and writes count and not the first touches alone.
void sizes(benchmark::internal::Benchmark* bench) {
    bench->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8)->Repetitions(5);
}

BENCHMARK(BM_AsciiWrite)->Apply(sizes);
BENCHMARK(BM_AsciiToCharsFloor)->Apply(sizes);
BENCHMARK(BM_AsciiToCharsFloorAllCores)->Apply(sizes);
BENCHMARK(BM_AsciiRead)->Apply(sizes);
BENCHMARK(BM_AsciiFromCharsFloor)->Apply(sizes);
BENCHMARK(BM_IdfWrite)->Apply(sizes);
BENCHMARK(BM_IdfPlainWrite)->Apply(sizes);
BENCHMARK(BM_IdfRead)->Apply(sizes);
BENCHMARK(BM_IdfPlainRead)->Apply(sizes);

// Print times of the national run's size: a few grids, and as many as it writes.
void print_times(benchmark::internal::Benchmark* bench) {
    bench->Args({1000, 5})->Args({1000, 19})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
}

BENCHMARK(BM_PrintTimeInTurn)->Apply(print_times);
BENCHMARK(BM_PrintTimeAtOnce)->Apply(print_times);
BENCHMARK(BM_PrintTimeToCharsFloorAllCores)->Apply(print_times);

// Keeps the fastest real time of each benchmark so that the ratios can
// follow the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            const double t = run.GetAdjustedRealTime();
            if (const auto it = times.find(name); it == times.end() || t < it->second) times[name] = t;
            if (const auto it = run.counters.find("added_heap_per_layer"); it != run.counters.end()) {
                const double share = it->second.value;
                if (const auto h = heap.find(name); h == heap.end() || share > h->second) heap[name] = share;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> heap;
};

void print_ratios(const RatioReporter& r) {
    auto time_of = [&](const std::string& name) {
        const auto it = r.times.find(name);
        return it == r.times.end() ? 0.0 : it->second;
    };
    std::printf("\nratio (floor time / grid time; IDF: grid time / plain time), heap added per layer; "
                "%d cores, load average %s\n",
                floor_bench::allowed_cpus(), floor_bench::load_average().c_str());
    for (const char* side : {"1000", "4000"}) {
        auto name = [&](const char* bench) { return std::string(bench) + "/" + side; };
        auto ratio = [&](const char* a, const char* b) {
            const double tb = time_of(name(b));
            return tb > 0 ? time_of(name(a)) / tb : 0.0;
        };
        const auto heap_of = [&](const char* bench) {
            const auto it = r.heap.find(name(bench));
            return it == r.heap.end() ? 0.0 : it->second;
        };
        std::printf("%s x %s: ascii write %.2f of the one-core to_chars floor, %.2f of the all-core one (%d threads; "
                    "goal >= 0.8), ascii read %.2f of from_chars floor (goal >= 0.6)\n",
                    side, side, ratio("BM_AsciiToCharsFloor", "BM_AsciiWrite"),
                    ratio("BM_AsciiToCharsFloorAllCores", "BM_AsciiWrite"), floor_bench::allowed_cpus(),
                    ratio("BM_AsciiFromCharsFloor", "BM_AsciiRead"));
        std::printf("%s x %s: idf write %.2f x plain write, idf read %.2f x plain read (goal <= 1.5)\n", side, side,
                    ratio("BM_IdfWrite", "BM_IdfPlainWrite"), ratio("BM_IdfRead", "BM_IdfPlainRead"));
        std::printf("%s x %s: heap added by a read beyond its layer: ascii %.3f, idf %.3f of the layer (goal < 0.1)\n",
                    side, side, heap_of("BM_AsciiRead"), heap_of("BM_IdfRead"));
    }
    for (const char* grids : {"1000/5", "1000/19"}) {
        auto name = [&](const char* bench) { return std::string(bench) + "/" + grids; };
        const double at_once = time_of(name("BM_PrintTimeAtOnce"));
        if (at_once <= 0) continue;
        std::printf("print time of %s grids: at once %.2f of the time one after another, %.2f of the all-core "
                    "to_chars floor\n",
                    grids, at_once / std::max(time_of(name("BM_PrintTimeInTurn")), 1e-12),
                    time_of(name("BM_PrintTimeToCharsFloorAllCores")) / at_once);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Shuffled runs unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}
