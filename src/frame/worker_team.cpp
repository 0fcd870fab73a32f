#include "frame/worker_team.hpp"

#include <signal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "frame/signals.hpp"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace kelvaro {

namespace {

// How long a thread watches for what it waits for before it sleeps. Long
// enough to catch a round that follows within tens of microseconds, where a
// wake-up through the system costs more than the round; not so long that
// helpers burn their cores through the longer serial phases of a run,
// after which a wake-up no longer counts. The watching pauses the core
// between looks and yields it every few microseconds, so a thread with work
// on that core runs at once.
constexpr std::chrono::microseconds kWatch{100};

inline void pause_core() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

template <class Ready>
bool watch_for(Ready&& ready) {
    const auto until = std::chrono::steady_clock::now() + kWatch;
    for (unsigned look = 1;; ++look) {
        if (ready()) return true;
        pause_core();
        if (look % 64 == 0) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::yield();
        }
    }
}

// The helpers' room under a limit on the address space, from the limit and
// the address space in use now; all the helpers wanted without a limit.
int helpers_with_room_now(int helpers) {
#if defined(__linux__)
    rlimit limit{};
    if (helpers == 0 || getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return helpers;
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    if (!(statm >> pages)) return helpers;
    const unsigned long long used = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    return helpers_with_room(helpers, limit.rlim_cur, used, helper_stack_reserve());
#else
    return helpers;
#endif
}

// Helpers start with every signal the program handles blocked, and keep
// them so: the handlers run on the main thread alone, which alone writes
// the console, so that a handler never draws while the main thread draws.
class HandledSignalsBlocked {
public:
    HandledSignalsBlocked() {
        const sigset_t handled = signals_the_program_handles();
        blocked_ = pthread_sigmask(SIG_BLOCK, &handled, &before_) == 0;
    }
    ~HandledSignalsBlocked() {
        if (blocked_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    HandledSignalsBlocked(const HandledSignalsBlocked&) = delete;
    HandledSignalsBlocked& operator=(const HandledSignalsBlocked&) = delete;

private:
    sigset_t before_{};
    bool blocked_ = false;
};

}  // namespace

WorkerTeam::WorkerTeam(int threads, const HelperStart& start) : threads_wanted_(std::max(threads, 1)) {
    const int helpers = helpers_with_room_now(threads_wanted_ - 1);
    helpers_.reserve(static_cast<std::size_t>(helpers));
    const HandledSignalsBlocked blocked;
    const auto serve_rounds = [this] { serve(); };
    try {
        for (int k = 1; k <= helpers; ++k) {
            helpers_.push_back(start ? start(k, serve_rounds) : std::thread(serve_rounds));
        }
    } catch (const std::system_error&) {
        // A refused thread: the helpers started so far carry the work.
    } catch (...) {
        // Memory ran out while a thread was being set up: that stops the
        // run, and the helpers already started must end first.
        stop_helpers();
        throw;
    }
}

WorkerTeam::~WorkerTeam() { stop_helpers(); }

void WorkerTeam::stop_helpers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopping_seen_.store(true, std::memory_order_release);
    start_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void WorkerTeam::run_parts(int parts, int threads, void (*call)(void*, int), void* context) {
    const int helpers = std::clamp(threads - 1, 0, static_cast<int>(helpers_.size()));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call_ = call;
        context_ = context;
        parts_ = parts;
        next_ = 0;
        done_ = 0;
        helpers_wanted_ = helpers;
        helpers_joined_ = 0;
        ++round_;
        round_seen_.store(round_, std::memory_order_release);
    }
    // Only as many sleepers are woken as may join; one that watches may
    // take a place first, and then a woken one finds the round full.
    if (helpers == static_cast<int>(helpers_.size())) {
        start_.notify_all();
    } else {
        for (int i = 0; i < helpers; ++i) start_.notify_one();
    }
    take_parts();
    const unsigned long long round = round_seen_.load(std::memory_order_relaxed);
    if (!watch_for([&] { return round_done_.load(std::memory_order_acquire) == round; })) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [this] { return done_ == parts_; });
    }
    // The round is over: no helper touches its data any more, and the
    // failure is this thread's to pass on, so it ends through the stop.
    if (failure_ != nullptr) std::rethrow_exception(std::exchange(failure_, nullptr));
}

// Parts are handed out under the lock, so a helper that wakes late for one
// round can only take parts of the round under way.
void WorkerTeam::take_parts() {
    for (;;) {
        void (*call)(void*, int) = nullptr;
        void* context = nullptr;
        int k = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (next_ >= parts_) return;
            k = next_++;
            call = call_;
            context = context_;
        }
        std::exception_ptr failure;
        try {
            call(context, k);
        } catch (...) {
            failure = std::current_exception();
        }
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (failure != nullptr) {
                // Parts are handed out in order, so every part before this
                // one has begun and still ends; none after it begins.
                if (failure_ == nullptr || k < failed_part_) {
                    failure_ = std::move(failure);
                    failed_part_ = k;
                }
                parts_ = next_;
            }
            last = ++done_ == parts_;
            if (last) round_done_.store(round_, std::memory_order_release);
        }
        if (last) finished_.notify_all();
    }
}

