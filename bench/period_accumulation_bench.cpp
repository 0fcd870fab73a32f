// One day's period accumulation over a million cells in 10 000 output areas
// with eight selected slots, against a floor: the same values summed in
// cell order, once per slot.
#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

#include "hydro_link/hydro_link_state.hpp"
#include "hydro_results/period_accumulation.hpp"

namespace {

using namespace kelvaro;

constexpr int kCells = 1000000;
constexpr int kAreas = 10000;
constexpr int kSlots[] = {1, 16, 17, 19, 22, 43, 44, 74};

// Output areas as a run's districts lie: bands of columns across the grid,
// each row adding a run of neighbouring cells.
enum class AreaShape { scattered, bands };

HydroLinkState make_link(AreaShape shape = AreaShape::scattered) {
    HydroLinkState link;
    link.key_description(kSvatDomain).complete = true;
    GridDefinition& set = link.svat_layers;
    set.header = {1000, 1000, 0.0, 0.0, 25.0, -9999.0};
    set.ncell = kCells;
    set.layers.resize(kSvatSlotCount);
    link.svat_period_layers.layers.resize(kSvatPeriodSlots);
    link.svat_period_layers.ncell = kCells;
    OutputAreas& areas = link.output_areas(kSvatDomain);
    if (shape == AreaShape::scattered) {
        // Areas of scattered cells.
        areas.areas.resize(kAreas);
        for (int k = 1; k <= kCells; ++k) areas.areas[static_cast<std::size_t>((static_cast<long long>(k) * 7919) % kAreas)].members.push_back(k);
    } else {
        constexpr int kBands = 40;
        areas.areas.resize(kBands);
        for (int k = 1; k <= kCells; ++k) areas.areas[static_cast<std::size_t>(((k - 1) % 1000) * kBands / 1000)].members.push_back(k);
    }
    const std::size_t area_count = areas.areas.size();
    OutputVariableCatalogue& catalogue = link.catalogue(kSvatDomain);
    catalogue.selected.assign(kSvatSlotCount, false);
    for (int s : kSlots) {
        catalogue.selected[static_cast<std::size_t>(s - 1)] = true;
        std::vector<double>& v = layer_in_slot(set, s).Values;
        v.resize(kCells);
        for (int k = 0; k < kCells; ++k) v[static_cast<std::size_t>(k)] = k % 97 == 0 ? -9999.0 : 0.001 * (k % 1000);
        layer_in_slot(link.svat_period_layers, s).Values.assign(area_count, 0.0);
    }
    return link;
}

void BM_AccumulatePeriodLayers(benchmark::State& state) {
    HydroLinkState link = make_link();
    for (auto _ : state) {
        accumulate_period_layers(link, kSvatDomain, 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCells * static_cast<long long>(std::size(kSlots)));
}
BENCHMARK(BM_AccumulatePeriodLayers)->Unit(benchmark::kMillisecond);

// Forty districts in bands of columns, as the national run has them.
void BM_AccumulatePeriodLayersBands(benchmark::State& state) {
    HydroLinkState link = make_link(AreaShape::bands);
    for (auto _ : state) {
        accumulate_period_layers(link, kSvatDomain, 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCells * static_cast<long long>(std::size(kSlots)));
}
BENCHMARK(BM_AccumulatePeriodLayersBands)->Unit(benchmark::kMillisecond);

// The same update shared over the CPUs the process may use, as a run does it.
void BM_AccumulatePeriodLayersShared(benchmark::State& state) {
    HydroLinkState link = make_link();
    WorkerTeam team(usable_threads());
    PeriodAccumulationWork work;
    work.team = &team;
    for (auto _ : state) {
        accumulate_period_layers(link, kSvatDomain, 2, &work);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = static_cast<double>(work.threads);
    state.SetItemsProcessed(state.iterations() * kCells * static_cast<long long>(std::size(kSlots)));
}
BENCHMARK(BM_AccumulatePeriodLayersShared)->Unit(benchmark::kMillisecond);

void BM_FloorSumInCellOrder(benchmark::State& state) {
    HydroLinkState link = make_link();
    for (auto _ : state) {
        double total = 0.0;
        for (int s : kSlots) {
            const std::vector<double>& v = layer_in_slot(link.svat_layers, s).Values;
            total += std::accumulate(v.begin(), v.end(), 0.0);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kCells * static_cast<long long>(std::size(kSlots)));
}
BENCHMARK(BM_FloorSumInCellOrder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
