// The yearly tables per district and crop over a million cells: numbering
// the districts (codes of nine digits) and crops, and building the
// sprinkling and the damage-and-yield tables. The floor is one plain pass
// that weighs the same values by the same areas.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

#include "crop_damage/evaluation_cell_sets.hpp"
#include "evaluation/aggregation.hpp"
#include "frame/control_file.hpp"
#include "frame/frame.hpp"

namespace {

using namespace kelvaro;
namespace s = evaluation_slot;

// Fills a 1000 x 1000 grid, one cell for each entry here.
constexpr int kCells = 1000000;
// The district codes are 100000000 + 7919 * n for n in 0..4999, which always gives nine digits
// (the largest is 139,586,981).
constexpr int kDistricts = 5000;

// The constructor body uses err and in through the frame; they are declared before frame, so they
// are built first.
struct BenchSet {
    BenchSet() {
        frame = std::make_unique<Frame>(std::make_unique<MemoryScreen>(), std::make_unique<FixedClock>(), err, in);
        set.header = {.nrows = 1000, .ncols = 1000, .xllcorner = 0.0, .yllcorner = 0.0, .cellsize = 25.0,
                      .nodata = -9999.0};
        set.layers.resize(kEvaluationSlotCount);
        set.ncell = kCells;
        set.irow.resize(kCells);
        set.icol.resize(kCells);
        // Only these slots get a layer; the other evaluation slots stay empty.
        for (int slot : {s::district, s::crop, s::area, s::sprinkling_type, s::sprinkling_surface_water,
                         s::sprinkling_groundwater, s::labour_cost, s::energy_cost, s::levies, s::fixed_cost,
                         s::potential_yield, s::actual_yield, s::total_damage}) {
            create_layer(set.layers[slot - 1], "bench", "-", std::nullopt, "", false, set);
        }
        // A linear congruential generator that wraps modulo 2^32. Different shifts of the same x
        // pick the district, the crop (1 to 15) and the sprinkling type (0 to 2).
        unsigned x = 12345;
        for (int k = 0; k < kCells; ++k) {
            x = x * 1103515245u + 12345u;
            const auto v = [&](int slot) -> double& { return set.layers[slot - 1].Values[k]; };
            v(s::district) = 100000000.0 + 7919.0 * static_cast<double>((x >> 8) % kDistricts);
            v(s::crop) = 1 + (x >> 4) % 15;
            v(s::area) = 625.0;
            v(s::sprinkling_type) = (x >> 2) % 3;
            v(s::sprinkling_surface_water) = 50.0;
            v(s::sprinkling_groundwater) = 30.0;
            v(s::labour_cost) = v(s::energy_cost) = v(s::levies) = v(s::fixed_cost) = 1.5;
            v(s::potential_yield) = 10000.0;
            v(s::actual_yield) = 8000.0;
            v(s::total_damage) = 0.2;
        }
        // The damage switches as the control file would give them.
        frame->damage_switches.drought = {true, true};
        frame->damage_switches.inundation = {true, false};
        frame->damage_switches.waterlogging = {true, false};
        frame->damage_switches.salinity = {true, false};
    }
    std::ostringstream err;
    std::istringstream in;
    std::unique_ptr<Frame> frame;
    GridDefinition set;
};

BenchSet& bench_set() {
    static BenchSet b;
    return b;
}

// Dividing by 10000 turns m2 into hectares, so a 625 m2 cell weighs 0.0625 times its yield of
// 8000.
void BM_FloorOnePass(benchmark::State& state) {
    BenchSet& b = bench_set();
    const auto& area = b.set.layers[s::area - 1].Values;
    const auto& value = b.set.layers[s::actual_yield - 1].Values;
    for (auto _ : state) {
        double sum = 0.0;
        for (int k = 0; k < kCells; ++k) sum += area[k] / 10000.0 * value[k];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}

void BM_NumberDistrictsAndCrops(benchmark::State& state) {
    BenchSet& b = bench_set();
    for (auto _ : state) {
        // A new index in each iteration, so every round numbers all million cells from scratch.
        DistrictCropIndex index;
        index.build(*b.frame, b.set, s::district, s::crop, kModelCropCount);
        benchmark::DoNotOptimize(index.element_count());
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}

void aggregate(benchmark::State& state, int kind) {
    BenchSet& b = bench_set();
    AggregationTables tables;
    const CropYieldConstants constants = default_crop_yield_constants();
    // The timed calls then reuse tables and the index that this call leaves in place.
    aggregate_by_district_and_crop(*b.frame, tables, b.set, constants, kind);  // the index, once
    for (auto _ : state) {
        aggregate_by_district_and_crop(*b.frame, tables, b.set, constants, kind);
        benchmark::DoNotOptimize(tables.sprinkling.elements.data());
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}

// kind 1 builds the sprinkling table and kind 2 the damage-and-yield table.
void BM_SprinklingTable(benchmark::State& state) { aggregate(state, 1); }
void BM_DamageAndYieldTable(benchmark::State& state) { aggregate(state, 2); }

BENCHMARK(BM_FloorOnePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberDistrictsAndCrops)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SprinklingTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DamageAndYieldTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
