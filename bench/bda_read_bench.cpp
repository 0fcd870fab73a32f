// One day of a generated binary result file read into its cells, next to one
// plain read of the same bytes. Two layouts: 1,000,000 svats x 8 variables
// in 250,000 cells of four svats each, and the national run's: 1,000,000
// cells of one svat or, one cell in ten at random, two, whose ten slots take
// every variable, two of them the sum of two variables.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hydro_link/bda_results.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "read_bench_support.hpp"

namespace {

using namespace kelvaro;

// Each layout's table holds eight variables, and the file holds eight 4-byte floats for every
// svat, so bytes() comes to svats() * 8 * 4.
constexpr int kVars = 8;

// The name is also used as the key's description and as the name of the layer that the variable
// fills.
struct Variable {
    const char* name;
    const char* unit;
};

// slot is a 1-based position in the svat catalogue, and sources lists the variables feeding it.
// The first source gives the layer its name and unit, and the national run's slots 72 and 73 take
// two sources each.
struct Slot {
    int slot;
    std::vector<int> sources;  // 1-based variable positions
};

// cell_of_svat and svat_area run in parallel with one entry per svat, so the svat count is the
// size of cell_of_svat.
struct Layout {
    const char* folder;
    Variable variables[kVars];
    std::vector<Slot> slots;
    int cells = 0;
    double cell_area = 0.0;
    std::vector<int> cell_of_svat;  // 1-based, in key order
    std::vector<double> svat_area;
};

// Svat s goes to cell s / 4 + 1, so svats 0 to 3 fill cell 1 and svats 4 to 7 fill cell 2. Each
// svat covers 625 m2, and four of them make up the 2500 m2 cell.
Layout four_svats_per_cell() {
    Layout l{"kelvaro-bda-bench",
             {{"Hgw", "m+MSL"}, {"Tact", "m3"}, {"Tpot", "m3/m2"}, {"Eic", "m3"}, {"Trel", "-"}, {"Psgw", "m3"},
              {"Pssw", "m3"}, {"qrun", "m3"}},
             {{1, {1}}, {22, {2}}, {43, {3}}, {19, {4}}, {44, {5}}, {16, {6}}, {17, {7}}, {23, {8}}},
             0, 0.0, {}, {}};
    constexpr int kSvats = 1000000;
    l.cells = kSvats / 4;
    l.cell_area = 4 * 625.0;
    for (int s = 0; s < kSvats; ++s) {
        l.cell_of_svat.push_back(s / 4 + 1);
        l.svat_area.push_back(625.0);
    }
    return l;
}

// The number of svats is known only after the loop: each cell gets one svat, and a cell drawn as
// two gets a second one, for about 1,100,000 svats in all.
Layout national_run() {
    Layout l{"kelvaro-bda-bench-national",
             {{"Hgw", "m+MSL"}, {"Pm", "m3"}, {"Psgw", "m3"}, {"Pssw", "m3"}, {"Eic", "m3"}, {"Tact", "m3"},
              {"Tpot", "m3"}, {"Trel", "-"}},
             {{1, {1}}, {15, {2}}, {16, {3}}, {17, {4}}, {19, {5}}, {22, {6}}, {43, {7}}, {44, {8}}, {72, {5, 6}},
              {73, {5, 7}}},
             0, 0.0, {}, {}};
    l.cells = 1000000;
    l.cell_area = 625.0;
    // The xorshift state starts from a fixed nonzero seed, so every run draws the same cells as
    // two-svat cells. A zero state would stay zero for good.
    std::uint64_t x = 0x9e3779b97f4a7c15u;
    for (int c = 1; c <= l.cells; ++c) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const bool two = x % 10 == 0;
        l.cell_of_svat.push_back(c);
        // A two-svat cell's area is split 0.7 / 0.3 (437.5 m2 and 187.5 m2), so its svats still
        // add up to the cell's 625 m2.
        l.svat_area.push_back(two ? 0.7 * l.cell_area : l.cell_area);
        if (!two) continue;
        l.cell_of_svat.push_back(c);
        l.svat_area.push_back(0.3 * l.cell_area);
    }
    return l;
}

struct BdaBench : read_bench::ScratchFrame {
    // The base is built from layout.folder before l moves the layout in, because bases are
    // initialised before members. The body then writes the file, builds the link and does the
    // first read, in that order.
    explicit BdaBench(Layout layout) : ScratchFrame(layout.folder), l(std::move(layout)) {
        path = (dir / "svat.bda").string();
        write_file();
        build_link();
        // The first read of a run opens the file and makes the plan; a day is every read after it.
        read_bda_results_for_timestep(*frame, link, kSvatDomain);
    }

    int svats() const { return static_cast<int>(l.cell_of_svat.size()); }
    std::size_t bytes() const { return static_cast<std::size_t>(svats()) * kVars * 4; }

