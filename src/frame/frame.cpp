/*
 * Holds the run's services and the worker team that all work shares. team() builds an owned team
 * on first call, sized by usable_threads(). use_team_of swaps in an owned team of a given size,
 * and use_team swaps in a borrowed one, dropping the owned team. make_team logs when fewer threads
 * start than were asked for.
 */
#include "frame/frame.hpp"

#include <istream>
#include <ostream>
#include <string>

#include "frame/run_log.hpp"

namespace kelvaro {

Frame::Frame(std::unique_ptr<ConsoleScreen> screen, std::unique_ptr<Clock> clock, std::ostream& err,
             std::istream& in)
    : console(std::move(screen)), clock_(std::move(clock)), err_(&err), in_(&in) {}

WorkerTeam& Frame::team() {
    if (team_ == nullptr) make_team(usable_threads(), {});
    return *team_;
}

void Frame::use_team_of(int threads, const WorkerTeam::HelperStart& start) {
    team_ = nullptr;
    own_team_.reset();
    make_team(threads, start);
}

void Frame::use_team(WorkerTeam& team) {
    team_ = &team;
    own_team_.reset();
}

void Frame::make_team(int threads, const WorkerTeam::HelperStart& start) {
    own_team_ = std::make_unique<WorkerTeam>(threads, start);
    team_ = own_team_.get();
    const int wanted = team_->threads_wanted();
    const int have = team_->threads();
    if (have < wanted) {
        const std::string on = std::to_string(have) + (have == 1 ? " thread" : " threads");
        // Both counts leave out one thread, as the text speaks of helpers: with 8 wanted and 4
        // started it reads 3 of the 7.
        log_xml_line(*this, "WARNING " + std::to_string(have - 1) + " of the " + std::to_string(wanted - 1) +
                                " helper threads asked for could start, the system's limits leaving no room for "
                                "more; the run continues on " + on + ", with the same results");
    }
}

}  // namespace kelvaro
