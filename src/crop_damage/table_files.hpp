// What the readers of the crop tables share: the progress line, a table file
// opened past its header, warnings about records that have no place in a
// table, and the free-form records of the translation and crop data files.
#pragma once

#include <string>
#include <string_view>

#include "frame/text_input.hpp"

namespace kelvaro {

class Frame;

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
    // Closes the file and shows the done line.
    void close();

    // The next `n` words in free form: separated by blanks, tabs or a comma,
    // blank lines skipped, continued on the next lines while a line holds
    // fewer, words after the n-th on a line ignored. Word i goes to
    // take(i, word), and `first_line` becomes the line of word 0. Returns the
    // words read, fewer than n only where the file ends.
    template <class Take>
    int next_free_record(int n, int& first_line, Take&& take) {
        int count = 0;
        while (count < n) {
            if (!next_line(line_)) return count;
            std::size_t pos = 0;
            for (std::string_view word = next_free_word(line_, pos); !word.empty() && count < n;
                 word = next_free_word(line_, pos)) {
                if (count == 0) first_line = line_number();
                take(count++, word);
            }
        }
        return count;
    }

    const std::string& name() const { return name_; }
    int line_number() const { return reader_.line_number(); }

private:
    Frame& frame_;
    std::string name_;
    int unit_ = 0;
    LineReader reader_;
    std::string line_;  // of the free-form records
};

// Reads pairs of integers as free-form records of two words. A word that is
// not an integer (or does not fit 32 bits) stops the run with the file's read
// error.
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
    int pair_line_ = 0;
};

}  // namespace kelvaro
