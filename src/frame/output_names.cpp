/*
 * Builds output file names from a base name. It trims the base and drops known extensions. For a
 * series it then fills the date placeholders from the simulation clock (grids with MapStack off)
 * or replaces a trailing series number (grids with MapStack on, and csv). Finally it adds the
 * kind's extension, or, for an existing map, returns the first of the esri ascii, netcdf and idf
 * files that exists.
 */
#include "frame/output_names.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

#include "frame/calendar.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/run_timers.hpp"
#include "frame/text_input.hpp"

namespace kelvaro {

namespace {

// Compares case-blind, so an upper-case ending matches a lower-case extension.
bool ends_with_ignoring_case(std::string_view text, std::string_view end) {
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    return text.size() >= end.size() && std::equal(end.begin(), end.end(), text.end() - end.size(),
                                                   [&](char a, char b) { return lower(a) == lower(b); });
}

// Each test works on the result of the one before, so "x.idf.asc" loses both.
void drop_known_extensions(std::string& name) {
    for (FileKind kind : {FileKind::esri_ascii, FileKind::idf, FileKind::netcdf, FileKind::csv}) {
        const std::string_view ext = extension_of(kind);
        if (ends_with_ignoring_case(name, ext)) name.erase(name.size() - ext.size());
    }
}

// Replaces an old series number at the end of the name ("_0003" of width 4)
// by "_" and the new one.
void renumber(std::string& name, int number, int width) {
    // When the last width characters read as a number, they and the one character before them go:
    // rain_0003 with number 7 and width 4 becomes rain_0007, and rain alone also becomes
    // rain_0007.
    const std::size_t field = static_cast<std::size_t>(width);
    long long old_number = 0;
    if (name.size() > field &&
        read_int_field(std::string_view(name).substr(name.size() - field), 1, width, old_number)) {
        name.erase(name.size() - field - 1);
    }
    name += '_';
    name += zero_padded_number(number, width);
}

std::string date_text(const DateRecord& d, bool with_time) {
    const auto whole = [](double v) { return static_cast<long long>(v); };
    // Whole year, month and day pack as eight digits YYYYMMDD; with time, six digits HHMMSS
    // follow.
    std::string text =
        zero_padded_number(whole(d.year) * 10000 + whole(d.month) * 100 + whole(d.day), 8);
    if (with_time) text += zero_padded_number(whole(d.hour) * 10000 + whole(d.minute) * 100 + whole(d.second), 6);
    return text;
}

void put_dates(Frame& frame, std::string& name, std::optional<double> end_shift,
               std::optional<double> start, std::optional<double> start_shift) {
    // Hourly print steps add the time of day, so names within one day stay apart.
    const bool hourly = trim_right(frame.timers.print_step) == "OneHour";
    const auto shifted_text = [&](double time, std::optional<double> shift) {
        return date_text(make_date_record(shift ? add_time_interval(time, *shift) : time), hourly);
    };
    // <DateStart> is filled only when a start time is given; otherwise it stays in the name.
    if (start) name = replace_placeholder(name, "<DateStart>", shifted_text(*start, start_shift));
    const std::string end_text = shifted_text(get_tim_sim(frame), end_shift);
    name = replace_placeholder(name, "<DateEnd>", end_text);
    name = replace_placeholder(name, "<Date>", end_text);
}

}  // namespace

std::string zero_padded_number(long long value, int width) {
    const bool negative = value < 0;
    // Negation in unsigned arithmetic, so the most negative long long does not overflow.
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    char digits[24];
    char* const end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    // A number too long for its field keeps all its digits: asterisks would
    // give every later file of a series the same name.
    const auto zeros = std::max<std::ptrdiff_t>(width - (end - digits), 0);
    std::string text = negative ? "-" : "";
    // The sign stands outside the width: -42 with width 5 gives -00042.
    return text.append(static_cast<std::size_t>(zeros), '0').append(digits, end);
}

std::string replace_placeholder(std::string_view name, std::string_view placeholder,
                                std::string_view value) {
    // Trailing blanks of the name, placeholder, value and each part around a hit are dropped, so
    // padded fields join without gaps.
    std::string result(trim_right(name));
    const std::string_view key = trim_right(placeholder);
    if (key.empty()) return result;
    std::string_view insert = trim_right(value);
    // The word Space stands for one blank, which trimming would otherwise lose.
    if (insert == "Space") insert = " ";
    // A value holding the placeholder would be found again for ever: then only
    // the occurrences in front of the last replaced one are looked for.
    const bool value_holds_key = insert.find(key) != std::string_view::npos;
    std::size_t search_end = std::string::npos;
    for (;;) {
        // Without a self-containing value, search_end stays at the end, so each pass searches the
        // whole rebuilt name until no placeholder is left.
        const std::size_t at = result.rfind(key, search_end);
        if (at == std::string::npos) break;
        const std::string_view head = trim_right(std::string_view(result).substr(0, at));
        const std::string_view tail = trim_right(std::string_view(result).substr(at + key.size()));
        std::string next;
        next.reserve(head.size() + insert.size() + tail.size());
        next.append(head).append(insert).append(tail);
        result = std::move(next);
        if (value_holds_key) {
            // A hit at 0 has nothing in front of it, and at - 1 would wrap round.
            if (at == 0) break;
            search_end = at - 1;
        }
    }
    return result;
}

std::string make_output_file_name(Frame& frame, std::string_view base, FileKind kind,
                                  bool series, std::optional<double> end_shift,
                                  std::optional<int> number, std::optional<double> start,
                                  std::optional<double> start_shift) {
    std::string result(trim_right(base));
    drop_known_extensions(result);
    const bool gridded = kind != FileKind::netcdf && kind != FileKind::csv;

    if (series && gridded && !frame.state.files.map_stack_on) {
        put_dates(frame, result, end_shift, start, start_shift);
    } else if (series && (gridded || kind == FileKind::csv)) {
        // A numbered series needs a number; grids take a 4-digit one, csv an 8-digit one.
        if (!number) raise_error(frame, 3003);
        renumber(result, *number, gridded ? 4 : 8);
    }

    if (kind == FileKind::existing_map) {
        for (FileKind found : {FileKind::esri_ascii, FileKind::netcdf, FileKind::idf}) {
            const std::string name = result + std::string(extension_of(found));
            if (file_exists(frame, name, false)) return name;
        }
        // None of the three exists: error 1001 names the name without its extension.
        raise_error(frame, 1001, result);
    }
    return result + std::string(extension_of(kind));
}

}  // namespace kelvaro
