// The control file's syntax: the item reader, its word splitter and the two
// Table block readers. Each call rescans the file from its first line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

class Frame;

inline constexpr const char* kItemNotFound = "ItemNotFound";
inline constexpr std::size_t kControlLineLength = 255;
inline constexpr std::size_t kMaxValueWords = 100;

struct ItemTable {
    struct Row {
        std::string name;
        std::string unit;
    };
    std::vector<Row> rows;
    bool found = false;
    int count() const { return static_cast<int>(rows.size()); }
};

struct ValueTable {
    std::vector<double> values;
    bool found = false;
    int count() const { return static_cast<int>(values.size()); }
};

struct ControlFile {
    std::vector<std::string> value_words;  // words of the last split text
    std::optional<std::string> layers_directory;
    std::optional<std::string> tables_directory;
};

// The words of a value: tabs are blanks, runs of blanks count once, at most
// 100 words (further words are dropped).
std::vector<std::string> split_value_words(std::string_view text);
void split_value_words(Frame& frame, std::string_view text);

// Word `index` of the item's value, or "ItemNotFound" for an absent optional
// item. `opt` is "N" (necessary, the default) or "O" (optional). `file` reads
// another open text file instead of the control file.
std::string get_control_item(Frame& frame, std::string_view item, int index = 1,
                             std::string_view opt = "N", std::string_view options = {},
                             std::optional<int> file = std::nullopt);
// The first word of an optional item; nothing where the item is absent.
std::optional<std::string> optional_control_item(Frame& frame, std::string_view item, std::string_view options = {});

ItemTable read_table_items(Frame& frame, std::string_view opt = "O", std::optional<int> file = std::nullopt);
ValueTable read_table_values(Frame& frame, std::string_view list_name, std::string_view opt = "O",
                             std::optional<int> file = std::nullopt);

// One run-wide warning (log, and screen at the normal end) for every line of
// the control file that no item can come from: a line that is not blank, no
// comment and no row of a Table block, and that does not begin with one of
// `known_names` followed by a blank, as the item reader matches a name.
void warn_of_lines_without_known_name(Frame& frame, std::span<const std::string_view> known_names);

// Where a line begins with `item` and a tab, which the item reader does not
// take for the item's line: message line 3 says so, for a stop about the
// item that is then missing. Reads `file` instead of the control file.
void note_tab_after_item(Frame& frame, std::string_view item, std::optional<int> file = std::nullopt);

const std::string& get_layers_directory(Frame& frame);
const std::string& get_tables_directory(Frame& frame);

// No run calls this; it is kept, and ValueWords tests it.
int count_words(std::string_view text);
// No run calls this; it is kept, and ValueWords tests it.
std::string get_word(std::string_view text, int n);
// No run calls this; it is kept, and CheckedNumber tests it.
double get_checked_number(Frame& frame, std::string_view item, int index = 1, std::string_view opt = "N",
                          std::string_view options = {}, std::optional<double> lower = std::nullopt,
                          std::optional<double> upper = std::nullopt);

}  // namespace kelvaro
