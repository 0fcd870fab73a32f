#include "frame/control_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/errors.hpp"
#include "frame/frame.hpp"
#include "frame/run_log.hpp"
#include "frame/text_format.hpp"
#include "frame/text_input.hpp"

namespace kelvaro {

namespace {

// `name` stands in `line` at or after `from` with a blank (or the end of the
// line, which a padded line fills with blanks) right behind it.
bool contains_followed_by_blank(std::string_view line, std::string_view name, std::size_t from = 0) {
    if (name.empty()) return false;
    for (std::size_t p = line.find(name, from); p != std::string_view::npos; p = line.find(name, p + 1)) {
        std::size_t after = p + name.size();
        if (after == line.size() || line[after] == ' ') return true;
    }
    return false;
}

bool is_necessary(Frame& frame, std::string_view opt) {
    std::string_view o = trim_right(opt);
    if (o == "N") return true;
    if (o == "O") return false;
    raise_error(frame, 1003);
}

// The open stream of the file to read, rewound to its first line. A UTF-8
// byte-order mark in front of it, as some editors write one, is no part of
// the line.
std::FILE* rewound_stream(Frame& frame, std::optional<int> file, std::string& name) {
    const int unit = file.value_or(frame.state.files.control_unit);
    name = file ? frame.files.name_of(unit) : frame.state.files.control_file;
    std::FILE* fp = frame.files.stream(unit);
    if (fp == nullptr) stop_read_error(frame, name, EBADF);
    std::rewind(fp);
    static constexpr unsigned char kByteOrderMark[] = {0xef, 0xbb, 0xbf};
    unsigned char head[sizeof kByteOrderMark] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, fp);
    if (got != sizeof head || std::memcmp(head, kByteOrderMark, sizeof head) != 0) std::rewind(fp);
    return fp;
}

// Reads the next line of the control file (255 characters at the most);
// false at its end. A read failure stops the run.
bool next_control_line(Frame& frame, LineReader& reader, const std::string& name, std::string& line) {
    LineStatus s = reader.next(line);
    if (s == LineStatus::error) stop_read_error(frame, name, reader.status());
    return s == LineStatus::ok;
}

bool blank_or_comment(std::string_view line) {
    return trim_right(line).empty() || line.front() == '*';
}

// `name` begins `line` with `follower` right behind it; a name that ends the
// line counts as followed by a blank, as in a line padded with blanks.
bool begins_with_name(std::string_view line, std::string_view name, char follower) {
    if (name.empty() || !line.starts_with(name)) return false;
    return line.size() == name.size() ? follower == ' ' : line[name.size()] == follower;
}

// Calls visit(number, line) for every line of the file (the control file
// unless `file` is given) that is neither blank nor a comment.
template <class Visit>
void for_each_item_line(Frame& frame, std::optional<int> file, Visit&& visit) {
    std::string name;
    std::FILE* fp = rewound_stream(frame, file, name);
    LineReader reader(fp, kControlLineLength);
    std::string line;
    while (next_control_line(frame, reader, name, line)) {
        if (!blank_or_comment(line)) visit(reader.line_number(), std::string_view(line));
    }
}

constexpr std::string_view kTableHead = "Table ";
constexpr std::string_view kTableEnd = "End Table";

// Whether a line (without its leading blanks) opens a Table block: it holds
// the header of a block the program reads, where the Table readers find one,
// or it begins with "Table" and a name, as a block the program does not read.
bool opens_table_block(std::string_view line, std::span<const std::string_view> known_names) {
    for (std::string_view name : known_names) {
        if (name.starts_with(kTableHead) && contains_followed_by_blank(line, name)) return true;
    }
    return line.starts_with(kTableHead) && !trim_left(line.substr(kTableHead.size())).empty();
}

// Whether a line of a Table block ends it, as the Table readers end one.
bool ends_table_block(std::string_view line) {
    const std::string row = normalize_blanks(line);
    return !row.empty() && row.front() != '*' && contains_followed_by_blank(row, kTableEnd);
}

std::string_view drop_through_first_semicolon(std::string_view line) {
    std::size_t p = line.find(';');
    return trim_left(line.substr(p + 1));
}

// The rows of the first block whose header line holds `header` followed by a
// blank, normalised; `found` tells whether there was such a block. A
// necessary block (`opt`) that is not there stops the run, named `item`.
std::vector<std::string> read_block_rows(Frame& frame, std::optional<int> file, std::string_view opt,
                                         std::string_view header, std::string_view item, bool& found) {
    const bool necessary = is_necessary(frame, opt);
    std::string name;
    std::FILE* fp = rewound_stream(frame, file, name);
    LineReader reader(fp, kControlLineLength);
    std::vector<std::string> rows;
    found = false;
    std::string line;
    bool in_block = false;
    while (next_control_line(frame, reader, name, line)) {
        if (in_block) {
            std::string row = normalize_blanks(line);
            if (row.empty() || row.front() == '*') continue;
            if (contains_followed_by_blank(row, kTableEnd)) {
                in_block = false;
                continue;
            }
            rows.push_back(std::move(row));
            continue;
        }
        if (found || blank_or_comment(line)) continue;
        // A later block of the same name is passed over: the first one counts, as the first item line does.
        if (contains_followed_by_blank(trim_left(line), header)) {
            found = true;
            in_block = true;
        }
    }
    if (!found && necessary) raise_error(frame, 2002, item);
    return rows;
}

}  // namespace

