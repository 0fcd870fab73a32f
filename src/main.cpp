// kelvaro RUNID: runs the control file RUNID.inp from start date to end date.
#include <iostream>
#include <memory>

#include "frame/errors.hpp"
#include "run/main_program.hpp"
#include "run/run.hpp"

int main(int argc, char** argv) {
    kelvaro::ProgramArguments args(argv, argv + argc);
    kelvaro::Run run(kelvaro::make_standard_screen(), std::make_unique<kelvaro::SystemClock>(), std::cerr,
                     std::cin);
    try {
        kelvaro::main_program(run, args);
    } catch (const kelvaro::RunStopped& stop) {
        std::cerr << stop.stop_text << '\n';
        return 0;
    }
}
