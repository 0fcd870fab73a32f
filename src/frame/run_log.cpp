#include "frame/run_log.hpp"

#include <cmath>

#include "frame/clock.hpp"
#include "frame/control_file.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/run_timers.hpp"

namespace kelvaro {

namespace {

// The log and the index report no failure of their own: a lost line shows at
// the flush of the end sequence.
void put_line(Frame& frame, int unit, std::string_view text) { write_line_quietly(frame, unit, text); }

std::string line_element(int level, std::string_view description) {
    return "<line level=\"" + std::to_string(level) + "\" description=\"" + xml_escape(description) + "\" />";
}

void put_identity_elements(Frame& frame, int unit) {
    const ModelIdentity& id = frame.state.identity;
    put_line(frame, unit, line_element(3, "Name of model: " + id.name + " " + id.version));
    put_line(frame, unit, line_element(3, "Release date : " + id.release_date));
    put_line(frame, unit, line_element(3, "Developed by : " + id.developer));
}

// A date attribute pair: the date (yyyy-mm-dd) and " hh:mm" of a record.
std::string date_attributes(const DateRecord& r) {
    const std::string& t = r.text;
    return "date=\"" + xml_escape(t.substr(0, 10)) + "\" time=\"" +
           xml_escape(t.size() > 10 ? t.substr(10, 6) : std::string()) + "\"";
}

// Unit and multiplier of a print step over the run period; a step that has no
// index unit of its own leaves them as they were.
void index_time_step(std::string_view step, const DateRecord& s, const DateRecord& e, std::string& unit,
                     long long& multiplier) {
    const auto whole = [](double v) { return static_cast<long long>(v); };
    if (step == "OneDay") {
        unit = "day";
        multiplier = whole(std::floor(e.day_number)) - whole(std::floor(s.day_number));
    } else if (step == "OneDecade") {
        unit = "decade";
        multiplier = 36 * (whole(e.year) - whole(s.year)) + whole(e.decade) - whole(s.decade);
    } else if (step == "OneMonth") {
        unit = "month";
        multiplier = 12 * (whole(e.year) - whole(s.year)) + whole(e.month) - whole(s.month);
    } else if (step == "OneYear") {
        unit = "year";
        multiplier = whole(e.year) - whole(s.year);
    }
}

// The number of a series file: the digits (four or more) after the last
// underscore of the name without its extension, with `number_at` where they
// start; -1 when the name ends in no such number.
long long series_number(std::string_view base, std::size_t& number_at) {
    const std::size_t dot = base.rfind('.');
    const std::string_view stem = base.substr(0, dot);
    const std::size_t underscore = stem.rfind('_');
    if (underscore == std::string_view::npos) return -1;
    const std::string_view digits = stem.substr(underscore + 1);
    if (digits.size() < 4 || digits.size() > 18) return -1;
    long long number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    number_at = underscore + 1;
    return number;
}

}  // namespace

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c; break;
        }
    }
    return out;
}

void write_log_header(Frame& frame) {
    const RunFiles& f = frame.state.files;
    const ModelIdentity& id = frame.state.identity;
    const std::string start = format_log_time(frame.clock().now());
    const int unit = f.log_unit;
    if (f.xml_log) {
        put_line(frame, unit, R"(<?xml version="1.0" encoding="UTF-8" ?>)");
        put_line(frame, unit, std::string("<Diag xmlns=\"") + kDiagNamespace + "\" version=\"1.0\">");
        put_line(frame, unit, line_element(3, "Type of file : logfile"));
        put_identity_elements(frame, unit);
        put_line(frame, unit, line_element(3, "Start program at: " + start));
    } else {
        put_line(frame, unit, "Log-file of " + id.name + " " + id.version);
        put_line(frame, unit, "Release date: " + id.release_date);
        put_line(frame, unit, "Developed by: " + id.developer);
        put_line(frame, unit, "");
        put_line(frame, unit, "Start program at: " + start);
        put_line(frame, unit, "");
    }
}

void open_map_stack_index(Frame& frame) {
    RunLog& log = frame.log;
    if (log.geo_datum.empty()) log.geo_datum = optional_control_item(frame, "geoDatum").value_or(kDefaultGeoDatum);
    const int unit = frame.state.files.map_stack_unit;
    put_line(frame, unit, R"(<?xml version="1.0" encoding="UTF-8" ?>)");
    put_line(frame, unit, std::string("<MapStacks xmlns=\"") + kMapStacksNamespace + "\" version=\"1.0\">");
    put_line(frame, unit, line_element(3, "Type of file : MapStack"));
    put_identity_elements(frame, unit);
    put_line(frame, unit, "<geoDatum>" + xml_escape(log.geo_datum) + "</geoDatum>");
}

