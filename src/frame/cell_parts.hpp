// Per-cell work in parts of a set's cells on the run's team, a few parts per
// thread. Each cell's result depends on that cell alone; what shows in the
// order of the cells (the first failing cell, a warning at the first cell
// that needs it) each part keeps for its own cells, and the caller tells it
// in part order afterwards.
#pragma once

#include <cstddef>

#include "frame/frame.hpp"
#include "frame/worker_team.hpp"

namespace kelvaro {

class CellParts {
public:
    CellParts(WorkerTeam& team, std::size_t threads, std::size_t ncell)
        : team_(team), ncell_(ncell), threads_(threads), count_(threads_ > 1 ? threads_ * 4 : 1) {}
    CellParts(Frame& frame, const CellSharing& sharing, int ncell)
        : CellParts(frame.team(), sharing.threads_for(ncell > 0 ? static_cast<std::size_t>(ncell) : 0, frame.team()),
                    ncell > 0 ? static_cast<std::size_t>(ncell) : 0) {}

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
