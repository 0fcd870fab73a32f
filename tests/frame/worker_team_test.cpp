#include "frame/worker_team.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "frame/signals.hpp"
#include "frame/frame.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

// Many short rounds back to back, now and then after a pause in which the
// helpers go to sleep: a helper that wakes late must never run a part twice
// or miss one, and the caller must not return before the last.
TEST(WorkerTeam, EveryPartRunsOnceInEveryRound) {
    for (const int threads : {1, 2, 5}) {
        WorkerTeam team(threads);
        EXPECT_EQ(team.threads(), threads);
        for (int round = 0; round < 500; ++round) {
            if (round % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const int parts = 1 + round % 13;
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(parts));
            // Rounds on all the team's threads and on fewer of them.
            const std::size_t most = 1 + static_cast<std::size_t>(round % threads);
            for_each_part(&team, most, parts, [&](int k) { runs[static_cast<std::size_t>(k)].fetch_add(1); });
            for (int k = 0; k < parts; ++k) ASSERT_EQ(runs[static_cast<std::size_t>(k)].load(), 1) << threads << " " << round;
        }
    }
}

TEST(WorkerTeam, QuotaTextsGiveTheCpusRoundedUp) {
    struct Case {
        const char* cpu_max;
        int cpus;
    };
    for (const Case& c : {Case{"max 100000\n", 0}, Case{"200000 100000\n", 2}, Case{"150000 100000", 2},
                          Case{"50000 100000", 1}, Case{"100000 100000", 1}, Case{"", 0}, Case{"max", 0},
                          Case{"0 100000", 0}, Case{"100000 0", 0}, Case{"100000", 0}}) {
        EXPECT_EQ(quota_cpus(c.cpu_max), c.cpus) << c.cpu_max;
    }
    struct CaseV1 {
        const char* quota;
        const char* period;
        int cpus;
    };
    for (const CaseV1& c : {CaseV1{"-1\n", "100000\n", 0}, CaseV1{"300000\n", "100000\n", 3},
                            CaseV1{"250000", "100000", 3}, CaseV1{"20000", "100000", 1}, CaseV1{"", "", 0}}) {
        EXPECT_EQ(quota_cpus(c.quota, c.period), c.cpus) << c.quota << " " << c.period;
    }
}

// A tree of cgroup folders under the test's directory: a quota set on a
// group higher up binds the groups below it, whatever they set themselves.
TEST(WorkerTeam, TheSmallestQuotaUpTheGroupTreeBinds) {
    testing::TestFrame t;
    // Version 2: a/b/c sets 4 CPUs, a/b none, a 2, the root 8.
    t.write_file("v2/cpu.max", "800000 100000\n");
    t.write_file("v2/a/cpu.max", "200000 100000\n");
    t.write_file("v2/a/b/cpu.max", "max 100000\n");
    t.write_file("v2/a/b/c/cpu.max", "400000 100000\n");
    t.write_file("v2/d/cpu.max", "max 100000\n");
    // Version 1: x/y sets 3 CPUs, x 1; the memory controller's groups no quota.
    t.write_file("v1/cpu,cpuacct/x/cpu.cfs_quota_us", "100000\n");
    t.write_file("v1/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n");
    t.write_file("v1/cpu,cpuacct/x/y/cpu.cfs_quota_us", "300000\n");
    t.write_file("v1/cpu,cpuacct/x/y/cpu.cfs_period_us", "100000\n");
    t.write_file("v1/cpu,cpuacct/z/cpu.cfs_quota_us", "-1\n");
    t.write_file("v1/cpu,cpuacct/z/cpu.cfs_period_us", "100000\n");
    struct Case {
        const char* root;
        const char* groups;
        int cpus;
    };
    for (const Case& c : {Case{"v2", "0::/a/b/c\n", 2}, Case{"v2", "0::/a/b/c/\n", 2}, Case{"v2", "0::/d\n", 8},
                          Case{"v2", "0::/\n", 8}, Case{"v1", "4:cpu,cpuacct:/x/y\n", 1},
                          Case{"v1", "5:memory:/x/y\n4:cpuacct,cpu:/z\n", 0}, Case{"v1", "4:cpuacct:/x/y\n", 0},
                          Case{"v1", "", 0}}) {
        EXPECT_EQ(cgroup_quota_cpus(c.groups, t.dir() + "/" + c.root), c.cpus) << c.root << " " << c.groups;
    }
}

