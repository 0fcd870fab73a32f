// What the readers of the crop tables share: the file name an item names, the
// progress lines, opening a table file past its header, warnings about
// records that have no place in a table, and the pair reader of the
// translation files.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "frame/text_input.hpp"

namespace kelvaro {

class Frame;
class CropTables;

// The item's value with ".inp" appended unless its last four characters
// (trailing blanks ignored, case-sensitive) already are ".inp".
std::string table_file_name(std::string_view item_value);

// " Subprocess         : done" on row 23.
void show_table_done(Frame& frame);

// An input table opened with status "OLD", its header line read and skipped.
// A failure to read the header stops the run naming the file; a file that
// ends before or right after its header simply yields no records.
class TableFile {
public:
    TableFile(Frame& frame, std::string name);
    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    // The next record line; false at the end of the file. A read failure
    // stops the run.
    bool next_line(std::string& line);
    // Stops the run with the read error of this file (a malformed field).
    [[noreturn]] void stop_bad_record();
    // One warning line in the log naming the file and line `line`.
    void warn(int line, std::string_view what);
    void close();

    const std::string& name() const { return name_; }
    int line_number() const { return reader_.line_number(); }

private:
    Frame& frame_;
    std::string name_;
    int unit_ = 0;
    LineReader reader_;
};

// Reads pairs of integers in free form: separated by blanks, tabs or a comma,
// blank lines skipped, words after the second on a line ignored, a line with
// one number completed from the next line. A word that is not an integer (or
// does not fit 32 bits) stops the run with the file's read error.
class PairReader {
public:
    explicit PairReader(TableFile& file) : file_(file) {}
    // False at the end of the file; a pair cut off by the end is reported in
    // the log and not returned.
    bool next(long long& first, long long& second);
    // The line of the first number of the last pair.
    int line_number() const { return pair_line_; }

private:
    TableFile& file_;
    std::string line_;
    int pair_line_ = 0;
};

}  // namespace kelvaro