void write_log_element(Frame& frame, int level, std::string_view description) {
    const RunFiles& f = frame.state.files;
    if (f.xml_log) {
        put_line(frame, f.log_unit, line_element(level, description));
    } else {
        put_line(frame, f.log_unit, description);
    }
}

void log_xml_line(Frame& frame, std::string_view text) {
    const std::string_view t = trim_right(text);
    // An empty line is kept in a text log only.
    if (!t.empty() || !frame.state.files.xml_log) write_log_element(frame, 4, t);
}

void log_warning_for_screen(Frame& frame, std::string_view text) {
    log_xml_line(frame, text);
    frame.log.screen_warnings.emplace_back(trim_right(text));
}

void write_map_stack_entry(Frame& frame, std::string_view parameter, std::string_view file_name,
                           std::string_view unit, std::optional<std::string_view> time_step) {
    const RunFiles& f = frame.state.files;
    RunLog& log = frame.log;
    if (f.map_stack_on && !log.period_set) {
        log.period_start = make_date_record(get_tim_start(frame));
        log.period_end = make_date_record(get_tim_end(frame));
        log.period_set = true;
    }

    const std::string_view whole_parameter = trim_right(parameter);
    std::string_view short_parameter = whole_parameter;
    if (std::size_t p = whole_parameter.rfind('('); p != std::string_view::npos) {
        short_parameter = trim_right(whole_parameter.substr(0, p));
    }
    // The name as the file has it on disk, so that it can be copied from the log.
    const std::string file = system_path(file_name);
    log_xml_line(frame,
                 " -" + std::string(short_parameter) + " [" + std::string(trim_right(unit)) + "] (file: " + file + ")");

    if (!f.map_stack_on || !time_step) return;
    const std::string base(trim_right(file_name_part(file)));
    // One entry per series, for its file number 0. Numbers past 9999 keep all
    // their digits, so "0000" inside a name does not make a first file.
    std::size_t number_at = 0;
    if (series_number(base, number_at) != 0) return;

    index_time_step(trim_right(*time_step), log.period_start, log.period_end, log.step_unit, log.step_multiplier);

    const int index = f.map_stack_unit;
    put_line(frame, index, "<mapStack>");
    put_line(frame, index, "<locationId></locationId>");
    put_line(frame, index, "<parameterId>" + xml_escape(whole_parameter) + "</parameterId>");
    // Until some entry had a step of its own there is no unit to name.
    if (!log.step_unit.empty() && log.step_multiplier <= 9999) {
        put_line(frame, index, "<timeStep unit=\"" + xml_escape(log.step_unit) + "\" multiplier=\"" +
                                 std::to_string(log.step_multiplier) + "\" />");
    }
    put_line(frame, index, "<startDate " + date_attributes(log.period_start) + " />");
    put_line(frame, index, "<endDate " + date_attributes(log.period_end) + " /> ");
    put_line(frame, index, "<file>");
    const std::string pattern = base.substr(0, number_at);
    switch (frame.state.output_format) {
        case GridFormat::esri_ascii:
            put_line(frame, index, "<ascii file=\"" + xml_escape(pattern) + "????.asc\" /> ");
            break;
        case GridFormat::idf:
            put_line(frame, index, "<idf file=\"" + xml_escape(pattern) + "????.idf\" /> ");
            break;
        case GridFormat::unknown: break;
    }
    put_line(frame, index, "<!-- ???? is the file number in four digits; from 10000 on it has all its digits -->");
    put_line(frame, index, "</file>");
    put_line(frame, index, "</mapStack>");
}

void write_log_footer(Frame& frame, std::string_view end_time, bool failed) {
    write_log_element(frame, 3, "End of program at: " + std::string(end_time));
    if (failed) write_log_element(frame, 0, "Program failed");
    if (frame.state.files.xml_log) put_line(frame, frame.state.files.log_unit, "</Diag>");
}

void close_map_stack_index(Frame& frame) {
    if (!frame.state.files.map_stack_on) return;
    put_line(frame, frame.state.files.map_stack_unit, "</MapStacks>");
}

}  // namespace kelvaro
