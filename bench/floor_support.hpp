// What the benchmarks' floors share: the CPUs the process may run on, the
// machine's load, and a team of threads that stays between rounds, so that a
// floor does its work on as many cores as the code it is set against.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kelvaro::floor_bench {

// The CPUs in the process's affinity mask (at least one).
inline int allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

// The three load averages as the system gives them ("3.10 2.95 2.40").
inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// `threads` threads, the caller one of them, that share out the parts of a
// round: run(parts, part) calls part(k, t) for every k in [0, parts), t
// being the thread's number in [0, threads), and returns when all are done.
// The helpers start with the team and wait between rounds, so a round costs
// no thread start; they inherit the affinity mask the caller has then.
class FloorTeam {
public:
    explicit FloorTeam(int threads)
        : threads_(std::max(1, threads)), start_(threads_), finish_(threads_) {
        for (int t = 1; t < threads_; ++t) {
            helpers_.emplace_back([this, t] {
                for (;;) {
                    start_.arrive_and_wait();
                    if (stopping_) return;
                    take_parts(t);
                    finish_.arrive_and_wait();
                }
            });
        }
    }
    FloorTeam(const FloorTeam&) = delete;
    FloorTeam& operator=(const FloorTeam&) = delete;
    ~FloorTeam() {
        stopping_ = true;
        start_.arrive_and_wait();
        for (std::thread& h : helpers_) h.join();
    }

    int threads() const { return threads_; }

    void run(int parts, const std::function<void(int part, int thread)>& part) {
        part_ = &part;
        parts_ = parts;
        next_ = 0;
        start_.arrive_and_wait();
        take_parts(0);
        finish_.arrive_and_wait();
        part_ = nullptr;
    }

private:
    void take_parts(int thread) {
        for (int k = next_++; k < parts_; k = next_++) (*part_)(k, thread);
    }

    int threads_;
    std::barrier<> start_;
    std::barrier<> finish_;
    std::vector<std::thread> helpers_;
    const std::function<void(int, int)>* part_ = nullptr;
    int parts_ = 0;
    std::atomic<int> next_{0};
    bool stopping_ = false;
};

}  // namespace kelvaro::floor_bench
