// What every reader of the model's fixed-column and free-form tables shares:
// the file name with ".inp", the status row, the lines and the read error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/text_input.hpp"

namespace kelvaro {

// The first word of the item with ".inp" added unless it ends so already;
// nothing for an absent optional item (`opt` "O").
std::optional<std::string> table_file_name(Frame& frame, std::string_view item, std::string_view opt = "N");

// Shows the reading line on row 23 and opens the file with status "OLD".
int open_table_file(Frame& frame, const std::string& name);
// Closes the file and shows the done line.
void close_table_file(Frame& frame, int unit);

// A 32-bit integer field; false when unreadable or out of range.
bool read_int32_field(std::string_view line, int column, int width, int& value);
// A free-form 32-bit integer word; false otherwise.
bool parse_int32_word(std::string_view word, int& value);

// Each line of the open file in turn, from its start; a line that `per_line`
// refuses (false) or a failed read stops the run with the read error.
template <typename PerLine>
void for_each_table_line(Frame& frame, int unit, const std::string& name, PerLine per_line) {
    LineReader reader(frame.files.stream(unit));
    std::string line;
    while (true) {
        const LineStatus s = reader.next(line);
        if (s == LineStatus::end) break;
        if (s == LineStatus::error) stop_read_error(frame, name, reader.status());
        if (!per_line(line)) stop_read_error(frame, name, kFormatErrorStatus);
    }
}

}  // namespace kelvaro
