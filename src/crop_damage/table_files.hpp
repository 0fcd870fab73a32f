// What the readers of the crop tables share: the progress line, a table file
// opened past its header, warnings about records that have no place in a
// table, and the free-form records of the translation and crop data files.
#pragma once

#include <string>
#include <string_view>

#include "frame/table_reading.hpp"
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

// Calls pair(line, first, second) for each pair of integers, read as
// free-form records of two words, `line` the line of the first. A word that
// is not an integer (or does not fit 32 bits) stops the run with the file's
// read error; a pair cut off by the end is reported in the log and not passed.
template <class Pair>
void for_each_pair(TableFile& file, Pair&& pair) {
    int values[2] = {0, 0};
    int line = 0;
    const auto take = [&](int i, std::string_view word) {
        if (!parse_int32_word(word, values[i])) file.stop_bad_record();
    };
    int count = 0;
    while ((count = file.next_free_record(2, line, take)) == 2) pair(line, values[0], values[1]);
    if (count == 1) file.warn(line, "the last pair lacks its second number and is ignored");
}

}  // namespace kelvaro
