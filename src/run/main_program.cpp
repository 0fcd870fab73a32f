#include "run/main_program.hpp"

#include <new>
#include <stdexcept>

#include "frame/calendar.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/open_file_limit.hpp"
#include "frame/run_log.hpp"
#include "frame/run_status.hpp"
#include "frame/run_timers.hpp"
#include "frame/signals.hpp"
#include "frame/text_input.hpp"
#include "run/control_names.hpp"
#include "run/model_schedule.hpp"
#include "run/run.hpp"

namespace kelvaro {

namespace {

constexpr const char* kYesNo = "ja nee yes no";

bool is_yes(const std::optional<std::string>& value) { return value == "ja" || value == "yes"; }

std::string run_file_name(const RunFiles& f, std::string_view tail) {
    return f.run_directory + "/" + f.run_id + std::string(tail);
}

// Before the error file exists a failure cannot go through the stop: it ends
// the run at once, leaving nothing behind.
void open_control_file(Frame& frame) {
    RunFiles& f = frame.state.files;
    f.control_file = run_file_name(f, f.inp_extension);
    int status = 0;
    f.control_unit = frame.files.open(f.control_file, OpenMode{.status = "OLD"}, status);
    if (f.control_unit == 0) stop_immediately(kIllegalRunId);

    LineReader reader(frame.files.stream(f.control_unit), kControlLineLength);
    std::string line;
    LineStatus s;
    while ((s = reader.next(line)) == LineStatus::ok) {
    }
    if (s == LineStatus::error) stop_immediately(kIllegalRunId);
    reader.rewind();
}

void read_run_switches(Frame& frame) {
    RunState& st = frame.state;
    EvaluationSwitches& ev = st.evaluation;
    ev.preprocessor_on = is_yes(optional_control_item(frame, "KELVARO preprocessor", kYesNo));
    const std::optional<std::string> main_value = optional_control_item(frame, "KELVARO main", kYesNo);
    ev.main_on = main_value.has_value() && main_value != "no" && main_value != "nee";
    frame.console.show_console_line(ev.preprocessor_on ? " KELVARO module     : preprocess (PRV2KVR)"
                                                     : " KELVARO module     : main",
                                  17);

    // Without the item every module is on.
    const std::string letters = to_lower_case(optional_control_item(frame, "KELVARO rekenmodules").value_or("abcde"));
    const auto has = [&](char c) { return letters.find(c) != std::string::npos; };
    ev.module_a = has('a');
    ev.module_b = has('b');
    ev.module_c = has('c');
    ev.module_d = has('d');
    ev.module_e = has('e');

    st.run_mode = 1;
    st.output_format = grid_format_named(optional_control_item(frame, "Format output", "ascii idf").value_or("ascii"));
    st.write_layers_on = is_yes(optional_control_item(frame, "WriteLayers", kYesNo));
    st.write_tables_on = is_yes(optional_control_item(frame, "WriteTables", kYesNo));
}

// Whether the loop reached a year end.
bool run_day_loop(Run& run) {
    Frame& frame = run.frame;
    const RunState& st = frame.state;
    const bool per_step = st.evaluation.preprocessor_on;
    bool year_end = false;
    do {
        show_run_status(frame, 2);
        if (per_step) {
            frame.console.show_console_line(" KELVARO module     : PRV2KVR", 17);
            const DateRecord current_date = make_date_record(get_tim_sim(frame));
            run_day_work(run, static_cast<int>(current_date.decade));
        }
        advance_timer(frame, "TimSim", st.model_step, st.model_step_factor);
        if (per_step && get_tim_sim(frame) >= get_tim_prn(frame)) {
            run_print_work(run);
            advance_timer(frame, "TimPrn", frame.timers.print_step, frame.timers.print_factor);
        }
        if (get_tim_sim(frame) >= get_tim_reset(frame)) {
            run_year_end_work(run);
            advance_timer(frame, "TimReset", "OneYear");
            year_end = true;
        }
    } while (get_tim_sim(frame) < get_tim_end(frame));
    return year_end;
}

}  // namespace

// The run's start: settings, switches, run timers and the CSV tables.
void start_run(Frame& frame, const ProgramArguments& args) {
    // The CSV tables stay open for the whole run, one per output area.
    raise_open_file_limit();
    RunState& st = frame.state;
    RunFiles& f = st.files;
    parse_command_line(frame, args);
    open_control_file(frame);

    st.log_format = get_control_item(frame, "Format log", 1, "O", "log xml");
    f.xml_log = st.log_format == "xml";
    f.log_extension = f.xml_log ? ".xml" : f.default_log_extension;
    f.log_file = run_file_name(f, f.log_extension);
    f.log_unit = recreate_file(frame, f.log_file);
    write_log_header(frame);

    f.map_stack_on = is_yes(optional_control_item(frame, "MapStack", kYesNo));
    f.map_stack_file = run_file_name(f, "_MapStack" + f.log_extension);
    if (f.map_stack_on) {
        f.map_stack_unit = recreate_file(frame, f.map_stack_file);
        open_map_stack_index(frame);
    }

    f.error_file = run_file_name(f, f.err_extension);
    f.error_unit = recreate_file(frame, f.error_file);
    // A signal that ends the run from here on says so in the error file.
    report_ending_signals_in(fileno(frame.files.stream(f.error_unit)));

    show_run_status(frame, 1);
    show_process(frame, "read settings");
    read_run_switches(frame);
    // A misspelled item reads as absent: the run would go on without it.
    warn_of_lines_without_known_name(frame, known_control_names());
    show_process(frame, "done");

    const auto step = optional_control_item(frame, "OptDelTimPrn", "OneDay OneDecade OneMonth OneYear");
    setup_run_timers(frame, true, true, step.value_or("OneYear"));
    set_model_time_step(frame);
}

void main_program(Run& run, const ProgramArguments& args) {
    Frame& frame = run.frame;
    try {
        start_run(frame, args);
        run_model_setup(run);
        const bool year_end = run_day_loop(run);
        // The yearly evaluation works at year ends only: a run that ends
        // before one (a summer run) must not end without a word about it.
        if (frame.state.evaluation.main_on && !year_end) log_warning_for_screen(frame, kNoYearEndWarning);
    } catch (const std::bad_alloc&) {
        // The readers check every size a file gives against what the file can
        // hold; memory may still run out on a large run. That ends through the
        // stop like any failure: message, error file, the files closed.
        raise_error(frame, 9901, {}, std::nullopt, kOutOfMemory);
    } catch (const std::length_error&) {
        raise_error(frame, 9901, {}, std::nullopt, kOutOfMemory);
    }
    show_run_status(frame, 4);
    finish_run(frame, 0);
}

}  // namespace kelvaro
