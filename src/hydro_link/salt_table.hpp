// The salt model's concentrations as a comma-separated table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/part_failures.hpp"
#include "frame/table_reading.hpp"
#include "frame/work_sharing.hpp"

namespace kelvaro {

class Frame;
class HydroLinkState;

// Reads the next time of the salt table into the salt slot (when selected) and
// keeps that time as the salt step time.
void read_salt_concentrations(Frame& frame, HydroLinkState& link, int domain);

// One record of the salt table: time interval, svat, (unused), concentration.
struct SaltRecord {
    double interval = 0;
    long long svat = 0;
    double concentration = 0;
};

// The record of one line of the salt table (its line feed taken off); false
// when it does not read or its interval reaches beyond the calendar.
bool parse_salt_record(std::string_view line, SaltRecord& r);

// The records of one part of a read of the salt table, one entry per line
// read before the part's first line that does not read (a failure of the
// part) or that carries another time than the block's: the 0-based cell the
// line's concentration goes to (-1: none).
struct SaltPart {
    // Left uninitialised: only the pages the records reach take memory.
    std::unique_ptr<std::int32_t[]> cells;
    std::unique_ptr<double[]> concentrations;
    std::size_t room = 0;
    std::size_t lines = 0;
    // A line after those carries another time than the block's, this many
    // bytes into the window.
    bool other_time = false;
    std::size_t other_at = 0;
};

struct SaltReaderState {
    bool opened = false;
    std::string name;
    int unit = 0;
    // The table as read from the stream. The first byte not yet taken starts
    // a record that was only looked at when `pending`; it counts as taken
    // from the stream already.
    HeldBytes held;
    bool pending = false;
    std::size_t read_bytes = SharingPolicy::salt_window_bytes;  // the buffer's size; it grows for a longer line
    // Where the bytes after a window are read on while the window is parsed;
    // it then becomes the buffer, and the buffer the spare.
    std::unique_ptr<char[]> spare;
    std::size_t spare_capacity = 0;
    // A block of another size than the key's svats has been told in the log.
    bool told_block_size = false;
    // Lines taken, the head line included: a failure names the line after them.
    std::size_t lines_taken = 0;
    // The times taken, and the fewest records one of them held.
    std::size_t times_taken = 0;
    std::size_t fewest_records = 0;
    // The table had no block after the last one taken, and the log has said so.
    bool ended = false;

    std::vector<SaltPart> parts;  // the first part_count of them made the last read
    std::size_t part_count = 0;
    PartFailures failures;  // of the last read's parts
    // The parts of the window before, whose records the next window's round
    // sets while it parses into `parts`; the two swap after every window.
    std::vector<SaltPart> earlier_parts;
    std::size_t earlier_count = 0;
};

}  // namespace kelvaro
