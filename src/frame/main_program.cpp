/*
 * Runs a model run from start to end. start_run names the run files from the run id and checks the
 * control file. It then creates the log, the optional MapStack file and the error file, reads the
 * switches and sets the timers. After model setup, run_day_loop steps simulated time and does
 * print and year-end work as their timers fall due.
 */
#include "frame/main_program.hpp"

#include "frame/calendar.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/model_schedule.hpp"
#include "frame/run.hpp"
#include "frame/run_log.hpp"
#include "frame/run_status.hpp"
#include "frame/run_timers.hpp"
#include "frame/text_input.hpp"

namespace kelvaro {

namespace {

constexpr const char* kYesNo = "ja nee yes no";

// Only the exact words ja and yes count; any other text, a missing item included, reads as no.
bool is_yes(const std::string& value) { return value == "ja" || value == "yes"; }

// An optional item: a missing one gives kItemNotFound rather than stopping the run.
std::string optional_item(Run& run, std::string_view item, std::string_view options = {}) {
    return get_control_item(run, item, 1, "O", options);
}

// With directory runs, id r1 and tail .inp this gives runs/r1.inp.
std::string run_file_name(const RunFiles& f, std::string_view tail) {
    return f.run_directory + "/" + f.run_id + std::string(tail);
}

// Before the error file exists a failure cannot go through the stop: it ends
// the run at once, leaving nothing behind.
void open_control_file(Run& run) {
    RunFiles& f = run.state.files;
    f.control_file = run_file_name(f, f.inp_extension);
    OpenMode mode;
    mode.status = "OLD";
    int status = 0;
    f.control_unit = run.files.open(f.control_file, mode, status);
    // A unit of 0 means the file would not open.
    if (f.control_unit == 0) stop_immediately(kIllegalRunId);

    std::FILE* fp = run.files.stream(f.control_unit);
    LineReader reader(fp, kControlLineLength);
    std::string line;
    LineStatus s;
    // Reads to the end once, so a line that cannot be read fails here, before any run file exists;
    // only the final status counts.
    while ((s = reader.next(line)) == LineStatus::ok) {
    }
    if (s == LineStatus::error) stop_immediately(kIllegalRunId);
    reader.rewind();
}

void read_run_switches(Run& run) {
    RunState& st = run.state;
    EvaluationSwitches& ev = st.evaluation;
    ev.preprocessor_on = is_yes(optional_item(run, "KELVARO preprocessor", kYesNo));
    const std::string main_value = optional_item(run, "KELVARO main", kYesNo);
    // Main is on only when the item is present and is neither no nor nee; any other value turns it
    // on.
    ev.main_on = !(main_value == kItemNotFound || main_value == "no" || main_value == "nee");
    run.console.show_console_line(ev.preprocessor_on ? " KELVARO module     : preprocess (PRV2KVR)"
                                                     : " KELVARO module     : main",
                                  17);

    const std::string modules = optional_item(run, "KELVARO rekenmodules");
    // Without the item, every module a to e is on; with it, each is on when its letter appears
    // anywhere, case ignored, so AC turns on a and c only.
    if (modules == kItemNotFound) {
        ev.module_a = ev.module_b = ev.module_c = ev.module_d = ev.module_e = true;
    } else {
        const std::string letters = to_lower_case(modules);
        const auto has = [&](char c) { return letters.find(c) != std::string::npos; };
        ev.module_a = has('a');
        ev.module_b = has('b');
        ev.module_c = has('c');
        ev.module_d = has('d');
        ev.module_e = has('e');
    }

    st.run_mode = 1;
    const std::string format = optional_item(run, "Format output", "ascii idf");
    st.output_format = format == kItemNotFound ? "ascii" : format;
    st.write_layers_on = is_yes(optional_item(run, "WriteLayers", kYesNo));
    st.write_tables_on = is_yes(optional_item(run, "WriteTables", kYesNo));
}

}  // namespace

void start_run(Run& run, const ProgramArguments& args) {
    RunState& st = run.state;
    RunFiles& f = st.files;
    st.identity = ModelIdentity{};
    f.inp_extension = ".inp";
    f.err_extension = ".err";
    f.default_log_extension = ".log";

    f.run_id.clear();
    parse_command_line(run, args);
    open_control_file(run);

    st.log_format = optional_item(run, "Format log", "log xml");
    f.xml_log = st.log_format == "xml";
    // Only the exact value xml gives an .xml log; log, or a missing item, gives the default .log.
    f.log_extension = f.xml_log ? ".xml" : f.default_log_extension;
    f.log_file = run_file_name(f, f.log_extension);
    f.log_unit = recreate_file(run, f.log_file);
    write_log_header(run);

    f.map_stack_on = is_yes(optional_item(run, "MapStack", kYesNo));
    f.map_stack_file = run_file_name(f, "_MapStack" + f.log_extension);
    if (f.map_stack_on) {
        f.map_stack_unit = recreate_file(run, f.map_stack_file);
        open_map_stack_index(run);
    }

    f.error_file = run_file_name(f, f.err_extension);
    f.error_unit = recreate_file(run, f.error_file);

    show_run_status(run, 1);
    run.console.show_console_line(" Process            : read settings", 22);
    read_run_switches(run);
    run.console.show_console_line(" Process            : done", 22);

    const std::string step = optional_item(run, "OptDelTimPrn", "OneDay OneDecade OneMonth OneYear");
    // A missing print step falls back to OneYear.
    setup_run_timers(run, true, true, step == kItemNotFound ? std::string("OneYear") : step);
    st.model_step = "OneDay";
    st.model_step_factor = 1.0;
}

void run_day_loop(Run& run) {
    const RunState& st = run.state;
    const bool per_step = st.evaluation.preprocessor_on;
    // A do-while, so one step is always taken even when the start time already reaches the end.
    do {
        show_run_status(run, 2);
        if (per_step) {
            run.console.show_console_line(" KELVARO module     : PRV2KVR", 17);
            const DateRecord current_date = make_date_record(get_tim_sim(run));
            // Preprocessor day work gets the decade of the current simulation date.
            run_day_work(run, static_cast<int>(current_date.decade));
        }
        advance_timer(run, "TimSim", st.model_step, st.model_step_factor);
        // Print work runs only in preprocessor mode, but the reset check runs in both modes, so
        // year-end work also happens in main mode; each timer is advanced after its work.
        if (per_step && get_tim_sim(run) >= get_tim_prn(run)) {
            run_print_work(run);
            advance_timer(run, "TimPrn", run.timers.print_step, run.timers.print_factor);
        }
        if (get_tim_sim(run) >= get_tim_reset(run)) {
            run_year_end_work(run);
            advance_timer(run, "TimReset", "OneYear");
        }
    } while (get_tim_sim(run) < get_tim_end(run));
}

void main_program(Run& run, const ProgramArguments& args) {
    start_run(run, args);
    run_model_setup(run);
    run_day_loop(run);
    show_run_status(run, 4);
    finish_run(run, 0);
}

}  // namespace kelvaro
