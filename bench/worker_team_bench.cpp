// The cost of a round of the run's team itself: rounds of parts that do
// nothing, one after another with a stretch of serial work on the calling
// thread between them (the benchmark's argument, in microseconds), as the
// reads of a run's grids and the days of a run follow each other. Beside
// the wall time per round, the CPU time of the whole process per round:
// what helpers that watch for the next round burn while the caller works
// alone.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

#include "frame/worker_team.hpp"

namespace {

using kelvaro::WorkerTeam;

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Serial work of about `us` microseconds on this thread.
void work_alone(long us) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    while (std::chrono::steady_clock::now() < until) {
    }
}

void BM_EmptyRounds(benchmark::State& state) {
    static WorkerTeam team(kelvaro::usable_threads());
    const long gap = static_cast<long>(state.range(0));
    const int threads = team.threads();
    const double cpu_before = process_cpu_seconds();
    for (auto _ : state) {
        work_alone(gap);
        kelvaro::for_each_part(&team, static_cast<std::size_t>(threads), 2 * threads,
                               [](int k) { benchmark::DoNotOptimize(k); });
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["threads"] = threads;
    state.counters["process_cpu_us_per_round"] = 1e6 * (process_cpu_seconds() - cpu_before) / rounds;
}

BENCHMARK(BM_EmptyRounds)->Arg(0)->Arg(20)->Arg(200)->Arg(2000)->UseRealTime()->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5);

}  // namespace
BENCHMARK_MAIN();
