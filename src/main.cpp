// kelvaro RUNID: runs the control file RUNID.inp from start date to end date.
#include <csignal>
#include <iostream>
#include <memory>

#include "frame/errors.hpp"
#include "run/main_program.hpp"
#include "run/run.hpp"

namespace {

void status_line_lost(int) {}

// Standard output carries only the status lines: with its reader gone
// (`kelvaro RUNID | head`) a write fails with EPIPE and the line is lost,
// while the run goes on to write its files and its stop text. A handler that
// does nothing rather than SIG_IGN, so that a program the run starts gets the
// default action back.
void keep_running_without_standard_output() {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = status_line_lost;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    keep_running_without_standard_output();
    kelvaro::ProgramArguments args(argv, argv + argc);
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