TEST(WorkerTeam, ThreadsStayWithinTheMaskAndTheQuota) {
    struct Case {
        int affinity;
        int quota;
        int threads;
    };
    for (const Case& c : {Case{8, 0, 8}, Case{8, 2, 2}, Case{2, 4, 2}, Case{1, 0, 1}, Case{0, 0, 1}, Case{4, 1, 1}}) {
        EXPECT_EQ(usable_threads(c.affinity, c.quota), c.threads) << c.affinity << " " << c.quota;
    }
}

int threads_of_process() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A run pinned to some CPUs keeps no more threads than it has CPUs: on one
// it works on its own thread alone. The mask is set on a thread of the test
// alone, which passes it on to the helpers it starts.
TEST(WorkerTeam, APinnedRunKeepsNoMoreThreadsThanItsCpus) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &mask)) cpus.push_back(cpu);
    }
    for (std::size_t allowed = 1; allowed <= cpus.size(); ++allowed) {
        int team_threads = 0;
        int started = -1;
        std::thread pinned([&] {
            cpu_set_t few;
            CPU_ZERO(&few);
            for (std::size_t i = 0; i < allowed; ++i) CPU_SET(cpus[i], &few);
            if (sched_setaffinity(0, sizeof few, &few) != 0) return;
            testing::TestFrame t;
            const int before = threads_of_process();
            WorkerTeam& team = t.frame().team();
            std::vector<int> out(64, 0);
            for_each_part(&team, 16, 64, [&](int k) { out[static_cast<std::size_t>(k)] = k; });
            team_threads = team.threads();
            started = threads_of_process() - before;
        });
        pinned.join();
        EXPECT_EQ(team_threads, static_cast<int>(allowed));
        EXPECT_EQ(started, static_cast<int>(allowed) - 1) << allowed << " CPUs";
    }
}

// A part that throws, on a helper or on the caller: the caller gets the
// exception of the first part that threw, and only once no part of the
// round runs any more; the team serves the next round as before.
TEST(WorkerTeam, AThrowingPartReachesTheCallerAfterTheRound) {
    struct Case {
        const char* name;
        std::vector<int> throwing;  // parts that throw, each its own message
        int parts;
    };
    WorkerTeam team(4);
    for (const Case& c : {Case{"one", {5}, 12}, Case{"first", {0}, 12}, Case{"last", {11}, 12},
                          Case{"two", {9, 3}, 12}, Case{"every", {0, 1, 2, 3}, 4}}) {
        for (int round = 0; round < 50; ++round) {
            std::atomic<int> running{0};
            std::atomic<int> ended_late{0};
            std::string caught;
            const auto part = [&](int k) {
                running.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(50 * (k % 3)));
                for (const int t : c.throwing) {
                    if (t == k) {
                        running.fetch_sub(1);
                        throw std::runtime_error("part " + std::to_string(k));
                    }
                }
                running.fetch_sub(1);
            };
            try {
                for_each_part(&team, 4, c.parts, part);
            } catch (const std::runtime_error& e) {
                caught = e.what();
                ended_late.store(running.load());
            }
            int first = c.throwing[0];
            for (const int t : c.throwing) first = std::min(first, t);
            ASSERT_EQ(caught, "part " + std::to_string(first)) << c.name;
            ASSERT_EQ(ended_late.load(), 0) << c.name;
            std::vector<std::atomic<int>> runs(7);
            for_each_part(&team, 4, 7, [&](int k) { runs[static_cast<std::size_t>(k)].fetch_add(1); });
            for (const std::atomic<int>& r : runs) ASSERT_EQ(r.load(), 1) << c.name;
        }
    }
}

// A part that throws later than a part after it still wins: its exception
// is the one a run of the parts in order would meet.
TEST(WorkerTeam, TheLowestNumberedPartThatThrowsWinsOverAnEarlierThrow) {
    WorkerTeam team(2);
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> later_threw{false};
        std::string caught;
        try {
            for_each_part(&team, 2, 2, [&](int k) {
                if (k == 1) {
                    later_threw.store(true);
                    throw std::runtime_error("part 1");
                }
                while (!later_threw.load()) std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                throw std::runtime_error("part 0");
            });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        ASSERT_EQ(caught, "part 0") << round;
    }
}

// Stands in for std::thread's constructor and refuses helper `refused` (and
// any after it) as a system at its limit of threads does.
WorkerTeam::HelperStart refusing_from(int refused) {
    return [refused](int k, std::function<void()> serve) {
        if (k >= refused) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(serve));
    };
}