std::vector<std::string> split_value_words(std::string_view text) {
    std::vector<std::string> words;
    const std::string normal = normalize_blanks(text);
    std::size_t i = 0;
    while (i < normal.size() && words.size() < kMaxValueWords) {
        std::size_t end = normal.find(' ', i);
        if (end == std::string::npos) end = normal.size();
        words.emplace_back(normal.substr(i, end - i));
        i = end + 1;
    }
    return words;
}

void split_value_words(Frame& frame, std::string_view text) { frame.control.value_words = split_value_words(text); }

std::string get_control_item(Frame& frame, std::string_view item_name, int index, std::string_view opt,
                             std::string_view options, std::optional<int> file) {
    const bool necessary = is_necessary(frame, opt);
    const std::string_view item = trim_right(item_name);
    const int word_number = index < 1 ? 1 : index;
    std::string result = kItemNotFound;
    bool seen = false;
    bool found = false;

    std::string name;
    std::FILE* fp = rewound_stream(frame, file, name);
    LineReader reader(fp, kControlLineLength);
    std::string raw;
    while (!found && next_control_line(frame, reader, name, raw)) {
        if (blank_or_comment(raw)) continue;
        std::string_view line = trim_left(raw);
        if (!contains_followed_by_blank(line, item)) continue;
        seen = true;
        for (;;) {
            std::size_t first = line.find(';');
            if (first != std::string_view::npos && contains_followed_by_blank(line, item, first + 1)) {
                line = drop_through_first_semicolon(line);
            }
            if (line.find(';') == std::string_view::npos || line.substr(0, item.size()) == item) break;
            line = drop_through_first_semicolon(line);
        }
        if (line.substr(0, item.size()) != item) continue;
        std::string_view value = trim_left(line.substr(item.size()));
        if (!value.empty() && (value.front() == '=' || value.front() == ':')) value = trim_left(value.substr(1));
        split_value_words(frame, value);
        const auto& words = frame.control.value_words;
        if (!words.empty() && static_cast<int>(words.size()) >= word_number) {
            result = words[static_cast<std::size_t>(word_number - 1)];
            found = true;
        }
    }
    if (necessary && !found) {
        note_tab_after_item(frame, item, file);
        if (!seen) raise_error(frame, 2002, item);
        raise_error(frame, 2003, item, word_number);
    }
    if (!found && !necessary) return result;
    if (!trim_right(options).empty()) {
        if (std::ranges::count(split_value_words(options), result) == 0) {
            raise_error(frame, 9901, {}, std::nullopt,
                        "item: " + std::string(item) + " should have one of the following options: " +
                            std::string(trim_right(options)));
        }
    }
    return result;
}

void warn_of_lines_without_known_name(Frame& frame, std::span<const std::string_view> known_names) {
    // The longest name that begins the line with `follower` behind it.
    const auto known_before = [&](std::string_view line, char follower) {
        std::string_view longest;
        for (std::string_view name : known_names) {
            if (name.size() > longest.size() && begins_with_name(line, name, follower)) longest = name;
        }
        return longest;
    };
    bool in_block = false;
    for_each_item_line(frame, std::nullopt, [&](int number, std::string_view raw) {
        // A block's rows are no item lines, whatever they begin with.
        if (in_block) {
            in_block = !ends_table_block(raw);
            return;
        }
        const std::string_view line = trim_left(raw);
        in_block = opens_table_block(line, known_names);
        // "pot. verdamping t0<tab>..." names the longer item, whose line it
        // is not, although it begins with "pot. verdamping" and a blank.
        const std::string_view before_blank = known_before(line, ' ');
        const std::string_view before_tab = known_before(line, '\t');
        if (before_tab.size() <= before_blank.size() && !before_blank.empty()) return;
        const std::string head = "WARNING line " + std::to_string(number) + " of the control file ";
        log_warning_for_screen(frame, before_tab.empty()
                                          ? head + "begins with no item name the program knows: " + std::string(line)
                                          : head + "separates item " + std::string(before_tab) +
                                                " from its value by a tab, which is not allowed: " + std::string(line));
    });
}

