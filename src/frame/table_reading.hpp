// What every reader of the model's fixed-column and free-form tables shares:
// the file name with ".inp", the status row, the lines and the read error,
// and a stream's bytes held in large pieces.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/line_parts.hpp"
#include "frame/part_failures.hpp"
#include "frame/text_input.hpp"
#include "frame/work_sharing.hpp"

namespace kelvaro {

// `name` without trailing blanks, with `extension` added unless it ends so.
std::string with_extension(std::string_view name, std::string_view extension);

// The first word of the item with ".inp" added unless it ends so already;
// nothing for an absent optional item (`opt` "O").
std::optional<std::string> table_file_name(Frame& frame, std::string_view item, std::string_view opt = "N");

// Shows the reading line on row 23 and opens the file with status "OLD".
int open_table_file(Frame& frame, const std::string& name);
// Closes the file and shows the done line.
void close_table_file(Frame& frame, int unit);

// A 32-bit integer field; false when unreadable or out of range.
bool read_int32_field(std::string_view line, int column, int width, int& value);
// A free-form 32-bit integer word; false otherwise.
bool parse_int32_word(std::string_view word, int& value);

// Each line of the open file, one after another from its start; a line that `per_line`
// refuses (false) or a failed read stops the run with the read error.
template <typename PerLine>
void for_each_table_line(Frame& frame, int unit, const std::string& name, PerLine per_line) {
    LineReader reader(frame.files.stream(unit));
    std::string line;
    for (LineStatus s = reader.next(line); s != LineStatus::end; s = reader.next(line)) {
        if (s == LineStatus::error) stop_read_error(frame, name, reader.status());
        if (!per_line(line)) stop_read_error(frame, name, kFormatErrorStatus);
    }
}

// `bytes` grown to room for `size` bytes at least, and to twice its
// `capacity` at least; its first `keep` bytes kept.
void grow_bytes(std::unique_ptr<char[]>& bytes, std::size_t& capacity, std::size_t size, std::size_t keep);

// A stream read in large pieces: bytes [begin, end) of `bytes` are read but
// not yet taken.
struct HeldBytes {
    std::unique_ptr<char[]> bytes;  // uninitialised: only the pages the reads reach take memory
    std::size_t capacity = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool ended = false;
    int failure = 0;  // errno of a failed read whose bytes before the failure are not yet taken

    // Moves the bytes not yet taken to the front, and makes room for `size`
    // bytes at least; a full buffer holds part of one line only: it grows.
    void make_room(std::size_t size);
    // Up to `asked` bytes of `stream` read to `to`; the bytes read. The
    // stream's end or failure is kept for the reads that follow.
    std::size_t read(std::FILE* stream, char* to, std::size_t asked);
    // Reads on behind the bytes not yet taken with read_to(to, asked), in
    // room made for `size` bytes; the bytes read, 0 once the stream has ended
    // or failed.
    template <class Read>
    std::size_t fill(std::size_t size, Read read_to) {
        if (ended || failure != 0) return 0;
        make_room(size);
        const std::size_t n = read_to(bytes.get() + end, capacity - end);
        end += n;
        return n;
    }
};

// The rest of an open stream, from where it stands, in windows of whole lines.
class LineWindows {
public:
    // Windows of sharing.piece_bytes bytes; those of a regular file each read in
    // parts on the threads of `team` that `sharing` gives it, the stream kept
    // where the bytes end.
    LineWindows(std::FILE* stream, const WorkSharing& sharing, WorkerTeam& team);

    // The next window: whole lines with their line feeds, the stream's last
    // line possibly without one; empty once the stream has ended or failed.
    // A failed read gives the whole lines before the failure first.
    std::string_view next();
    // errno of a failed read (EBADF without a stream), 0 when none failed.
    int failure() const { return held_.failure; }
    // The bytes of a file read in parts not yet given in a window; 0 for
    // another stream.
    std::size_t bytes_left() const {
        if (team_ == nullptr) return 0;
        return (size_ > offset_ ? static_cast<std::size_t>(size_ - offset_) : 0) + (held_.end - held_.begin);
    }

private:
    // Reads `asked` bytes to `to` in parts on the team; the bytes read, up
    // to the file's end or to the first part whose read failed.
    std::size_t read_in_parts(char* to, std::size_t asked);

