// The frame: the run's services and their state, and nothing of the models.
// main() builds one inside the run; a test builds a fresh one on a temporary
// directory, an in-memory console and a fixed clock.
#pragma once

#include <iosfwd>
#include <memory>

#include "frame/clock.hpp"
#include "frame/console.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/run_log.hpp"
#include "frame/run_state.hpp"
#include "frame/run_status.hpp"
#include "frame/run_timers.hpp"
#include "frame/switches.hpp"
#include "frame/work_sharing.hpp"
#include "frame/worker_team.hpp"

namespace kelvaro {

class Frame {
public:
    // The screen, the clock and the stream for the stop texts and for what is
    // meant for files not yet open; tests pass memory versions of each.
    Frame(std::unique_ptr<ConsoleScreen> screen, std::unique_ptr<Clock> clock, std::ostream& err,
          std::istream& in);

    RunState state;          // run files, identity, switches, run mode, model step
    ErrorState errors;       // message lines, error flag, stop guards
    FileUnits files;         // open files by number
    ControlFile control;     // item reader's working state and cached directories
    Console console;         // status rows
    RunTimers timers;        // TimStart .. TimReset and the print step
    RunLog log;              // log and MapStack index state
    RunStatus status;        // banner, progress row, run time
    DamageSwitches damage_switches;
    SharingPolicy sharing;   // how each kind of work goes on the team

    Clock& clock() { return *clock_; }
    std::ostream& err() { return *err_; }
    std::istream& in() { return *in_; }

    // The run's one team of threads, which every piece of work shares out
    // over: made on first use, with as many threads as the process may run
    // on (affinity mask, cgroup quota), or `threads` after use_team_of, or
    // the team lent by use_team, which must outlive the frame's use of it.
    // A team the system gives fewer threads than asked says so in the log.
    WorkerTeam& team();
    void use_team_of(int threads, const WorkerTeam::HelperStart& start = {});
    void use_team(WorkerTeam& team);

private:
    void make_team(int threads, const WorkerTeam::HelperStart& start);

    std::unique_ptr<WorkerTeam> own_team_;
    WorkerTeam* team_ = nullptr;
    std::unique_ptr<Clock> clock_;
    std::ostream* err_;
    std::istream* in_;
};

}  // namespace kelvaro
