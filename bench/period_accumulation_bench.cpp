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
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_results/period_accumulation.hpp"

namespace {

using namespace kelvaro;

constexpr int kCells = 1000000;
constexpr int kAreas = 10000;
constexpr int kSlots[] = {1, 16, 17, 19, 22, 43, 44, 74};

enum class AreaShape { scattered, national_districts, districts_in_rows };

// The district of the cell in row r and column c of the national run's
// 1000 x 1000 grid: one of 40 bands of columns from west to east, its
// borders shifted by up to 0.6 of a column from row to row.
int national_district(int r, int c) {
    constexpr int kDistricts = 40;
    constexpr int kColumns = 1000;
    const double wobble = 0.6 * std::sin(r * 0.35 + 2.0);
    return std::clamp(static_cast<int>((c + 0.5 + wobble) * kDistricts / kColumns), 0, kDistricts - 1);
}

HydroLinkState make_link(AreaShape shape) {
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
        areas.areas.resize(40);
        for (int k = 1; k <= kCells; ++k) {
            const int r = (k - 1) / 1000;
            const int c = (k - 1) % 1000;
            const int district = shape == AreaShape::national_districts ? national_district(r, c) : national_district(c, r);
            areas.areas[static_cast<std::size_t>(district)].members.push_back(k);
        }
    }
    const std::size_t area_count = areas.areas.size();
    // Each cell's area, as the run's set-up lists it beside the members.
    areas.area_of_cell.assign(kCells, 0);
    for (std::size_t a = 0; a < area_count; ++a) {
        for (int k : areas.areas[a].members) areas.area_of_cell[static_cast<std::size_t>(k - 1)] = static_cast<int>(a) + 1;
    }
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
    work.team = &team;
    for (auto _ : state) {
        accumulate_period_layers(link, kSvatDomain, 2, &work);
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