// The system refuses the first helper or a later one: the team works on the
// threads it has, every part once, and the run's log says so in one line.
TEST(WorkerTeam, ARefusedThreadLeavesTheTeamTheThreadsItStarted) {
    struct Case {
        int refused;
        int threads;
        const char* log_line;
    };
    for (const Case& c : {Case{1, 1,
                               "WARNING 0 of the 4 helper threads asked for could start, the system's limits leaving "
                               "no room for more; the run continues on 1 thread, with the same results"},
                          Case{3, 3,
                               "WARNING 2 of the 4 helper threads asked for could start, the system's limits leaving "
                               "no room for more; the run continues on 3 threads, with the same results"}}) {
        testing::TestFrame t;
        t.use_control_file("");
        t.open_run_files();
        t.frame().use_team_of(5, refusing_from(c.refused));
        WorkerTeam& team = t.frame().team();
        EXPECT_EQ(team.threads(), c.threads) << c.refused;
        EXPECT_EQ(team.threads_wanted(), 5);
        EXPECT_EQ(testing::lines_of(t.log_text()).back(), c.log_line);
        std::mutex mutex;
        std::set<std::thread::id> ran_on;
        for (int round = 0; round < 100; ++round) {
            std::vector<std::atomic<int>> runs(9);
            for_each_part(&team, 5, 9, [&](int k) {
                runs[static_cast<std::size_t>(k)].fetch_add(1);
                std::lock_guard<std::mutex> lock(mutex);
                ran_on.insert(std::this_thread::get_id());
            });
            for (const std::atomic<int>& r : runs) ASSERT_EQ(r.load(), 1) << c.refused << " " << round;
        }
        EXPECT_LE(static_cast<int>(ran_on.size()), c.threads);
    }
    // A team that gets all it asks for logs nothing.
    testing::TestFrame t;
    t.use_control_file("");
    t.open_run_files();
    const std::string log = t.log_text();
    t.frame().use_team_of(3);
    EXPECT_EQ(t.frame().team().threads(), 3);
    EXPECT_EQ(t.log_text(), log);
}

// Memory that runs out while a helper is being set up is no refused thread:
// it leaves the team's constructor for the run's out-of-memory stop, once
// the helpers already started have ended.
TEST(WorkerTeam, MemoryRunningOutWhileAHelperStartsLeavesAfterTheOthersEnd) {
    const WorkerTeam::HelperStart start = [](int k, std::function<void()> serve) {
        if (k == 3) throw std::bad_alloc();
        return std::thread(std::move(serve));
    };
    EXPECT_THROW(WorkerTeam(5, start), std::bad_alloc);
}

// Under ulimit -v every helper takes its stack and the arena the C library
// reserves for its allocations, and the helpers together no more than half
// the room left: a run that ends on one thread under a limit ends on any
// number. Counting the stacks alone, 150 MB gave 7 helpers whose arenas
// (64 MB each) left the run no memory.
TEST(WorkerTeam, AnAddressSpaceLimitAllowsTheHelpersWhoseStacksAndArenasTakeHalfTheRoom) {
    constexpr std::uint64_t MB = std::uint64_t{1} << 20;
#if !defined(__GLIBC__)
    GTEST_SKIP() << "no GNU C library";
#endif
    if (sizeof(long) < 8) GTEST_SKIP() << "a 32-bit system";
    EXPECT_EQ(thread_arena_reserve(), 64 * MB);
    struct Case {
        std::uint64_t limit;
        std::uint64_t used;
        int helpers;
        int allowed;
    };
    // Each helper 8 MB of stack and 64 MB of arena: 144 MB of room a helper.
    for (const Case& c : {Case{60 * MB, 10 * MB, 7, 0}, Case{150 * MB, 10 * MB, 7, 0},
                          Case{154 * MB, 10 * MB, 7, 1}, Case{154 * MB - 1, 10 * MB, 7, 0},
                          Case{200 * MB, 20 * MB, 7, 1}, Case{400 * MB, 20 * MB, 7, 2},
                          Case{550 * MB, 20 * MB, 7, 3}, Case{600 * MB, 20 * MB, 7, 4},
                          Case{1100 * MB, 20 * MB, 7, 7}, Case{8192 * MB, 20 * MB, 7, 7},
                          Case{8192 * MB, 20 * MB, 2, 2}, Case{8192 * MB, 20 * MB, 0, 0},
                          Case{20 * MB, 30 * MB, 7, 0}}) {
        EXPECT_EQ(helpers_with_room(c.helpers, c.limit, c.used, 8 * MB), c.allowed)
            << c.limit / MB << " MB, " << c.used / MB << " MB used, " << c.helpers << " wanted";
    }
}