    std::FILE* stream_;
    WorkerTeam* team_ = nullptr;  // with fd_ and offset_ when reading in parts
    WorkSharing sharing_;
    int fd_ = -1;
    std::int64_t offset_ = 0;  // of the next byte to read
    std::int64_t size_ = 0;    // of the file when the read began
    std::size_t window_;       // the buffer's size; it grows for a longer line
    HeldBytes held_;           // the bytes read but not yet given
};

// Where a part's look-ups stand in up to two sorted lists (see index_after):
// a parse that takes it as its third argument gets one per part, so that a
// table in the lists' order is walked rather than searched.
struct ListWalk {
    std::size_t next[2] = {};
};

// Makes no room before records are taken.
struct NoRoom {
    void operator()(std::size_t, std::size_t) const {}
};

// Reads the lines of the open table from where its stream stands, at most
// `most` of them: parse(line, record) reads a line (its line feed and a
// carriage return before it taken off) on the threads of the run's team and
// must not throw, false when the line does not read (it may take a ListWalk
// as a third argument); take(record) takes the
// records on this thread in file order, room(n, all) before the next n of
// them, `all` the records the table is likely to give in all, as far as the
// file's size tells.
// The first line that does not read, or a failed read, stops the run with
// the read error once the lines before it are taken, as a read line by line
// does. The read is shared as frame.sharing.table_bytes says. Returns the
// lines taken.
template <typename Record, typename Parse, typename Take, typename Room = NoRoom>
std::size_t read_table_lines(Frame& frame, int unit, const std::string& name, Parse parse, Take take,
                             std::size_t most = static_cast<std::size_t>(-1), Room room = {}) {
    const WorkSharing& sharing = frame.sharing.table_bytes;
    WorkerTeam& team = frame.team();
    LineWindows windows(frame.files.stream(unit), sharing, team);
    std::vector<std::vector<Record>> parts;
    PartFailures failures;
    std::size_t taken = 0;
    for (std::string_view window = windows.next(); !window.empty() && taken < most; window = windows.next()) {
        const std::size_t threads = sharing.threads(window.size(), team);
        const std::size_t count = sharing.parts(threads);
        if (parts.size() < count) parts.resize(count);
        failures.reset(count);
        for_each_line_part(&team, threads, count, window, [&](std::size_t k, PartLines& lines) {
            // Filled apart from the part's slot, which lies next to other
            // parts' slots: each thread keeps to its own cache lines.
            std::vector<Record> records = std::move(parts[k]);
            records.clear();
            std::string_view line;
            ListWalk walk;
            while (lines.next(line)) {
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                Record r{};
                bool read = false;
                if constexpr (std::is_invocable_v<Parse&, std::string_view, Record&, ListWalk&>) {
                    read = parse(line, r, walk);
                } else {
                    read = parse(line, r);
                }
                if (!read) {
                    failures.fail(k, {0, kFormatErrorStatus});
                    break;
                }
                records.push_back(r);
            }
            parts[k] = std::move(records);
        });
        std::size_t records = 0;
        for (std::size_t k = 0; k < count; ++k) records += parts[k].size();
        // The lines to come are taken to be as long as this window's.
        const std::size_t more = std::min(records, most - taken);
        const double left = static_cast<double>(windows.bytes_left()) / static_cast<double>(window.size());
        const double all = static_cast<double>(taken + more) + std::ceil(static_cast<double>(records) * left);
        room(more, static_cast<std::size_t>(std::min(all, static_cast<double>(most))));
        for (std::size_t k = 0; k < count; ++k) {
            for (const Record& r : parts[k]) {
                if (taken == most) return taken;
                take(r);
                ++taken;
            }
            if (const PartFailure* f = failures.of(k); f != nullptr && taken < most) {
                stop_read_error(frame, name, f->status);
            }
        }
    }
    if (windows.failure() != 0 && taken < most) stop_read_error(frame, name, windows.failure());
    return taken;
}

}  // namespace kelvaro
