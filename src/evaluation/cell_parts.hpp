// The per-cell work of the yearly evaluation in parts of a cell set's cells
// on the run's team. Each cell's result depends on that cell alone; what
// shows in the order of the cells (the first failing cell, a warning at the
// first cell that needs it) each part keeps for its own cells, and the
// caller tells it in part order afterwards.
#pragma once

#include <cstddef>

#include "frame/frame.hpp"
#include "frame/worker_team.hpp"

namespace kelvaro {

class CellParts {
public:
    CellParts(Frame& frame, const CellSharing& sharing, int ncell)
        : team_(frame.team()),
          ncell_(ncell > 0 ? static_cast<std::size_t>(ncell) : 0),
          threads_(sharing.threads_for(ncell_, team_)),
          count_(threads_ > 1 ? threads_ * 4 : 1) {}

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
