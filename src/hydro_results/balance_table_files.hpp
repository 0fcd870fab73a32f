// The open CSV tables of a run: one file per output area, written from their
// headers to the end of the run. As many as the process may hold stay open;
// the others are reopened to append each line and closed again, so no line is
// lost however many areas a run has.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

class Frame;

struct BalanceTableFile {
    std::string file_name;   // as built, directory included
    std::string shown_name;  // without its directory: what the console shows
    int unit = 0;            // the open file; 0 while it is closed between lines
};

struct BalanceTableSet {
    std::vector<BalanceTableFile> tables;
    // How many tables stay open; negative: decided at the first creation
    // from the process's limit on open files.
    int keep_open = -1;
};

// Files the rest of the run may still want open beside the tables (log,
// index, error file, grids, model results, the reopened table).
inline constexpr int kReservedFileCount = 64;

// How many tables may stay open given the limit on open files and the files
// open now.
int balance_tables_to_keep_open(Frame& frame);

// Creates the file (replacing an older one; its directory made first), writes
// the lines and returns its unit, still open.
int create_file_with_lines(Frame& frame, const std::string& name, std::span<const std::string> lines);

// Creates the table (replacing an older file; its directory made first) and
// writes its header lines. Whether it stays open follows the set's limit.
void create_balance_table(Frame& frame, BalanceTableSet& set, std::size_t index, std::span<const std::string> lines);

// Appends one line to a created table, reopening it when it is closed.
void append_balance_line(Frame& frame, BalanceTableSet& set, std::size_t index, std::string_view line);

// Flushes and closes one table, or every table that is open; failures stop
// the run (1012).
void close_balance_table(Frame& frame, BalanceTableSet& set, std::size_t index);
void close_balance_tables(Frame& frame, BalanceTableSet& set);

}  // namespace kelvaro
