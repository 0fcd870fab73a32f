#include "crop_damage/table_files.hpp"

#include <climits>
#include <utility>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/run_log.hpp"

namespace kelvaro {

namespace {

constexpr int kSubprocessRow = 23;

// The reading line comes before the open, so that a missing file shows
// which table was being read.
int open_table(Frame& frame, const std::string& name) {
    frame.console.show_console_line(" Subprocess         : reading \"" + file_name_part(name) + "\"", kSubprocessRow);
    return open_file(frame, name, "OLD");
}

}  // namespace

std::string table_file_name(std::string_view item_value) {
    std::string name(trim_right(item_value));
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".inp") != 0) name += ".inp";
    return name;
}

void show_table_done(Frame& frame) { frame.console.show_console_line(" Subprocess         : done", kSubprocessRow); }

TableFile::TableFile(Frame& frame, std::string name)
    : frame_(frame), name_(std::move(name)), unit_(open_table(frame, name_)), reader_(frame.files.stream(unit_)) {
    std::string header;
    if (reader_.next(header) == LineStatus::error) stop_read_error(frame_, name_, reader_.status());
}

TableFile::~TableFile() {
    // After a stop every file is closed already; never stop from here.
    if (unit_ != 0 && frame_.files.is_open(unit_)) frame_.files.close(unit_, false);
}

bool TableFile::next_line(std::string& line) {
    switch (reader_.next(line)) {
        case LineStatus::ok:
            return true;
        case LineStatus::end:
            return false;
        case LineStatus::error:
            break;
    }
    stop_read_error(frame_, name_, reader_.status());
}

void TableFile::stop_bad_record() { stop_read_error(frame_, name_, kFormatErrorStatus); }

void TableFile::warn(int line, std::string_view what) {
    log_xml_line(frame_, "WARNING file: " + name_ + ", line " + std::to_string(line) + ": " + std::string(what));
}

void TableFile::close() {
    int unit = std::exchange(unit_, 0);
    close_unit(frame_, unit);
}

bool PairReader::next(long long& first, long long& second) {
    long long values[2] = {0, 0};
    int count = 0;
    while (count < 2) {
        if (!file_.next_line(line_)) {
            if (count == 1) file_.warn(pair_line_, "the last pair lacks its second number and is ignored");
            return false;
        }
        std::size_t pos = 0;
        for (std::string_view word = next_free_word(line_, pos); !word.empty() && count < 2;
             word = next_free_word(line_, pos)) {
            long long value = 0;
            if (!parse_free_int(word, value) || value < INT_MIN || value > INT_MAX) file_.stop_bad_record();
            if (count == 0) pair_line_ = file_.line_number();
            values[count++] = value;
        }
    }
    first = values[0];
    second = values[1];
    return true;
}

}  // namespace kelvaro
