// The grid files the set-up reads whole rather than into a layer, at 1000 x
// 1000 and 3000 x 3000 cells, in both formats, one row a line as the writers
// lay them out:
//   zone grid   the link's zone grid (integers, zones in bands of rows, a
//               nodata cell now and then);
//   cell sets   the evaluation's crop and zone maps and the cell set made
//               of them (the yearly evaluation on);
// each beside the floor of one plain read of the file's bytes. The machine
// may be shared: run it under taskset with --benchmark_repetitions and take
// the fastest run of each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crop_damage/crop_tables.hpp"
#include "crop_damage/evaluation_cell_sets.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "grids/grid_state.hpp"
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

template <class CellAt>
void write_ascii(const std::string& path, int side, CellAt cell_at) {
    std::ofstream out(path, std::ios::binary);
    out << "ncols " << side << "\nnrows " << side << "\nxllcorner 0\nyllcorner 0\ncellsize 25\nNODATA_value -9999\n";
    std::string line;
    for (int r = 0; r < side; ++r) {
        line.clear();
        for (int c = 0; c < side; ++c) {
            if (c > 0) line += ' ';
            line += std::to_string(cell_at(r, c, side));
        }
        line += '\n';
        out << line;
    }
}

void put_word(std::string& bytes, std::uint32_t bits) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xff));
}
void put_real(std::string& bytes, float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    put_word(bytes, bits);
}

template <class CellAt>
void write_idf(const std::string& path, int side, CellAt cell_at) {
    std::string b;
    put_word(b, 1271);
    put_word(b, static_cast<std::uint32_t>(side));
    put_word(b, static_cast<std::uint32_t>(side));
    for (float v : {0.0f, 25.0f * side, 0.0f, 25.0f * side, 0.0f, 0.0f, -9999.0f}) put_real(b, v);
    put_word(b, 0);
    put_real(b, 25.0f);
    put_real(b, 25.0f);
    b.reserve(b.size() + 4 * static_cast<std::size_t>(side) * side);
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) put_real(b, static_cast<float>(cell_at(r, c, side)));
    }
    std::ofstream(path, std::ios::binary) << b;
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
        const bool ascii = extension == ".asc";
        for (const auto& [name, at] : {std::pair{"zones", &zone_at}, std::pair{"crops", &crop_at}}) {
            const std::string path = file(name);
            if (ascii) {
                write_ascii(path, side, at);
            } else {
                write_idf(path, side, at);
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

void sizes(benchmark::internal::Benchmark* b) {
    for (const int side : {1000, 3000}) {
        for (const int idf : {0, 1}) b->Args({side, idf});
    }
    b->ArgNames({"side", "idf"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ZoneGrid)->Apply(sizes);
BENCHMARK(BM_ZoneGridFloor)->Apply(sizes);
BENCHMARK(BM_CellSets)->Apply(sizes);
BENCHMARK(BM_CellSetsFloor)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
