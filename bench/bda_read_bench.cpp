// One day of 1,000,000 svats x 8 variables from a generated binary result
// file into 250,000 cells, next to one plain read of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "hydro_link/bda_results.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "read_bench_support.hpp"

namespace {

using namespace kelvaro;

constexpr int kSvats = 1000000;
constexpr int kSvatsPerCell = 4;
constexpr int kVars = 8;

struct Variable {
    const char* name;
    const char* unit;
    int slot;
};
constexpr Variable kVariables[kVars] = {{"Hgw", "m+MSL", 1},  {"Tact", "m3", 22},   {"Tpot", "m3/m2", 43},
                                        {"Eic", "m3", 19},    {"Trel", "-", 44},    {"Psgw", "m3", 16},
                                        {"Pssw", "m3", 17},   {"qrun", "m3", 23}};

struct BdaBench : read_bench::ScratchFrame {
    BdaBench() : ScratchFrame("kelvaro-bda-bench") {
        path = (dir / "svat.bda").string();
        write_file();
        build_link();
        // The first read of a run opens the file and makes the plan; a day is every read after it.
        read_bda_results_for_timestep(*frame, link, kSvatDomain);
    }

    void write_file() const {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::vector<float> block(static_cast<std::size_t>(kSvats) * kVars);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i % 977) * 0.01f;
        std::fwrite(block.data(), 4, block.size(), f);
        std::fclose(f);
    }

    void build_link() {
        KeyDescription& key = link.key_description(kSvatDomain);
        key.data_file = path;
        key.nvar = kVars;
        key.nid = kSvats;
        key.complete = true;
        for (const Variable& v : kVariables) {
            key.names.push_back(v.name);
            key.units.push_back(v.unit);
            key.descriptions.push_back(v.name);
        }
        std::vector<int> ids(kSvats);
        std::vector<SvatAttributeValues> attributes(kSvats, SvatAttributeValues{625.0, 1.0, 1, 1, 0.5});
        for (int s = 0; s < kSvats; ++s) ids[static_cast<std::size_t>(s)] = s + 1;
        key.ids = ids;
        link.svat_attributes.assign(ids, attributes);
        link.svat_cell_map().assign(ids);
        for (int s = 1; s <= kSvats; ++s) link.svat_cell_map().set_cell(s, (s - 1) / kSvatsPerCell + 1);

        read_bench::two_day_svat_domain(link, kSvats / kSvatsPerCell);
        link.time_table(kSvatDomain).current_step = 1;
        GridDefinition& set = link.svat_layers;
        OutputVariableCatalogue& c = link.catalogue(kSvatDomain);
        for (int p = 1; p <= kVars; ++p) {
            const Variable& v = kVariables[p - 1];
            c.selected[static_cast<std::size_t>(v.slot - 1)] = true;
            c.links[static_cast<std::size_t>(v.slot - 1)] = OutputVariableLink{1, {p}, {v.slot}, true};
            const char* unit = aggregation_kind(kSvatDomain, v.slot) == kSummed ? "m3.d-1" : v.unit;
            create_layer(set.layers[static_cast<std::size_t>(v.slot - 1)], v.name, unit, std::nullopt, v.name, false, set);
        }
        create_layer(set.layers[kSlotAreaAr - 1], "area", "m2", std::nullopt, "area", false, set);
        for (double& a : set.layers[kSlotAreaAr - 1].Values) a = 625.0 * kSvatsPerCell;
    }

    std::string path;
    HydroLinkState link;
};

BdaBench& bench() {
    static BdaBench b;
    return b;
}

// Argument: the most threads a read is shared out over (0: all the CPUs the run may use).
void BM_ReadOneDayIntoCells(benchmark::State& state) {
    BdaBench& b = bench();
    BdaReaderState& reader = b.link.bda_readers[kSvatDomain - 1];
    if (reader.max_threads != state.range(0)) {
        reader.max_threads = static_cast<int>(state.range(0));
        reader.planned = false;
        b.link.time_table(kSvatDomain).current_step = 1;
        read_bda_results_for_timestep(*b.frame, b.link, kSvatDomain);
    }
    state.counters["parts"] = static_cast<double>(reader.parts.size());
    for (auto _ : state) {
        b.link.time_table(kSvatDomain).current_step = 1;
        read_bda_results_for_timestep(*b.frame, b.link, kSvatDomain);
        benchmark::DoNotOptimize(b.link.svat_layers.layers[0].Values.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSvats) * kVars * 4);
}

// The floor: the same bytes in one plain read.
void BM_PlainReadOfTheSameBytes(benchmark::State& state) {
    read_bench::plain_read(state, bench().path, static_cast<std::size_t>(kSvats) * kVars * 4);
}

// The floor of the read on all cores: the same bytes on the same team.
void BM_PlainReadOfTheSameBytesOnTheTeam(benchmark::State& state) {
    read_bench::plain_read_on_team(state, bench().path, static_cast<std::size_t>(kSvats) * kVars * 4, bench().frame->team());
}

BENCHMARK(BM_PlainReadOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadOfTheSameBytesOnTheTeam)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOneDayIntoCells)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
