#include "crop_damage/table_files.hpp"

#include <utility>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/run_log.hpp"
#include "frame/table_reading.hpp"

namespace kelvaro {

// The reading line comes before the open, so that a missing file shows
// which table was being read.
TableFile::TableFile(Frame& frame, std::string name)
    : frame_(frame), name_(std::move(name)), unit_(open_table_file(frame, name_)), reader_(frame.files.stream(unit_)) {
    std::string header;
    if (reader_.next(header) == LineStatus::error) stop_read_error(frame_, name_, reader_.status());
}

TableFile::~TableFile() {
    // After a stop every file is closed already; never stop from here.
    if (unit_ != 0 && frame_.files.is_open(unit_)) frame_.files.close(unit_, false);
}

bool TableFile::next_line(std::string& line) {
    const LineStatus status = reader_.next(line);
    if (status == LineStatus::error) stop_read_error(frame_, name_, reader_.status());
    return status == LineStatus::ok;
}

void TableFile::stop_bad_record() { stop_read_error(frame_, name_, kFormatErrorStatus); }

void TableFile::warn(int line, std::string_view what) {
    log_xml_line(frame_, "WARNING file: " + name_ + ", line " + std::to_string(line) + ": " + std::string(what));
}

void TableFile::close() { close_table_file(frame_, std::exchange(unit_, 0)); }

}  // namespace kelvaro
