#include "frame/frame.hpp"

#include <istream>
#include <ostream>

namespace kelvaro {

Frame::Frame(std::unique_ptr<ConsoleScreen> screen, std::unique_ptr<Clock> clock, std::ostream& err,
             std::istream& in)
    : console(std::move(screen)), clock_(std::move(clock)), err_(&err), in_(&in) {}

WorkerTeam& Frame::team() {
    if (team_ == nullptr) team_ = std::make_unique<WorkerTeam>(usable_threads());
    return *team_;
}

void Frame::use_team_of(int threads) {
    team_.reset();
    team_ = std::make_unique<WorkerTeam>(threads);
}

}  // namespace kelvaro