    // Writes svats() * kVars floats in one block, holding the values 0.00 to 9.76 over and over (i
    // % 977 times 0.01).
    void write_file() const {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::vector<float> block(static_cast<std::size_t>(svats()) * kVars);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i % 977) * 0.01f;
        std::fwrite(block.data(), 4, block.size(), f);
        std::fclose(f);
    }

    // Describes the file's key, gives svats the ids 1 to n along with their areas and cells, and
    // then links each slot of the layout to its source variables.
    void build_link() {
        KeyDescription& key = link.key_description(kSvatDomain);
        key.data_file = path;
        key.nvar = kVars;
        key.nid = svats();
        key.complete = true;
        for (const Variable& v : l.variables) {
            key.names.push_back(v.name);
            key.units.push_back(v.unit);
            key.descriptions.push_back(v.name);
        }
        std::vector<int> ids(static_cast<std::size_t>(svats()));
        std::vector<SvatAttributeValues> attributes;
        for (int s = 0; s < svats(); ++s) {
            ids[static_cast<std::size_t>(s)] = s + 1;
            attributes.push_back(SvatAttributeValues{l.svat_area[static_cast<std::size_t>(s)], 1.0, 1, 1, 0.5});
        }
        key.ids = ids;
        link.svat_attributes.assign(ids, attributes);
        link.svat_cell_map().assign(ids);
        // set_cell takes the 1-based svat id, which is why cell_of_svat is read at s - 1.
        for (int s = 1; s <= svats(); ++s) {
            link.svat_cell_map().set_cell(s, l.cell_of_svat[static_cast<std::size_t>(s - 1)]);
        }

        read_bench::two_day_svat_domain(link, l.cells);
        link.time_table(kSvatDomain).current_step = 1;
        GridDefinition& set = link.svat_layers;
        OutputVariableCatalogue& c = link.catalogue(kSvatDomain);
        for (const Slot& s : l.slots) {
            // sources is 1-based, hence the - 1.
            const Variable& v = l.variables[s.sources.front() - 1];
            const std::size_t i = static_cast<std::size_t>(s.slot - 1);
            c.selected[i] = true;
            c.links[i] = OutputVariableLink{static_cast<int>(s.sources.size()), s.sources, {s.slot}, true};
            // A slot that the catalogue aggregates by summing holds a daily volume, so it gets
            // m3.d-1 in place of the variable's own unit.
            const char* unit = aggregation_kind(kSvatDomain, s.slot) == kSummed ? "m3.d-1" : v.unit;
            create_layer(set.layers[i], v.name, unit, std::nullopt, v.name, false, set);
        }
        // The area slot holds each cell's area, set to the layout's cell area.
        create_layer(set.layers[kSlotAreaAr - 1], "area", "m2", std::nullopt, "area", false, set);
        for (double& a : set.layers[kSlotAreaAr - 1].Values) a = l.cell_area;
    }

    Layout l;
    std::string path;
    HydroLinkState link;
};

// A static local, so the file is written and the link is built only once, on first use, and then
// shared by every benchmark of that layout.
BdaBench& four_per_cell() {
    static BdaBench b(four_svats_per_cell());
    return b;
}

BdaBench& national() {
    static BdaBench b(national_run());
    return b;
}

// Argument: the most threads a read is shared out over (0: all the CPUs the run may use).
void read_one_day(benchmark::State& state, BdaBench& b) {
    BdaReaderState& reader = b.link.bda_readers[kSvatDomain - 1];
    int& max_threads = b.frame->sharing.result_units.max_threads;
    // When the thread argument changes, clearing planned makes the next read plan its parts again
    // for the new max_threads. That read happens here, untimed, so the loop times only planned
    // reads.
    if (max_threads != state.range(0)) {
        max_threads = static_cast<int>(state.range(0));
        reader.planned = false;
        b.link.time_table(kSvatDomain).current_step = 1;
        read_bda_results_for_timestep(*b.frame, b.link, kSvatDomain);
    }
    state.counters["parts"] = static_cast<double>(reader.parts.size());
    for (auto _ : state) {
        // The step goes back to 1 before every read, so each iteration reads the same day.
        b.link.time_table(kSvatDomain).current_step = 1;
        read_bda_results_for_timestep(*b.frame, b.link, kSvatDomain);
        benchmark::DoNotOptimize(b.link.svat_layers.layers[0].Values.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.bytes()));
}

void BM_ReadOneDayIntoCells(benchmark::State& state) { read_one_day(state, four_per_cell()); }
void BM_ReadOneDayIntoTheNationalRunsCells(benchmark::State& state) { read_one_day(state, national()); }

// The floor: the same bytes in one plain read.
void BM_PlainReadOfTheSameBytes(benchmark::State& state) {
    read_bench::plain_read(state, four_per_cell().path, four_per_cell().bytes());
}

// The floor of the read on all cores: the same bytes on the same team.
void BM_PlainReadOfTheSameBytesOnTheTeam(benchmark::State& state) {
    read_bench::plain_read_on_team(state, {{four_per_cell().path, four_per_cell().bytes()}}, four_per_cell().frame->team());
}

void BM_PlainReadOfTheNationalRunsBytes(benchmark::State& state) {
    read_bench::plain_read(state, national().path, national().bytes());
}

void BM_PlainReadOfTheNationalRunsBytesOnTheTeam(benchmark::State& state) {
    read_bench::plain_read_on_team(state, {{national().path, national().bytes()}}, national().frame->team());
}

BENCHMARK(BM_PlainReadOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadOfTheSameBytesOnTheTeam)->Unit(benchmark::kMillisecond)->UseRealTime();
// Arg(1) reads on one thread and Arg(0) on every CPU the run may use.
BENCHMARK(BM_ReadOneDayIntoCells)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadOfTheNationalRunsBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadOfTheNationalRunsBytesOnTheTeam)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOneDayIntoTheNationalRunsCells)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
