// The control file as the start of a run reads it (settings, switches, run
// timers), then its Table blocks, the model step and the checked numbers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/control_file.hpp"
#include "frame/run_timers.hpp"
#include "run/main_program.hpp"
#include "support/fuzz_frame.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::FuzzFrame f;
    Frame& frame = f.frame();
    f.write_file("run.inp", fuzzing::as_text(data, size));
    fuzzing::run_reader([&] {
        start_run(frame, {"kelvaro", "run"});
        check_period_alignment(frame);
        get_model_time_step(frame);
        get_model_time_factor(frame);
        read_table_items(frame, "O");
        read_table_values(frame, "Luse", "O");
        get_checked_number(frame, "Number", 2, "O", {}, -1e6, 1e6);
        get_layers_directory(frame);
        get_tables_directory(frame);
    });
    return 0;
}
