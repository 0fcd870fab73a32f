#include "frame/worker_team.hpp"

#include <algorithm>
#include <chrono>

namespace kelvaro {

namespace {

// How long a thread watches for what it waits for before it sleeps. Long
// enough to bridge the serial work between two rounds of a read or a day,
// short enough that idle helpers soon give their cores back; the watching
// pauses the core between looks and yields it every few microseconds, so a
// thread with work on that core runs at once.
constexpr std::chrono::microseconds kWatch{500};

inline void pause_core() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

template <class Ready>
bool watch_for(Ready&& ready) {
    const auto until = std::chrono::steady_clock::now() + kWatch;
    for (unsigned turn = 1;; ++turn) {
        if (ready()) return true;
        pause_core();
        if (turn % 64 == 0) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::yield();
        }
    }
}

}  // namespace

WorkerTeam::WorkerTeam(int helpers) {
    helpers_.reserve(static_cast<std::size_t>(helpers > 0 ? helpers : 0));
    for (int i = 0; i < helpers; ++i) helpers_.emplace_back([this] { serve(); });
}

WorkerTeam::~WorkerTeam() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopping_seen_.store(true, std::memory_order_release);
    start_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void WorkerTeam::run_parts(int parts, void (*call)(void*, int), void* context) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call_ = call;
        context_ = context;
        parts_ = parts;
        next_ = 0;
        done_ = 0;
        ++round_;
        round_seen_.store(round_, std::memory_order_release);
    }
    start_.notify_all();
    take_parts();
    const unsigned long long round = round_seen_.load(std::memory_order_relaxed);
    if (watch_for([&] { return round_done_.load(std::memory_order_acquire) == round; })) return;
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return done_ == parts_; });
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
        call(context, k);
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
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
        }
        take_parts();
    }
}

std::size_t wanted_threads(int max_threads, std::size_t items, std::size_t min_items_per_thread, unsigned most) {
    // Asked once: the library reads it from the system on every call, and
    // a run asks before every grid it reads or writes.
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t limit = max_threads > 0 ? static_cast<std::size_t>(max_threads) : std::min(cores, most);
    const std::size_t by_size = items / std::max<std::size_t>(1, min_items_per_thread);
    return std::max<std::size_t>(1, std::min(limit, by_size));
}

std::shared_ptr<WorkerTeam> make_worker_team(std::size_t threads) {
    if (threads <= 1) return nullptr;
    return std::make_shared<WorkerTeam>(static_cast<int>(threads) - 1);
}

WorkerTeam* CellTeam::for_cells(std::size_t cells) {
    if (wanted_threads(max_threads, cells, min_cells_per_thread) < 2) return nullptr;
    if (!team_made) {
        team = make_worker_team(wanted_threads(max_threads, static_cast<std::size_t>(-1), 1));
        team_made = true;
    }
    return team.get();
}

}  // namespace kelvaro