// Only the main thread runs the program's handlers, which draw the
// console: a helper that took Ctrl-C or a kill would draw while the main
// thread draws. The caller's own mask stays as it was.
TEST(WorkerTeam, HelpersBlockEverySignalTheProgramHandles) {
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    WorkerTeam team(3);
    ASSERT_EQ(team.threads(), 3);
    sigset_t after;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    const sigset_t handled = signals_the_program_handles();
    std::mutex mutex;
    std::vector<std::pair<bool, sigset_t>> masks;  // (a helper's, its mask)
    const std::thread::id caller = std::this_thread::get_id();
    const auto helper_took_part = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return std::any_of(masks.begin(), masks.end(), [](const auto& m) { return m.first; });
    };
    for (int round = 0; round < 200 && !helper_took_part(); ++round) {
        for_each_part(&team, 3, 3, [&](int) {
            sigset_t mask;
            pthread_sigmask(SIG_SETMASK, nullptr, &mask);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard<std::mutex> lock(mutex);
            masks.emplace_back(std::this_thread::get_id() != caller, mask);
        });
    }
    int helper_parts = 0;
    for (const auto& [helper, mask] : masks) {
        if (!helper) continue;
        ++helper_parts;
        for (int s = 1; s < NSIG; ++s) {
            if (sigismember(&handled, s) == 1) {
                EXPECT_EQ(sigismember(&mask, s), 1) << strsignal(s);
            }
        }
    }
    EXPECT_GT(helper_parts, 0);
    for (int s = 1; s < NSIG; ++s) EXPECT_EQ(sigismember(&after, s), sigismember(&before, s)) << strsignal(s);
    for (int s : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP, SIGPIPE, SIGXFSZ}) {
        EXPECT_EQ(sigismember(&handled, s), 1) << strsignal(s);
    }
}

// Works in parts as run_in_one_round takes them: each records its runs and
// may throw from one of its parts.
struct CountedWork {
    std::string name;
    mutable std::vector<std::atomic<int>> runs;
    std::size_t wanted = 1;
    int throwing = -1;
    std::function<void(int)> before;  // run ahead of part k, when set

    CountedWork(std::string n, int parts, std::size_t threads) : name(std::move(n)), runs(parts), wanted(threads) {}
    int parts() const { return static_cast<int>(runs.size()); }
    std::size_t threads() const { return wanted; }
    void run_part(int k) const {
        if (before) before(k);
        runs[static_cast<std::size_t>(k)].fetch_add(1);
        if (k == throwing) throw std::runtime_error(name + " " + std::to_string(k));
    }
};

// Every part of both works runs once, numbered within its own work, on a
// team or on the calling thread alone; a failure leaves as from the first
// work's parts followed by the second's.
TEST(WorkerTeam, TwoWorksShareOneRound) {
    const struct {
        int threads;
        int first_parts;
        int second_parts;
        int first_throws;
        int second_throws;
        const char* caught;
    } cases[] = {
        {1, 3, 5, -1, -1, ""},
        {4, 3, 5, -1, -1, ""},
        {4, 0, 6, -1, -1, ""},
        {4, 6, 0, -1, -1, ""},
        {4, 7, 9, 5, 0, "first 5"},
        {1, 7, 9, 5, 0, "first 5"},
        {4, 7, 9, -1, 4, "second 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.first_parts << " + " << c.second_parts);
        WorkerTeam team(c.threads);
        for (int round = 0; round < 20; ++round) {
            CountedWork first("first", c.first_parts, 2);
            CountedWork second("second", c.second_parts, static_cast<std::size_t>(c.threads));
            first.throwing = c.first_throws;
            second.throwing = c.second_throws;
            std::string caught;
            try {
                run_in_one_round(&team, first, second);
            } catch (const std::runtime_error& e) {
                caught = e.what();
            }
            ASSERT_EQ(caught, c.caught);
            if (!caught.empty()) continue;
            for (const CountedWork* w : {&first, &second}) {
                for (const std::atomic<int>& r : w->runs) ASSERT_EQ(r.load(), 1) << w->name;
            }
        }
    }
}

// The second work's parts do not wait for the end of the first's: a part of
// the first that waits for one of the second ends.
TEST(WorkerTeam, TheSecondWorkStartsBeforeTheFirstEnds) {
    WorkerTeam team(2);
    std::atomic<bool> second_began{false};
    bool waited_in_vain = false;
    CountedWork first("first", 1, 2);
    CountedWork second("second", 1, 2);
    first.before = [&](int) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!second_began.load()) {
            if (std::chrono::steady_clock::now() > until) {
                waited_in_vain = true;
                return;
            }
            std::this_thread::yield();
        }
    };
    second.before = [&](int) { second_began.store(true); };
    run_in_one_round(&team, first, second);
    EXPECT_FALSE(waited_in_vain);
}

}  // namespace
}  // namespace kelvaro
