// A small team of threads that stays for the run and shares out the parts of
// one piece of work (a read, a day over the cells): the caller takes part too
// and returns when every part is done. Parts must touch disjoint data, so a
// result does not depend on which thread ran which part.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvaro {

class WorkerTeam {
public:
    explicit WorkerTeam(int helpers);
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;
    ~WorkerTeam();

    // The threads that share a round: the helpers and the caller.
    int threads() const { return static_cast<int>(helpers_.size()) + 1; }

    // Calls part(k) once for every k in [0, parts), on the helpers and the
    // calling thread; `part` must not throw.
    template <class Part>
    void run(int parts, Part& part) {
        run_parts(parts, [](void* p, int k) { (*static_cast<Part*>(p))(k); }, &part);
    }

private:
    void run_parts(int parts, void (*call)(void*, int), void* context);
    void take_parts();
    void serve();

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
    unsigned long long round_ = 0;
    bool stopping_ = false;
    int parts_ = 0;
    int next_ = 0;
    int done_ = 0;
    void (*call_)(void*, int) = nullptr;
    void* context_ = nullptr;
};

// How many threads `items` of work are worth: at most `max_threads` (0: the
// machine's cores, up to `most`), and no thread with fewer than
// `min_items_per_thread` items.
std::size_t wanted_threads(int max_threads, std::size_t items, std::size_t min_items_per_thread,
                           unsigned most = 16);

// A team for `threads` threads, or none when one thread does the work.
std::shared_ptr<WorkerTeam> make_worker_team(std::size_t threads);

// A team made when work first asks for one and kept for the run, for work
// whose size decides whether threads pay (a grid of many cells).
struct CellTeam {
    int max_threads = 0;  // 0: the machine's cores
    std::size_t min_cells_per_thread = std::size_t{1} << 16;
    std::shared_ptr<WorkerTeam> team;
    bool team_made = false;

    // The team for work over `cells` cells, or none when one thread pays.
    WorkerTeam* for_cells(std::size_t cells);
};

// Calls part(k) for every k in [0, parts): on the team when there is one,
// else in order on this thread.
template <class Part>
void for_each_part(WorkerTeam* team, int parts, Part&& part) {
    if (team != nullptr && parts > 1) {
        team->run(parts, part);
        return;
    }
    for (int k = 0; k < parts; ++k) part(k);
}

}  // namespace kelvaro
