// The grid files the set-up reads whole rather than into a layer, at 1000 x
// 1000 and 3000 x 3000 cells, in both formats as the program's writers lay
// them out:
//   zone grid   the link's zone grid (integers, zones in bands of rows, a
//               nodata cell now and then);
//   cell sets   the evaluation's crop and zone maps and the cell set made
//               of them (the yearly evaluation on);
// each beside the floors of one plain read of the files' bytes and of the
// same bytes read on every thread of the team the code reads them on. The machine
// may be shared: run it under taskset with --benchmark_repetitions and take
// the fastest run of each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crop_damage/crop_tables.hpp"
#include "crop_damage/evaluation_cell_sets.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/grid_state.hpp"
#include "grids/idf.hpp"
#include "hydro_link/cell_selection.hpp"
#include "read_bench_support.hpp"

namespace {

using namespace kelvaro;

// Zones of about 40 rows each; every 97th cell nodata.
std::int32_t zone_at(std::int64_t row, std::int64_t column, std::int64_t side) {
    if ((row * side + column) % 97 == 0) return -9999;
    return static_cast<std::int32_t>(row / 40 + 1);
}

// Crops 1 to 12 by column, every 89th cell nodata.
std::int32_t crop_at(std::int64_t row, std::int64_t column, std::int64_t side) {
    if ((row * side + column) % 89 == 0) return -9999;
    return static_cast<std::int32_t>(column % 12 + 1);
}

// A folder of this process's own: two benchmark programs at once must not
// remove each other's files.
const std::string& scratch_name() {
    static const std::string name = "kelvaro-whole-grid-bench-" + std::to_string(::getpid());
    return name;
}

std::string extension_of(const benchmark::State& state) { return state.range(1) == 0 ? ".asc" : ".idf"; }

struct Maps : read_bench::ScratchFrame {
    explicit Maps(const benchmark::State& state)
        : read_bench::ScratchFrame(scratch_name().c_str()), side(static_cast<int>(state.range(0))),
          extension(extension_of(state)) {
        // The maps as the program's own writers lay them out.
        const GridHeader h{.nrows = side, .ncols = side, .xllcorner = 0.0, .yllcorner = 0.0, .cellsize = 25.0,
                           .nodata = -9999.0};
        GridDefinition g;
        g.header = h;
        g.layers.resize(1);
        for (int r = 1; r <= side; ++r) {
            for (int c = 1; c <= side; ++c) {
                g.irow.push_back(r);
                g.icol.push_back(c);
            }
        }
        g.ncell = side * side;
        std::vector<std::int32_t> cells(g.irow.size());
        for (const auto& [name, at] : {std::pair{"zones", &zone_at}, std::pair{"crops", &crop_at}}) {
            for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = at(g.irow[i] - 1, g.icol[i] - 1, side);
            if (extension == ".asc") {
                write_ascii_grid_int4(*frame, grids, file(name), side, side, 0.0, 0.0, 25.0, -9999.0, cells, "i6");
            } else {
                create_layer(g.layers[0], name, "-", std::nullopt, file(name), true, g);
                std::copy(cells.begin(), cells.end(), g.layers[0].Values.begin());
                write_idf_layer(*frame, grids, 1, &g);
            }
        }
    }
    std::string file(const char* name) const { return (dir / (std::string(name) + extension)).string(); }
    std::size_t bytes_of(const char* name) const { return std::filesystem::file_size(file(name)); }

    int side;
    std::string extension;
    GridState grids;
};

void BM_ZoneGrid(benchmark::State& state) {
    Maps m(state);
    const std::string path = m.file("zones");
    for (auto _ : state) {
        const ZoneGrid zone = read_zone_grid(*m.frame, m.grids, path);
        benchmark::DoNotOptimize(zone.zones.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(m.side) * m.side);
}

void BM_ZoneGridFloor(benchmark::State& state) {
    Maps m(state);
    read_bench::plain_read(state, m.file("zones"), m.bytes_of("zones"));
}

void BM_ZoneGridFloorOnTeam(benchmark::State& state) {
    Maps m(state);
    read_bench::plain_read_on_team(state, {{m.file("zones"), m.bytes_of("zones")}}, m.frame->team());
}

void BM_CellSets(benchmark::State& state) {
    Maps m(state);
    const std::string control = (m.dir / "run.inp").string();
    std::ofstream(control) << "KELVAROgewassen " << m.file("crops") << "\nZonal " << m.file("zones") << "\n";
    Frame& frame = *m.frame;
    frame.state.files.control_file = control;
    frame.state.files.control_unit = open_file(frame, control, "OLD");
    frame.state.evaluation.module_a = true;
    CropTables tables;
    for (auto _ : state) {
        EvaluationCellSets sets;
        setup_evaluation_cell_sets(frame, m.grids, tables, sets);
        benchmark::DoNotOptimize(sets.evaluation_layers.irow.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(m.side) * m.side);
}

void BM_CellSetsFloor(benchmark::State& state) {
    Maps m(state);
    std::vector<unsigned char> buffer(m.bytes_of("zones") + m.bytes_of("crops"));
    for (auto _ : state) {
        std::size_t at = 0;
        for (const char* name : {"crops", "zones"}) {
            std::FILE* f = std::fopen(m.file(name).c_str(), "rb");
            at += std::fread(buffer.data() + at, 1, buffer.size() - at, f);
            std::fclose(f);
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::DoNotOptimize(at);
    }
}

void BM_CellSetsFloorOnTeam(benchmark::State& state) {
    Maps m(state);
    read_bench::plain_read_on_team(
        state, {{m.file("crops"), m.bytes_of("crops")}, {m.file("zones"), m.bytes_of("zones")}}, m.frame->team());
}

void sizes(benchmark::internal::Benchmark* b) {
    for (const int side : {1000, 3000}) {
        for (const int idf : {0, 1}) b->Args({side, idf});
    }
    b->ArgNames({"side", "idf"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ZoneGrid)->Apply(sizes);
BENCHMARK(BM_ZoneGridFloor)->Apply(sizes);
BENCHMARK(BM_ZoneGridFloorOnTeam)->Apply(sizes);
BENCHMARK(BM_CellSets)->Apply(sizes);
BENCHMARK(BM_CellSetsFloor)->Apply(sizes);
BENCHMARK(BM_CellSetsFloorOnTeam)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
