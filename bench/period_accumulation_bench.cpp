// One day's period accumulation over a million cells with eight selected
// slots, in three layouts of the output areas: 10 000 areas of scattered
// cells; the national run's 40 districts, bands of columns whose borders
// meander from row to row, each district's members in cell order; and the
// same bands turned to run from north to south, whose districts follow each
// other in cell order. Against a floor: the same values summed in cell order,
// once per slot, on one core and on every core the process may run on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

#include "floor_support.hpp"
#include "period_layout_support.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_results/period_accumulation.hpp"

namespace {

using namespace kelvaro;
using namespace kelvaro::period_layout;

// Wall time: the shared update and its floor spend their time on other threads.
void timing(benchmark::internal::Benchmark* bench) { bench->Unit(benchmark::kMillisecond)->UseRealTime(); }

void set_items(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kCells * static_cast<long long>(std::size(kSlots)));
}

void BM_AccumulatePeriodLayers(benchmark::State& state, AreaShape shape) {
    HydroLinkState link = make_link(shape);
    for (auto _ : state) {
        accumulate_period_layers(link, kSvatDomain, 2);
        benchmark::ClobberMemory();
    }
    set_items(state);
}
BENCHMARK_CAPTURE(BM_AccumulatePeriodLayers, scattered, AreaShape::scattered)->Apply(timing);
BENCHMARK_CAPTURE(BM_AccumulatePeriodLayers, national_districts, AreaShape::national_districts)
    ->Apply(timing);
BENCHMARK_CAPTURE(BM_AccumulatePeriodLayers, districts_in_rows, AreaShape::districts_in_rows)->Apply(timing);

// The same update shared over the CPUs the process may use, as a run does
// it (argument 0), or on a team of that many threads.
void BM_AccumulatePeriodLayersShared(benchmark::State& state, AreaShape shape) {
    HydroLinkState link = make_link(shape);
    WorkerTeam team(state.range(0) > 0 ? static_cast<int>(state.range(0)) : usable_threads());
    PeriodAccumulationWork work;
    const WorkSharing sharing = SharingPolicy{}.period_cells;
    for (auto _ : state) {
        accumulate_period_layers(link, kSvatDomain, 2, work, team, sharing);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = static_cast<double>(std::max(work.threads, work.stream_threads));
    set_items(state);
}
BENCHMARK_CAPTURE(BM_AccumulatePeriodLayersShared, scattered, AreaShape::scattered)->Arg(0)->Apply(timing);
BENCHMARK_CAPTURE(BM_AccumulatePeriodLayersShared, national_districts, AreaShape::national_districts)
    ->Arg(0)
    ->Arg(1)
    ->Apply(timing);
BENCHMARK_CAPTURE(BM_AccumulatePeriodLayersShared, districts_in_rows, AreaShape::districts_in_rows)
    ->Arg(0)
    ->Arg(1)
    ->Apply(timing);

// The floor reads what the update reads, whatever the areas' layout.
void BM_FloorSumInCellOrder(benchmark::State& state) {
    HydroLinkState link = make_link(AreaShape::scattered);
    for (auto _ : state) {
        double total = 0.0;
        for (int s : kSlots) {
            const std::vector<double>& v = layer_in_slot(link.svat_layers, s).Values;
            total += std::accumulate(v.begin(), v.end(), 0.0);
        }
        benchmark::DoNotOptimize(total);
    }
    set_items(state);
}
BENCHMARK(BM_FloorSumInCellOrder)->Apply(timing);

// The floor of the shared update: each core sums its own stretch of cells.
void BM_FloorSumInCellOrderAllCores(benchmark::State& state) {
    HydroLinkState link = make_link(AreaShape::scattered);
    floor_bench::FloorTeam team(floor_bench::allowed_cpus());
    const int parts = team.threads() * 4;
    std::vector<double> totals(static_cast<std::size_t>(parts));
    const std::function<void(int, int)> sum_part = [&](int k, int) {
        const std::size_t first = static_cast<std::size_t>(kCells) * static_cast<std::size_t>(k) / parts;
        const std::size_t end = static_cast<std::size_t>(kCells) * static_cast<std::size_t>(k + 1) / parts;
        double total = 0.0;
        for (int s : kSlots) {
            const double* v = layer_in_slot(link.svat_layers, s).Values.data();
            total += std::accumulate(v + first, v + end, 0.0);
        }
        totals[static_cast<std::size_t>(k)] = total;
    };
    for (auto _ : state) {
        team.run(parts, sum_part);
        benchmark::DoNotOptimize(totals.data());
    }
    state.counters["threads"] = team.threads();
    set_items(state);
}
BENCHMARK(BM_FloorSumInCellOrderAllCores)->Apply(timing);

}  // namespace

BENCHMARK_MAIN();
