// The run context: every piece of run-wide state lives here, owned by the
// subsystem object that keeps it. main() builds one Run; a test builds a fresh
// one on a temporary directory, an in-memory console and a fixed clock.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "frame/clock.hpp"
#include "frame/console.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/run_log.hpp"
#include "frame/run_state.hpp"
#include "frame/run_timers.hpp"
#include "frame/run_status.hpp"
#include "frame/model_schedule.hpp"
#include "frame/switches.hpp"
#include "grids/grid_state.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "crop_damage/crop_tables.hpp"

namespace kelvaro {

class Run {
public:
    // The screen, the clock and the stream for the stop texts and for what is
    // meant for files not yet open; tests pass memory versions of each.
    Run(std::unique_ptr<ConsoleScreen> screen, std::unique_ptr<Clock> clock, std::ostream& err,
        std::istream& in);

    RunState state;          // run files, identity, switches, run mode, model step
    ErrorState errors;       // message lines, error flag, stop guards
    FileUnits files;         // open files by number
    ControlFile control;     // item reader's working state and cached directories
    Console console;         // status rows
    RunTimers timers;        // TimStart .. TimReset and the print step
    RunLog log;              // log and MapStack index state
    RunStatus status;        // banner, progress row, run time
    ModelSchedule schedule;  // what the day loop calls in the models
    DamageSwitches damage_switches;
    GridState grids;
    HydroLinkState hydro_link;
    CropTables crop_tables;

    Clock& clock() { return *clock_; }
    std::ostream& err() { return *err_; }
    std::istream& in() { return *in_; }

private:
    std::unique_ptr<Clock> clock_;
    std::ostream* err_;
    std::istream* in_;
};

}  // namespace kelvaro
