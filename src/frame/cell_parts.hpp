// Per-cell work in parts of a set's cells on the run's team, a few parts per
// thread. Each cell's result depends on that cell alone; what shows in the
// order of the cells (the first failing cell, a warning at the first cell
// that needs it) each part keeps for its own cells (PartFailures), and the
// caller tells it in part order afterwards.
#pragma once

#include <cstddef>

#include "frame/frame.hpp"
#include "frame/work_sharing.hpp"
#include "frame/worker_team.hpp"

namespace kelvaro {

class CellParts {
public:
    // `ncell` cells on `threads` threads of the team, in the parts `sharing` gives them.
    CellParts(WorkerTeam& team, const WorkSharing& sharing, std::size_t threads, std::size_t ncell)
        : team_(team), ncell_(ncell), threads_(threads), count_(sharing.parts(threads)) {}
    // A pass over `ncell` cells, on the threads `sharing` gives it.
    CellParts(WorkerTeam& team, const WorkSharing& sharing, std::size_t ncell)
        : CellParts(team, sharing, sharing.threads_or_one(ncell, team), ncell) {}
    CellParts(Frame& frame, const WorkSharing& sharing, int ncell)
        : CellParts(frame.team(), sharing, ncell > 0 ? static_cast<std::size_t>(ncell) : 0) {}

    std::size_t threads() const { return threads_; }
    std::size_t count() const { return count_; }
    // Calls part(p, first, last) for each part p with its 0-based cells [first, last).
    template <class Part>
    void run(Part&& part) const {
        for_each_part(&team_, threads_, static_cast<int>(count_), [&](int p) {
            const auto k = static_cast<std::size_t>(p);
            part(k, ncell_ * k / count_, ncell_ * (k + 1) / count_);
        });
    }

private:
    WorkerTeam& team_;
    std::size_t ncell_;
    std::size_t threads_;
    std::size_t count_;
};

}  // namespace kelvaro
