#include "frame/errors.hpp"

#include <istream>
#include <ostream>
#include <vector>

#include "frame/frame.hpp"
#include "frame/signals.hpp"
#include "frame/text_format.hpp"

namespace kelvaro {

namespace {

constexpr std::size_t kMessageLength = 255;

// The error screen: the run, the file, and the three message lines, which
// stay on the user's screen when the run ends.
constexpr int kErrorRunRow = 2;
constexpr int kErrorFileRow = 3;
constexpr int kErrorMessageRow = 5;
constexpr int kErrorLastKeptRow = kErrorMessageRow + 2;

std::string number_field(std::optional<long long> number, int width) {
    return format_int(number.value_or(0), width);
}

void wait_for_enter(Frame& frame) {
    // A user who answers with Ctrl-C, or whose terminal closes, ends the run
    // here: the message must then be in the error file, after the log's
    // lines, and on the user's screen, with nothing of it left in a buffer.
    const RunFiles& f = frame.state.files;
    frame.files.flush(f.log_unit);
    frame.files.flush(f.error_unit);
    frame.err().flush();
    frame.console.screen().keep_if_broken_off(kErrorRunRow, kErrorLastKeptRow);
    frame.console.show_console_line(" Press Enter to continue", 9);
    std::string answer;
    // A closed or empty standard input counts as Enter: an unattended run never hangs.
    std::getline(frame.in(), answer);
}

// Closes a run file, with a flush where `check` asks for one: at the normal
// end a failure turns the run into a failed one (the error file is still there then).
void close_run_file(Frame& frame, int& unit, bool check) {
    const std::string name = frame.files.name_of(unit);
    int status = frame.files.close(unit, check);
    unit = 0;
    if (check && status != 0) stop_close_error(frame, name, status);
}

[[noreturn]] void end_sequence(Frame& frame, bool failed) {
    RunFiles& f = frame.state.files;
    const std::string end_time = format_log_time(frame.clock().now());
    const bool check = !failed;
    if (check) {
        // Everything written must reach the disk before the run says it succeeded.
        for (int unit : frame.files.open_units()) {
            if (!frame.files.file(unit)->writable) continue;
            int status = frame.files.flush(unit);
            if (status != 0) stop_close_error(frame, frame.files.name_of(unit), status);
        }
    }
    if (f.map_stack_on) {
        close_map_stack_index(frame);
        f.map_stack_on = false;
        close_run_file(frame, f.map_stack_unit, check);
    }
    write_log_footer(frame, end_time, failed);
    close_run_file(frame, f.log_unit, check);
    if (!failed) {
        close_run_file(frame, f.error_unit, false);
        std::remove(system_path(f.error_file).c_str());
    }
    std::vector<int> units = frame.files.open_units();
    for (auto it = units.rbegin(); it != units.rend(); ++it) frame.files.close(*it, false);
    // On a terminal the status screen gives way to the user's own, which
    // keeps the outcome: the error screen's rows, or the end rows.
    if (failed) {
        frame.console.leave_console(kErrorRunRow, kErrorLastKeptRow);
    } else {
        frame.console.leave_console(22, 23);
        frame.console.clear_console();
        for (const std::string& warning : frame.log.screen_warnings) frame.err() << warning << '\n';
    }
    frame.console.set_console_row(20);
    throw RunStopped{failed ? kStopFailed : kStopNormal};
}

}  // namespace

std::array<std::string, 2> catalogue_lines(int code, std::string_view name, std::optional<long long> number,
                                           std::string_view text) {
    const std::string n(trim_right(name));
    const std::string t(trim_right(text));
    const std::string iostat = "ERROR iostat: " + number_field(number, 4);
    const std::string yyyymmdd = "ERROR time format: yyyymmdd";
    switch (code) {
        case 1001: return {"ERROR file: " + n + " does not exist", ""};
        case 1002: return {"ERROR while opening file: " + n, iostat};
        case 1003: return {"ERROR internal error if Opt is given it should either be N or O", ""};
        case 1004: return {"ERROR unable to set time of start simulation", yyyymmdd};
        case 1005: return {"ERROR unable to set time of end simulation", yyyymmdd};
        case 1006: return {"ERROR Start or end of simulation before 01-Jan-1900", yyyymmdd};
        case 1007: return {"ERROR Month in start or end of simulation is greater than 12", yyyymmdd};
        case 1008: return {"ERROR Day in start or end of simulation is greater length of month", yyyymmdd};
        case 1009: return {"ERROR End of simulation is before start of simulation", ""};
        case 1010: return {"ERROR During internal read, item is not a number: " + n, iostat};
        case 1011: return {"ERROR Wrong OptDelTimPrn given", "ERROR programming error"};
        case 1012: return {"ERROR while closing file", iostat};
        case 1013: return {"ERROR file for item: " + n + " does not exist", ""};
        case 1014: return {"ERROR Mismatch between start of simulation and OptDelTimPrn",
                           "ERROR Check OptDelTimPrn or TimStart"};
        case 1015: return {"ERROR Mismatch between end of simulation and OptDelTimPrn",
                           "ERROR Check OptDelTimPrn or TimEnd"};
        case 1016: return {"ERROR Mismatch between year end and OptDelTimPrn times FacDelTimPrn",
                           "ERROR Check OptDelTimPrn or FacDelTimPrn"};
        case 2001: return {"ERROR while reading file: " + n, iostat};
        case 2002: return {"ERROR could not find item: " + n + " in controlfile", ""};
        case 2003: return {"ERROR itemnumber: " + number_field(number, 12) + " does not exist",
                           "ERROR check item: " + n + " in controlfile"};
        case 2005: return {"ERROR unknown extension in filename: " + n, ""};
        case 3001: return {"ERROR while writing file: " + n, iostat};
        case 3002: return {"ERROR while writing idf-file: " + n, ""};
        case 3003: return {"ERROR When writting MapStack fileID needs to be defined", "ERROR programming error"};
        case 3004: return {"ERROR Directory of file: " + n + " does not exist", ""};
        case 3005: return {"ERROR while creating directory of file: " + n, ""};
        case 3006: return {"ERROR unable to convert unit of layer to unit: " + n, ""};
        case 3007: return {"ERROR unable to read none-equidistant idf-file: " + n, "ERROR dx and dy should be equal"};
        case 3008: return {"ERROR unable to read idf-file: " + n, "ERROR usage of Top and Bot values not implemented"};
        case 3009: return {"ERROR unable to read idf-file: " + n, "ERROR usage of units not implemented"};
        case 3020: return {"ERROR unable to convert unit of layer from unit: " + n, ""};
        case 3021: return {"ERROR unable to convert unit of layer to unit: " + n, ""};
        case 3022: return {"ERROR internal unable to convert unit", "ERROR missing area of interest"};
        case 4000: return {"ERROR while reading/writing netcdf-file: " + t, ""};
        case 4001: return {"ERROR Ascii files have different setup", "ERROR Check file: " + n};
        case 5001: return {"ERROR cannot find key item: " + n, "ERROR check key-file VESTRO"};
        case 5002: return {"ERROR cannot find ID: " + number_field(number, 8), "ERROR check key-file VESTRO"};
        case 5011: return {"ERROR only one timestep should be written, see file: " + n, ""};
        case 5012: return {"ERROR Start of simulation not found in timer-file",
                           "ERROR check tim-file VESTRO for time: " + n};
        case 5013: return {"ERROR End of simulation not found in timer-file",
                           "ERROR check tim-file VESTRO for time: " + n};
        case 5021: return {"ERROR some of the selected cells dont have modelresults, see file: " + n, ""};
        case 5031: return {"ERROR can not find layer for key item: " + n, ""};
        case 5032: return {"ERROR can not find item for name: " + n, ""};
        case 5041: return {"ERROR unknown unit of layer", "ERROR can not convert unit: " + n};
        case 6001: return {"ERROR price elasticity should be negative, check file: " + n, ""};
        case 7001: return {"ERROR maximum river systems exceeded for MODFLOW", ""};
        case 7002: return {"ERROR maximum drainage systems exceeded for MODFLOW", ""};
        case 9901:
        case 9902:
        case 9903: return {t, ""};
        default: return {"ERROR unknown", ""};
    }
}

void set_message_line(Frame& frame, int line, std::string_view text) {
    if (line < 1 || line > 3) return;
    std::string_view t = trim_right(text);
    if (t.size() > kMessageLength) t = t.substr(0, kMessageLength);
    frame.errors.message_lines[static_cast<std::size_t>(line - 1)] = std::string(t);
}

void raise_error(Frame& frame, int code, std::string_view name, std::optional<long long> number, std::string_view text) {
    const std::array<std::string, 2> lines = catalogue_lines(code, name, number, text);
    stop_with_lines(frame, lines[0], lines[1]);
}

void stop_with_lines(Frame& frame, std::string_view line1, std::string_view line2, std::string_view line3) {
    frame.errors.error_flag = true;
    set_message_line(frame, 1, line1);
    if (!line2.empty()) set_message_line(frame, 2, line2);
    if (!line3.empty()) set_message_line(frame, 3, line3);
    stop_with_messages(frame);
}

void stop_read_error(Frame& frame, std::string_view file, int status) { raise_error(frame, 2001, file, status); }

void stop_close_error(Frame& frame, std::string_view file, int status) {
    const std::array<std::string, 2> lines = catalogue_lines(1012, {}, status, {});
    stop_with_lines(frame, lines[0], lines[1], "ERROR check file: " + std::string(trim_right(file)));
}

void stop_with_messages(Frame& frame) { stop_with_messages_on_unit(frame, std::nullopt); }

void stop_with_messages_on_unit(Frame& frame, std::optional<int> unit) {
    ErrorState& e = frame.errors;
    e.error_flag = true;
    ++e.stop_depth;
    if (e.stop_depth > 2) {
        // Something failed on the way out twice over: leave without more reporting.
        throw RunStopped{kStopFailed};
    }
    const int file_unit = unit.value_or(frame.state.files.control_unit);
    if (!e.stop_under_way) {
        e.stop_under_way = true;
        if (get_control_item(frame, "PauseError", 1, "O", "Yes No") == "No") e.pause_on = false;
    }
    frame.console.clear_console();
    frame.console.show_console_line(" An error was found in run " + std::string(trim_right(frame.state.files.run_id)),
                                    kErrorRunRow);
    frame.console.show_console_line(" The error occurred in file " + frame.files.name_of(file_unit), kErrorFileRow);
    std::vector<std::string> written;
    for (int i = 0; i < 3; ++i) {
        const std::string line(trim_right(e.message_lines[static_cast<std::size_t>(i)]));
        if (line.empty()) continue;
        frame.console.show_console_line(line, kErrorMessageRow + i);
        if (frame.state.files.xml_log && frame.state.files.log_unit != 0) write_log_element(frame, 0, line);
        write_line_quietly(frame, frame.state.files.error_unit, line);
        written.push_back(line);
    }
    // An error file that cannot take the message (a full device, the file
    // size limit) leaves a batch user no reason anywhere: standard error gets
    // its lines too, before the last line it gets at the end.
    const int error_unit = frame.state.files.error_unit;
    if (error_unit != 0 && frame.files.is_open(error_unit) && frame.files.flush(error_unit) != 0) {
        for (const std::string& line : written) frame.err() << line << '\n';
    }
    // The message is the reason the run failed: a signal that ends the wait
    // for Enter, or the end sequence, adds no line of its own after it.
    if (!written.empty()) stop_reporting_ending_signals();
    if (e.pause_on) wait_for_enter(frame);
    end_sequence(frame, true);
}

void finish_run(Frame& frame, int status) {
    if (status != 0) frame.errors.error_flag = true;
    end_sequence(frame, status != 0);
}

void stop_immediately(std::string stop_text) { throw RunStopped{std::move(stop_text)}; }

}  // namespace kelvaro
