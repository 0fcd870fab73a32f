// The daily damage kernel alone over a million crop cells and a year of days,
// against two floors measured in the same run: one pass that gathers one slot
// through the crop-cell map and adds to one record, the least a day over these
// cells can cost, and one that moves all the bytes the kernel moves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "crop_damage/crop_tables.hpp"
#include "crop_damage/daily_damage.hpp"
#include "crop_damage/damage_state.hpp"
#include "frame/calendar.hpp"
#include "frame/worker_team.hpp"
#include "hydro_link/output_catalogue.hpp"
#include "hydro_results/period_accumulation.hpp"
#include "period_layout_support.hpp"

namespace kelvaro {
namespace {

constexpr int kCells = 1'000'000;
// Few enough cells that a day's inputs and records stay in the core's caches.
constexpr int kCachedCells = 10'000;
constexpr int kDays = 365;

struct Generated {
    GridDefinition svat;
    DamageState damage;
    CropTables tables;
    std::vector<int> decade_of_day;

    explicit Generated(int cells = kCells) {
        std::mt19937_64 rng(20261214);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        svat.ncell = cells;
        svat.header.nodata = -9999.0;
        svat.layers.assign(kSvatSlotCount, Layer{});
        const std::pair<int, const char*> slots[] = {
            {kSlotHgw, "m+MSL"}, {kSlotPsgw, "m3"},   {kSlotPssw, "m3"},   {kSlotEic, "m3"},
            {kSlotTact, "m3"},   {kSlotTpot, "m3"},   {kSlotTrel, "-"},    {kSlotSalt, "kg.m-3"},
            {kSlotAreaAr, "m3"}, {kSlotAreaGl, "m3"}, {kSlotAreaLu, "m3"}, {kSlotAreaDprz, "m3"}};
        for (const auto& [s, unit] : slots) create_layer(layer_in_slot(svat, s), "", unit, std::nullopt, "", false, svat);
        const int landuse[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 21};
        const auto v = [&](int slot) -> std::vector<double>& { return layer_in_slot(svat, slot).Values; };
        for (std::size_t k = 0; k < static_cast<std::size_t>(cells); ++k) {
            v(kSlotAreaLu)[k] = landuse[k % 10];
            v(kSlotAreaAr)[k] = 625.0;
            v(kSlotAreaGl)[k] = 1.0;
            v(kSlotAreaDprz)[k] = 0.3 + 0.4 * unit(rng);
            v(kSlotHgw)[k] = 1.2 - 2.0 * unit(rng);  // a tenth above the soil surface
            v(kSlotTrel)[k] = 0.3 + 0.8 * unit(rng);
            v(kSlotTpot)[k] = -2.5 * unit(rng);
            v(kSlotEic)[k] = -0.3 * unit(rng);
            v(kSlotTact)[k] = v(kSlotTpot)[k] * v(kSlotTrel)[k];
            v(kSlotPsgw)[k] = unit(rng) < 0.2 ? 1.0 : 0.0;
            v(kSlotPssw)[k] = unit(rng) < 0.2 ? 1.0 : 0.0;
            v(kSlotSalt)[k] = 5.0 * unit(rng);
        }
        GridDefinition& set = damage.damage_layers;
        set.ncell = cells;
        set.layers.assign(kDamageRecordCount, Layer{});
        for (int r = 1; r <= 12; ++r) create_layer(layer_in_slot(set, r), "", "", std::nullopt, "", true, set);
        for (double& s : layer_in_slot(set, damage_record::survival_state).Values) s = 1.0;
        damage.crop_cell_map.resize(static_cast<std::size_t>(cells));
        for (int k = 0; k < cells; ++k) damage.crop_cell_map[static_cast<std::size_t>(k)] = k + 1;

        for (int c : landuse) tables.set_landuse_crop(c, c == 21 ? 10 : c == 10 ? 11 : c);
        for (int crop = 1; crop <= kModelCropCount; ++crop) {
            for (int d = 1; d <= kDecadeCount; ++d) {
                CropParameters p;
                p.drought_max_rate = 0.05;
                p.drought_upper_threshold = 0.6;
                p.drought_rate_at_lower = 0.7;
                p.drought_lower_threshold = 0.0;
                p.waterlogging_rate = 0.1;
                p.waterlogging_upper_threshold = 0.5;
                p.waterlogging_lower_threshold = 0.2;
                p.inundation_slope = 0.25;
                p.inundation_threshold = 2.0;
                p.salinity_threshold = 1200.0;
                p.salinity_slope = 0.0002;
                tables.set_crop_parameters(crop, d, p);
                // Crops on the land from April to the end of September.
                tables.set_remaining_crop(crop, d, d >= 10 && d <= 27 ? 1.0 : 0.0);
            }
        }
        tables.compute_update_flags();
        // As the run's set-up does: the land use stays.
        note_crops_of_cells(damage, tables, svat);
        for (int day = 1; day <= kDays; ++day) {
            decade_of_day.push_back(static_cast<int>(make_date_record(2021.0, day).decade));
        }
    }
};

Generated& generated() {
    static Generated g;
    return g;
}

const DamageKinds kAllKinds{true, true, true, true, true};

void report(benchmark::State& state, std::int64_t cell_days) {
    state.counters["cell_days"] = static_cast<double>(cell_days);
    state.counters["s_per_cell_day"] =
        benchmark::Counter(static_cast<double>(cell_days), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The records as at the start of a year, before each benchmark: the floors
// add into them, and the survival must not sink towards subnormal numbers
// over many runs.
void reset_records(Generated& g) {
    for (int r = 1; r <= 12; ++r) {
        std::vector<double>& v = layer_in_slot(g.damage.damage_layers, r).Values;
        std::fill(v.begin(), v.end(), r == damage_record::survival_state || r == damage_record::survival ? 1.0 : 0.0);
    }
}

// A team sized as a run sizes its own.
WorkerTeam& days_team() {
    static WorkerTeam team(usable_threads());
    return team;
}

// The day shared over max_threads = the benchmark's argument (0: all the
// CPUs the process may use), on days_team().
void share_days(Generated& g, benchmark::State& state) {
    WorkerTeam& team = days_team();
    WorkSharing sharing = SharingPolicy{}.crop_cells;
    sharing.max_threads = static_cast<int>(state.range(0));
    plan_damage_parts(g.damage, team, sharing);
    state.counters["threads"] = static_cast<double>(g.damage.threads);
}

// The kernel over the million cells on days of the decades `days` lists,
// shared as share_days shares it.
void kernel_days(benchmark::State& state, const std::vector<int>& days) {
    Generated& g = generated();
    reset_records(g);
    share_days(g, state);
    std::int64_t cell_days = 0;
    for (auto _ : state) {
        for (int d : days) {
            compute_crop_damage_of_day(g.tables, d, kAllKinds, g.damage, g.svat, &days_team());
            cell_days += kCells;
        }
        benchmark::DoNotOptimize(g.damage.damage_layers.layers.data());
    }
    report(state, cell_days);
}

// A year as the day loop runs it: the kernel only on days of flagged decades.
void BM_KernelYear(benchmark::State& state) {
    const Generated& g = generated();
    std::vector<int> flagged;
    for (int d : g.decade_of_day) {
        if (g.tables.update_flag(d)) flagged.push_back(d);
    }
    kernel_days(state, flagged);
}

// Every day a growing day: 365 days in which every cell carries its crop.
void BM_KernelEveryDayGrowing(benchmark::State& state) { kernel_days(state, std::vector<int>(kDays, 19)); }

// The kernel's arithmetic alone: the days of BM_KernelEveryDayGrowing over
// cells that stay in the caches, so that next to BM_FloorTraffic it shows
// what the arithmetic and what the memory traffic cost one core.
void BM_KernelInCache(benchmark::State& state) {
    static Generated g(kCachedCells);
    std::int64_t cell_days = 0;
    for (auto _ : state) {
        for (int day = 0; day < 100 * kDays; ++day) {
            compute_crop_damage_of_day(g.tables, 19, kAllKinds, g.damage, g.svat);
            cell_days += kCachedCells;
            if (day % kDays == 0) reset_records(g);
        }
        benchmark::DoNotOptimize(g.damage.damage_layers.layers.data());
    }
    report(state, cell_days);
}

// The floor: per cell one gather of the land use and one add into a record.
void BM_Floor(benchmark::State& state) {
    Generated& g = generated();
    std::int64_t cell_days = 0;
    const double* landuse = layer_in_slot(g.svat, kSlotAreaLu).Values.data();
    const double* tpot = layer_in_slot(g.svat, kSlotTpot).Values.data();
    double* sum = layer_in_slot(g.damage.damage_layers, damage_record::potential_transpiration).Values.data();
    const int* map = g.damage.crop_cell_map.data();
    for (auto _ : state) {
        for (int day = 0; day < kDays; ++day) {
            for (int j = 0; j < kCells; ++j) {
                const std::size_t k = static_cast<std::size_t>(map[j] - 1);
                if (landuse[k] > 0.0) sum[j] += tpot[k];
            }
            benchmark::ClobberMemory();
            cell_days += kCells;
        }
    }
    report(state, cell_days);
}

// The floor of the memory traffic: the same bytes the kernel moves, read and
// added without any arithmetic in between. Every slot the kernel reads is
// gathered through the crop-cell map, and every record the kernel updates is
// read and written back, so the kernel's figure over this one is what its
// arithmetic costs beyond the memory it must move anyway. Shared over the
// threads and parts the kernel's day is shared over.
void BM_FloorTraffic(benchmark::State& state) {
    Generated& g = generated();
    share_days(g, state);
    std::int64_t cell_days = 0;
    constexpr int kStreams = 12;
    const int inputs[kStreams] = {kSlotHgw,  kSlotPsgw,   kSlotPssw,   kSlotEic,    kSlotTact,   kSlotTpot,
                                  kSlotTrel, kSlotSalt,   kSlotAreaAr, kSlotAreaGl, kSlotAreaLu, kSlotAreaDprz};
    const double* in[kStreams];
    double* out[kStreams];
    for (int i = 0; i < kStreams; ++i) {
        in[i] = layer_in_slot(g.svat, inputs[i]).Values.data();
        out[i] = layer_in_slot(g.damage.damage_layers, i + 1).Values.data();
    }
    const int* map = g.damage.crop_cell_map.data();
    const int parts = std::max<int>(1, static_cast<int>(g.damage.part_warnings.size()));
    auto part = [&](int p) {
        const int end = static_cast<int>(static_cast<long long>(kCells) * (p + 1) / parts);
        for (int j = static_cast<int>(static_cast<long long>(kCells) * p / parts); j < end; ++j) {
            const std::size_t k = static_cast<std::size_t>(map[j] - 1);
            for (int i = 0; i < kStreams; ++i) out[i][j] += in[i][k];
        }
    };
    for (auto _ : state) {
        for (int day = 0; day < kDays; ++day) {
            for_each_part(&days_team(), g.damage.threads, parts, part);
            benchmark::ClobberMemory();
            cell_days += kCells;
        }
    }
    report(state, cell_days);
}

// A growing day of the kernel together with the period sums of the national
// run's 40 districts over its million cells, as the day loop has them: the
// sums' parts beside the kernel's in one round of the team (argument 1), or
// the sums in a round of their own before the kernel's (argument 0).
void BM_KernelWithPeriodSums(benchmark::State& state) {
    Generated& g = generated();
    reset_records(g);
    static WorkerTeam team(usable_threads());
    plan_damage_parts(g.damage, team, SharingPolicy{}.crop_cells);
    HydroLinkState link = period_layout::make_link(period_layout::AreaShape::national_districts);
    PeriodAccumulationWork work;
    const WorkSharing sums_sharing = SharingPolicy{}.period_cells;
    const bool one_round = state.range(0) == 1;
    constexpr int kDaysPerRun = 30;
    std::int64_t cell_days = 0;
    for (auto _ : state) {
        for (int day = 0; day < kDaysPerRun; ++day) {
            if (one_round) {
                const PeriodUpdate sums(link, kSvatDomain, work, team, sums_sharing);
                DamageDay damage(g.tables, 19, kAllKinds, g.damage, g.svat);
                run_in_one_round(&team, sums, damage);
                damage.join_warnings();
            } else {
                accumulate_period_layers(link, kSvatDomain, 2, work, team, sums_sharing);
                compute_crop_damage_of_day(g.tables, 19, kAllKinds, g.damage, g.svat, &team);
            }
            cell_days += kCells;
        }
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = static_cast<double>(g.damage.threads);
    report(state, cell_days);
}

// Argument: max_threads, 1 for one thread and 0 for all the CPUs the process may use.
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FloorTraffic)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_KernelYear)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_KernelEveryDayGrowing)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_KernelInCache)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KernelWithPeriodSums)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
}  // namespace kelvaro

BENCHMARK_MAIN();
