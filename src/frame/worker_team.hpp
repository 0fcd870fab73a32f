// The run's one team of threads: it stays for the run and shares out the
// parts of one piece of work (a read, a day over the cells); the caller takes
// part too and returns when every part is done. Parts must touch disjoint
// data, so a result does not depend on which thread ran which part.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelvaro {

class WorkerTeam {
public:
    // Starts helper `k` (1 for the first) running `serve`. A system that
    // refuses a thread (a pids or process limit, no address space left for
    // its stack) throws std::system_error.
    using HelperStart = std::function<std::thread(int k, std::function<void()> serve)>;

    // A team in which `threads` threads share a round, the caller included;
    // one thread (or fewer asked) makes no helper at all. Where the system
    // refuses a helper, the team keeps those it started before, down to the
    // caller alone: work gives the same results on any number of threads.
    // Under a limit on the address space it starts no more helpers than
    // leave the run half the room there was (see helpers_with_room). The
    // helpers block the signals the program handles (see
    // signals_the_program_handles in frame/signals).
    // `start` is std::thread's constructor unless a test stands in for it.
    explicit WorkerTeam(int threads, const HelperStart& start = {});
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;
    ~WorkerTeam();

    // The threads that share a round: the helpers and the caller.
    int threads() const { return static_cast<int>(helpers_.size()) + 1; }
    // The threads asked for; more than threads() where the system refused some.
    int threads_wanted() const { return threads_wanted_; }

    // Calls part(k) once for every k in [0, parts), on at most `threads`
    // threads of the team, the calling thread among them. When parts throw,
    // the parts not yet begun are skipped, and once no thread runs a part of
    // the round any more, the exception of the first part that threw is
    // thrown here: the one a run of the parts in order on one thread meets.
    template <class Part>
    void run(int parts, Part& part, int threads) {
        run_parts(
            parts, threads, [](void* p, int k) { (*static_cast<Part*>(p))(k); },
            const_cast<void*>(static_cast<const void*>(&part)));
    }

private:
    void run_parts(int parts, int threads, void (*call)(void*, int), void* context);
    void take_parts();
    void serve();
    void stop_helpers();

    std::mutex mutex_;
    // Rounds tend to follow each other closely (the reads of a run's grids,
    // the days of a run): a helper watches for the next one a short while
    // before it sleeps, and the caller for the last part's end, which spares
    // both a wake-up through the system in the common case. The values are
    // copies of round_ and of the round whose parts are all done, for
    // watching without the lock; the lock still hands out every part.
    std::atomic<unsigned long long> round_seen_{0};
    std::atomic<unsigned long long> round_done_{0};
    std::atomic<bool> stopping_seen_{false};
    std::condition_variable start_;
    std::condition_variable finished_;
    std::vector<std::thread> helpers_;
    int threads_wanted_ = 1;
    unsigned long long round_ = 0;
    bool stopping_ = false;
    int parts_ = 0;
    int next_ = 0;
    int done_ = 0;
    // The helpers the round may take and those that joined it.
    int helpers_wanted_ = 0;
    int helpers_joined_ = 0;
    void (*call_)(void*, int) = nullptr;
    void* context_ = nullptr;
    std::exception_ptr failure_;  // of part failed_part_, the first of the round that threw
    int failed_part_ = 0;
};

// Calls part(k) for every k in [0, parts): on at most `threads` threads of
// the team when there is one and more than one thread pays, else in order
// on this thread. An exception of a part leaves on this thread either way.
template <class Part>
void for_each_part(WorkerTeam* team, std::size_t threads, int parts, Part&& part) {
    if (team != nullptr && team->threads() > 1 && threads > 1 && parts > 1) {
        team->run(parts, part, static_cast<int>(std::min<std::size_t>(threads, static_cast<std::size_t>(parts))));
        return;
    }
    for (int k = 0; k < parts; ++k) part(k);
}

// Two works in one round of the team, each telling its parts(), the
// threads() it pays to share them over, and running part k by run_part(k).
// No thread waits for the end of the first before it takes up the second,
// and a day that has both spares a round. The works must touch disjoint
// data. The parts run as the first's followed by the second's would under
// for_each_part, and so does a failure leave.
template <class First, class Second>
void run_in_one_round(WorkerTeam* team, const First& first, const Second& second) {
    const int first_parts = first.parts();
    for_each_part(team, std::max(first.threads(), second.threads()), first_parts + second.parts(),
                  [&](int k) { k < first_parts ? first.run_part(k) : second.run_part(k - first_parts); });
}

// The CPUs a cgroup CPU quota allows, rounded up; 0 where the text sets
// none. Version 2 keeps "<quota> <period>" in cpu.max ("max" for none),
// version 1 the two numbers in cpu.cfs_quota_us (-1 for none) and
// cpu.cfs_period_us.
int quota_cpus(std::string_view cpu_max);
int quota_cpus(std::string_view cfs_quota_us, std::string_view cfs_period_us);

// The smallest CPU quota of the groups that `process_groups` (the text of
// /proc/<pid>/cgroup) names and of the groups above each, in hierarchies
// mounted under `root` (/sys/fs/cgroup; version 1 in its cpu,cpuacct or cpu
// folder); 0 where none sets one. A quota set higher up binds as well.
int cgroup_quota_cpus(std::string_view process_groups, const std::string& root);

// The address space a helper takes beyond what it uses: the stack it
// reserves whole (with its guard; 8 MB as a rule), and the arena the C
// library reserves for its allocations (64 MB on a 64-bit system with the
// GNU C library; 0 where none is known).
std::uint64_t helper_stack_reserve();
std::uint64_t thread_arena_reserve();

// Of `helpers` wanted, those that a limit of `limit` bytes on the address
// space (ulimit -v) leaves room for where `used` bytes of it are taken: so
// many that their stacks of `stack` bytes and their arenas take no more than
// half the room left. The run's own memory must find room beside them;
// where the system would still start a helper in the last room, the run
// would then stop for want of memory where it finishes on fewer threads.
int helpers_with_room(int helpers, std::uint64_t limit, std::uint64_t used, std::uint64_t stack);

// The threads a run may keep: the CPUs of the affinity mask, fewer where a
// quota allows fewer (0: none known), at least one.
int usable_threads(int affinity_cpus, int quota_cpus);

// The same for this process: its calling thread's affinity mask and the
// quotas of its cgroup and those above it.
int usable_threads();

}  // namespace kelvaro
