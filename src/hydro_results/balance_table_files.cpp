/*
 * Works out how many balance tables may stay open from the process's open-file limit, creates each
 * table with its header lines, and appends later lines either to the open unit or by reopening the
 * file in append mode for that one line. The limit is found once per set, at its first creation.
 * Each creation counts the set's open tables before its own file opens. Closing sets a table's
 * unit back to 0, and later appends test that to decide whether to reopen.
 */
#include "hydro_results/balance_table_files.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/open_file_limit.hpp"

namespace kelvaro {

namespace {

int count_open(const BalanceTableSet& set) {
    return static_cast<int>(
        std::count_if(set.tables.begin(), set.tables.end(), [](const BalanceTableFile& t) { return t.unit != 0; }));
}

}  // namespace

int balance_tables_to_keep_open(Frame& frame) {
    long long limit = open_file_limit();
    // A limit that cannot be read: assume the usual default.
    if (limit < 0) limit = 1024;
    // The three standard streams are counted as in use, though the frame's list of units does not
    // hold them.
    const long long in_use = static_cast<long long>(frame.files.open_units().size()) + 3;  // std streams
    const long long room = limit - in_use - kReservedFileCount;
    // Example: a limit of 1024 with 20 units open leaves 1024 - 23 - 64 = 937 tables open; a
    // negative room keeps none open.
    return static_cast<int>(std::clamp<long long>(room, 0, std::numeric_limits<int>::max()));
}

int create_file_with_lines(Frame& frame, const std::string& name, std::span<const std::string> lines) {
    ensure_file_directory(frame, name, {}, true);
    const int unit = open_file(frame, name, "UNKNOWN");
    for (const std::string& line : lines) write_line(frame, unit, line);
    return unit;
}

void create_balance_table(Frame& frame, BalanceTableSet& set, std::size_t index, std::span<const std::string> lines) {
    BalanceTableFile& table = set.tables.at(index);
    if (table.unit != 0) close_unit(frame, table.unit, true);
    if (set.keep_open < 0) set.keep_open = balance_tables_to_keep_open(frame);
    const bool keep = count_open(set) < set.keep_open;
    table.unit = create_file_with_lines(frame, table.file_name, lines);
    if (!keep) close_balance_table(frame, set, index);
}

void append_balance_line(Frame& frame, BalanceTableSet& set, std::size_t index, std::string_view line) {
    BalanceTableFile& table = set.tables.at(index);
    if (table.unit != 0) {
        write_line(frame, table.unit, line);
        return;
    }
    const int unit = open_file(frame, table.file_name, "UNKNOWN", "FORMATTED", "APPEND");
    write_line(frame, unit, line);
    close_unit(frame, unit, true);
}

void close_balance_table(Frame& frame, BalanceTableSet& set, std::size_t index) {
    BalanceTableFile& table = set.tables.at(index);
    if (table.unit != 0) close_unit(frame, std::exchange(table.unit, 0), true);
}

void close_balance_tables(Frame& frame, BalanceTableSet& set) {
    for (std::size_t k = 0; k < set.tables.size(); ++k) close_balance_table(frame, set, k);
}

}  // namespace kelvaro
