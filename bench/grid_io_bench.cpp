// Writes and reads back a 1000 x 1000 grid layer in both output formats.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include "frame/frame.hpp"
#include "grids/grid_state.hpp"
#include "grids/read_layer.hpp"
#include "grids/write_layer.hpp"

namespace {

using namespace kelvaro;

constexpr int kSide = 1000;

struct BenchRun {
    BenchRun() {
        dir = std::filesystem::temp_directory_path() / "kelvaro-grid-bench";
        std::filesystem::create_directories(dir);
        frame = std::make_unique<Frame>(std::make_unique<MemoryScreen>(), std::make_unique<FixedClock>(), err, in);
        grid.header = {.nrows = kSide, .ncols = kSide, .xllcorner = 155000.0, .yllcorner = 463000.0,
                       .cellsize = 25.0, .nodata = -9999.0};
        grid.layers.resize(2);
        for (int r = 1; r <= kSide; ++r) {
            for (int c = 1; c <= kSide; ++c) {
                grid.irow.push_back(r);
                grid.icol.push_back(c);
            }
        }
        grid.ncell = kSide * kSide;
    }
    ~BenchRun() {
        frame.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    std::ostringstream err;
    std::istringstream in;
    std::unique_ptr<Frame> frame;
    GridState grids;
    GridDefinition grid;
};

void round_trip(benchmark::State& state, const char* format, const char* extension) {
    BenchRun b;
    b.frame->state.output_format = format;
    const std::string file = (b.dir / (std::string("layer") + extension)).string();
    create_layer(b.grid.layers[0], "bench", "m", std::nullopt, file, true, b.grid);
    for (std::size_t k = 0; k < b.grid.layers[0].Values.size(); ++k) {
        b.grid.layers[0].Values[k] = static_cast<double>(k % 1000) * 0.25 - 100.0;
    }
    for (auto _ : state) {
        write_layer(*b.frame, b.grids, 1, "f12.3", b.grid);
        read_layer(*b.frame, b.grids, b.grid.layers[1], {.Description = "back", .ReadUnit = "m", .FileName = file,
                                              .WriteOutput = false, .grid = &b.grid});
        benchmark::DoNotOptimize(b.grid.layers[1].Values.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_AsciiGridRoundTrip(benchmark::State& state) { round_trip(state, "ascii", ".asc"); }
void BM_IdfGridRoundTrip(benchmark::State& state) { round_trip(state, "idf", ".idf"); }

BENCHMARK(BM_AsciiGridRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdfGridRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
