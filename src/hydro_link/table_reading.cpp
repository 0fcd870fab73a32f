/*
 * Builds table file names from control-file items, opens and closes table files with a status line
 * on console row 23, and narrows integers read as 64-bit values to int, refusing any value outside
 * the int range instead of wrapping it.
 */
#include "hydro_link/table_reading.hpp"

#include <climits>

#include "frame/control_file.hpp"

namespace kelvaro {

std::optional<std::string> table_file_name(Frame& frame, std::string_view item, std::string_view opt) {
    const std::string value = get_control_item(frame, item, 1, opt);
    if (opt == "O" && value == "ItemNotFound") return std::nullopt;
    std::string name(trim_right(value));
    // "svat" becomes "svat.inp" and "svat.inp" stays as it is; a name under four characters always
    // gets the suffix.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".inp") != 0) name += ".inp";
    return name;
}

int open_table_file(Frame& frame, const std::string& name) {
    frame.console.show_console_line(" Subprocess         : reading \"" + file_name_part(name) + "\"", 23);
    return open_file(frame, name, "OLD");
}

void close_table_file(Frame& frame, int unit) {
    close_unit(frame, unit);
    frame.console.show_console_line(" Subprocess         : done", 23);
}

bool read_int32_field(std::string_view line, int column, int width, int& value) {
    long long v = 0;
    if (!read_int_field(line, column, width, v) || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

bool parse_int32_word(std::string_view word, int& value) {
    long long v = 0;
    if (!parse_free_int(word, v) || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace kelvaro