void note_tab_after_item(Frame& frame, std::string_view item_name, std::optional<int> file) {
    const std::string item(trim_right(item_name));
    int at = 0;
    for_each_item_line(frame, file, [&](int number, std::string_view line) {
        if (at == 0 && begins_with_name(trim_left(line), item, '\t')) at = number;
    });
    if (at == 0) return;
    set_message_line(frame, 3, "ERROR line " + std::to_string(at) + " separates item: " + item +
                                   " from its value by a tab; write blanks between them");
}

std::optional<std::string> optional_control_item(Frame& frame, std::string_view item, std::string_view options) {
    std::string value = get_control_item(frame, item, 1, "O", options);
    if (value == kItemNotFound) return std::nullopt;
    return value;
}

ItemTable read_table_items(Frame& frame, std::string_view opt, std::optional<int> file) {
    ItemTable table;
    std::vector<std::string> rows = read_block_rows(frame, file, opt, "Table Items", "Table Items", table.found);
    table.rows.reserve(rows.size());
    for (const std::string& row : rows) {
        std::vector<std::string> words = split_value_words(row);
        if (words.size() < 2) raise_error(frame, 2003, "Table Items", 3);
        const std::string& unit = words[1];
        table.rows.push_back({words[0], unit.size() > 2 ? unit.substr(1, unit.size() - 2) : std::string()});
    }
    return table;
}

ValueTable read_table_values(Frame& frame, std::string_view list_name, std::string_view opt, std::optional<int> file) {
    const std::string name(trim_right(list_name));
    ValueTable table;
    std::vector<std::string> rows = read_block_rows(frame, file, opt, "Table " + name, name, table.found);
    table.values.reserve(rows.size());
    int number = 0;
    for (const std::string& row : rows) {
        ++number;
        std::vector<std::string> words = split_value_words(row);
        if (words.size() > 1) raise_error(frame, 2003, name, 3);
        double v = 0;
        if (!parse_free_real(words[0], v)) {
            stop_with_lines(frame, "ERROR while reading list (item: " + name,
                            "ERROR occured read value number in list: " + format_int(number, 4),
                            "ERROR iostat: " + format_int(kFormatErrorStatus, 4));
        }
        table.values.push_back(v);
    }
    return table;
}

namespace {

const std::string& directory_item(Frame& frame, std::optional<std::string>& cache, std::string_view item) {
    if (!cache) cache = strip_trailing_separator(optional_control_item(frame, item).value_or("."));
    return *cache;
}

}  // namespace

const std::string& get_layers_directory(Frame& frame) {
    return directory_item(frame, frame.control.layers_directory, "DirLayers");
}

const std::string& get_tables_directory(Frame& frame) {
    return directory_item(frame, frame.control.tables_directory, "DirTables");
}

int count_words(std::string_view text) {
    std::size_t n = split_value_words(text).size();
    return n == 0 ? 1 : static_cast<int>(n);
}

std::string get_word(std::string_view text, int n) {
    std::vector<std::string> words = split_value_words(text);
    if (n < 1 || n > static_cast<int>(words.size())) return {};
    return words[static_cast<std::size_t>(n - 1)];
}

double get_checked_number(Frame& frame, std::string_view item, int index, std::string_view opt, std::string_view options,
                          std::optional<double> lower, std::optional<double> upper) {
    const std::string word = get_control_item(frame, item, index, opt, options);
    double value = 0;
    if (!parse_free_real(word, value)) raise_error(frame, 1010, item, kFormatErrorStatus);
    const std::string name(trim_right(item));
    if (lower && value < *lower) {
        raise_error(frame, 9901, {}, std::nullopt,
                    "ERROR value (" + name + ") should be greater than " + format_general(*lower, 15, 7));
    }
    if (upper && value > *upper) {
        raise_error(frame, 9902, {}, std::nullopt,
                    "ERROR value (" + name + ") should be smaller than " + format_general(*upper, 15, 7));
    }
    return value;
}

}  // namespace kelvaro
