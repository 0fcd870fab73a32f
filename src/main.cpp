// kelvaro RUNID: runs the control file RUNID.inp from start date to end date.
#include <iostream>
#include <memory>

#include "frame/console.hpp"
#include "frame/errors.hpp"
#include "frame/signals.hpp"
#include "run/main_program.hpp"
#include "run/run.hpp"

int main(int argc, char** argv) {
    kelvaro::ProgramArguments args(argv, argv + argc);
    kelvaro::handle_program_signals();
    kelvaro::Run run(kelvaro::make_standard_screen(), std::make_unique<kelvaro::SystemClock>(), std::cerr,
                     std::cin);
    try {
        kelvaro::main_program(run, args);
    } catch (const kelvaro::RunStopped& stop) {
        // A stop before the run's end sequence (no run id, a bad name) leaves
        // its lines on the screen: on a terminal they join the user's own
        // screen before the stop text does.
        run.frame.console.leave_console(0, kelvaro::kConsoleRows - 1);
        std::cerr << stop.stop_text << '\n';
        return 0;
    }
}