void WorkerTeam::serve() {
    unsigned long long seen = 0;
    for (;;) {
        watch_for([&] {
            return round_seen_.load(std::memory_order_acquire) != seen ||
                   stopping_seen_.load(std::memory_order_acquire);
        });
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return stopping_ || round_ != seen; });
            if (stopping_) return;
            seen = round_;
            if (helpers_joined_ >= helpers_wanted_) continue;
            ++helpers_joined_;
        }
        take_parts();
    }
}

namespace {

// The leading whole number of `text` after blanks; nullopt without one.
std::optional<long long> leading_number(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{}) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// The CPUs a quota over a period allows, rounded up; 0 without both.
int cpus_of(std::optional<long long> quota, std::optional<long long> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) return 0;
    const long long cpus = *quota / *period + (*quota % *period != 0 ? 1 : 0);
    return static_cast<int>(std::min<long long>(cpus, 1 << 20));
}

std::string small_file_text(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

int affinity_cpus() {
#if defined(__linux__)
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) return CPU_COUNT(&mask);
#endif
    return static_cast<int>(std::thread::hardware_concurrency());
}

int system_quota_cpus() {
#if defined(__linux__)
    std::ifstream in("/proc/self/cgroup");
    const std::string groups{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return cgroup_quota_cpus(groups, "/sys/fs/cgroup");
#else
    return 0;
#endif
}

// The smaller of two quotas in CPUs, 0 standing for none.
int smaller_quota(int a, int b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

// The smallest quota of the group `path` of a hierarchy mounted at `root`
// and of the groups above it; a quota set higher up binds as well.
template <class QuotaOf>
int smallest_quota(const std::string& root, std::string path, QuotaOf quota_of) {
    int smallest = 0;
    for (;;) {
        smallest = smaller_quota(smallest, quota_of(root + path));
        const std::size_t slash = path.find_last_of('/');
        if (path.empty() || slash == std::string::npos) return smallest;
        path.erase(slash);
    }
}

}  // namespace

int cgroup_quota_cpus(std::string_view process_groups, const std::string& root) {
    int smallest = 0;
    while (!process_groups.empty()) {
        const std::size_t end = std::min(process_groups.find('\n'), process_groups.size());
        const std::string_view line = process_groups.substr(0, end);
        process_groups.remove_prefix(std::min(end + 1, process_groups.size()));
        // "<id>:<controllers>:<path>"; version 2 has id 0 and no controllers.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        std::string path(line.substr(second + 1));
        if (!path.empty() && path.back() == '/') path.pop_back();
        if (controllers.empty()) {
            smallest = smaller_quota(smallest, smallest_quota(root, path, [](const std::string& dir) {
                                         return quota_cpus(small_file_text(dir + "/cpu.max"));
                                     }));
            continue;
        }
        bool cpu = false;
        for (std::size_t b = 0; b <= controllers.size();) {
            const std::size_t e = std::min(controllers.find(',', b), controllers.size());
            cpu = cpu || controllers.substr(b, e - b) == "cpu";
            b = e + 1;
        }
        if (!cpu) continue;
        for (const char* hierarchy : {"/cpu,cpuacct", "/cpu"}) {
            smallest = smaller_quota(smallest, smallest_quota(root + hierarchy, path, [](const std::string& dir) {
                                         return quota_cpus(small_file_text(dir + "/cpu.cfs_quota_us"),
                                                           small_file_text(dir + "/cpu.cfs_period_us"));
                                     }));
        }
    }
    return smallest;
}

int quota_cpus(std::string_view cpu_max) {
    // The quota is read first: it stands in front of the period.
    const std::optional<long long> quota = leading_number(cpu_max);
    return cpus_of(quota, leading_number(cpu_max));
}

int quota_cpus(std::string_view cfs_quota_us, std::string_view cfs_period_us) {
    return cpus_of(leading_number(cfs_quota_us), leading_number(cfs_period_us));
}

std::uint64_t thread_arena_reserve() {
#if defined(__GLIBC__)
    // Twice the largest threshold for allocating by a mapping of its own:
    // 4 MB times the size of a long on 64-bit systems, 512 kB on others.
    return sizeof(long) >= 8 ? std::uint64_t{64} << 20 : std::uint64_t{1} << 20;
#else
    return 0;
#endif
}

std::uint64_t helper_stack_reserve() {
#if defined(__linux__) && defined(__GLIBC__)
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0) return 0;
    std::size_t stack = 0;
    std::size_t guard = 0;
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    return std::uint64_t{stack} + guard;
#else
    return 0;
#endif
}

int helpers_with_room(int helpers, std::uint64_t limit, std::uint64_t used, std::uint64_t stack) {
    const std::uint64_t per_helper = std::max<std::uint64_t>(stack + thread_arena_reserve(), 1);
    const std::uint64_t room = limit > used ? limit - used : 0;
    const std::uint64_t fit = room / 2 / per_helper;
    return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(helpers, 0)), fit));
}

int usable_threads(int affinity_cpus, int quota_cpus) {
    int threads = std::max(affinity_cpus, 1);
    if (quota_cpus > 0) threads = std::min(threads, quota_cpus);
    return threads;
}

int usable_threads() { return usable_threads(affinity_cpus(), system_quota_cpus()); }

}  // namespace kelvaro
