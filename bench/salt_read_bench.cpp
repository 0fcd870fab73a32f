// One block of the salt table at national scale: 1,100,000 svats (a tenth
// of the 1,000,000 cells holds two) from a generated table into the salt
// layer, next to one plain read of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/files.hpp"
#include "grids/grid_state.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/salt_table.hpp"
#include "read_bench_support.hpp"
#include "run_files.hpp"

namespace {

using namespace kelvaro;

constexpr int kCells = 1000000;
constexpr int kTwoSvatCells = 100000;
constexpr int kSvats = kCells + kTwoSvatCells;
constexpr int kBlocks = 3;

struct SaltBench : read_bench::ScratchFrame {
    SaltBench() : ScratchFrame("kelvaro-salt-bench") {
        path = (dir / "salt.csv.int").string();
        write_file();
        build_link();
    }

    // Blocks 1, 2, ... days after the first step, without a head line: the
    // reader is set up as if the run had opened the table before block 1.
    void write_file() {
        std::string text;
        for (int b = 1; b <= kBlocks; ++b) {
            for (int s = 1; s <= kSvats; ++s) {
                example::append_salt_line(text, b, s, 0.0001 * static_cast<double>((s * 7919LL + b * 104729LL) % 50000));
            }
            if (b == 1) block_bytes = text.size();
        }
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    void build_link() {
        KeyDescription& key = link.key_description(kSvatDomain);
        key.nid = kSvats;
        std::vector<int> ids(kSvats);
        for (int s = 0; s < kSvats; ++s) ids[static_cast<std::size_t>(s)] = s + 1;
        link.svat_cell_map().assign(ids);
        // Svats 1-200,000 pair up in the first 100,000 cells.
        for (int s = 1; s <= kSvats; ++s) {
            link.svat_cell_map().set_cell(s, s <= 2 * kTwoSvatCells ? (s + 1) / 2 : s - kTwoSvatCells);
        }

        read_bench::two_day_svat_domain(link, kCells);
        GridDefinition& set = link.svat_layers;
        link.catalogue(kSvatDomain).selected[kSlotSalt - 1] = true;
        create_layer(set.layers[kSlotSalt - 1], "salt", "kg.m-3", std::nullopt, "salt", false, set);
        open_table();
    }

    void open_table() {
        SaltReaderState& s = link.salt_reader;
        if (s.unit != 0) close_unit(*frame, s.unit);
        s = SaltReaderState{};
        s.opened = true;
        s.name = path;
        s.unit = open_file(*frame, path, "OLD");
        frame->sharing.salt_lines.max_threads = max_threads;
        if (read_kib != 0) s.read_bytes = read_kib << 10;
        blocks_read = 0;
    }

    std::string path;
    std::size_t block_bytes = 0;
    int blocks_read = 0;
    int max_threads = 0;
    std::size_t read_kib = 0;
    HydroLinkState link;
};

SaltBench& bench() {
    static SaltBench b;
    return b;
}

// Arguments: the most threads a block is shared out over (0: all the CPUs
// the run may use), and the size of a read in KiB (0: the reader's own).
void BM_ReadOneSaltBlock(benchmark::State& state) {
    SaltBench& b = bench();
    b.max_threads = static_cast<int>(state.range(0));
    b.read_kib = static_cast<std::size_t>(state.range(1));
    b.open_table();
    for (auto _ : state) {
        if (b.blocks_read == kBlocks) {
            state.PauseTiming();
            b.open_table();
            state.ResumeTiming();
        }
        read_salt_concentrations(*b.frame, b.link, kSvatDomain);
        ++b.blocks_read;
        benchmark::DoNotOptimize(b.link.svat_layers.layers[kSlotSalt - 1].Values.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.block_bytes));
}

// The floor: a block's bytes in one plain read.
void BM_PlainReadOfABlock(benchmark::State& state) {
    SaltBench& b = bench();
    read_bench::plain_read(state, b.path, b.block_bytes);
}

BENCHMARK(BM_PlainReadOfABlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOneSaltBlock)->Args({1, 0})->Args({0, 0})->Args({0, 256})->Args({0, 1024})->Args({0, 4096})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
