#include "hydro_link/salt_table.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/calendar.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/line_parts.hpp"
#include "frame/run_log.hpp"
#include "frame/run_status.hpp"
#include "frame/run_timers.hpp"
#include "frame/text_input.hpp"
#include "frame/worker_team.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/salt_clock.hpp"
#include "frame/table_reading.hpp"

namespace kelvaro {

namespace {

// Days from the first step beyond which no block lies within the calendar's
// 9999 years; a larger one (or not a number) is malformed, and the calendar
// would otherwise count its way there month by month.
constexpr double kLongestSaltInterval = 3652500.0;

// The record of a line whose four words are short numbers (see
// scan_short_decimal), read in one pass; false for any other line, which the
// full reader then takes word by word.
bool read_short_salt_record(std::string_view line, SaltRecord& r) {
    const char* p = line.data();
    const char* const end = p + line.size();
    // The next word, when it is a number `scan` takes whole.
    const auto word = [&](auto scan, auto& value) {
        while (p < end && free_word_separator(*p)) ++p;
        if (p == end) return false;
        p = scan(p, end, value);
        return p != nullptr && (p == end || free_word_separator(*p));
    };
    double unused = 0;
    return word(scan_short_decimal, r.interval) && word(scan_short_int, r.svat) && word(scan_short_decimal, unused) &&
           word(scan_short_decimal, r.concentration);
}

// The 0-based cell a svat's concentration goes to, -1 when none. `next` is
// the key position after the svat looked up last: a table lists its svats in
// the key's order, so most look-ups need no search.
std::int32_t salt_cell(const UnitCellMap& cells, long long svat, std::size_t ncells, std::size_t& next) {
    if (svat < INT32_MIN || svat > INT32_MAX) return -1;
    const int c = cells.cell_of(static_cast<int>(svat), next);
    return c >= 1 && static_cast<std::size_t>(c) <= ncells ? c - 1 : -1;
}

// The line feeds in `n` bytes, counted in runs of at most 255 bytes into a
// byte, which the compiler turns into byte-wide vector instructions.
std::size_t count_line_feeds(const char* p, std::size_t n) {
    std::size_t total = 0;
    while (n > 0) {
        const std::size_t len = std::min<std::size_t>(n, 255);
        unsigned char run = 0;
        for (std::size_t k = 0; k < len; ++k) run = static_cast<unsigned char>(run + (p[k] == '\n'));
        total += run;
        p += len;
        n -= len;
    }
    return total;
}

// Lines (ended by a line feed) at the front of `n` bytes, at most `wanted`;
// `bytes` is set to the end of the last of them.
std::size_t count_lines(const char* b, std::size_t n, std::size_t wanted, std::size_t& bytes) {
    constexpr std::size_t kPiece = SharingPolicy::salt_count_piece_bytes;
    std::size_t seen = 0;
    bytes = 0;
    for (std::size_t at = 0; at < n && seen < wanted; at += kPiece) {
        const char* piece = b + at;
        const std::size_t len = std::min(kPiece, n - at);
        const std::size_t c = count_line_feeds(piece, len);
        if (seen + c < wanted) {
            if (c > 0) bytes = static_cast<std::size_t>(static_cast<const char*>(memrchr(piece, '\n', len)) - b) + 1;
            seen += c;
            continue;
        }
        const char* q = piece;
        for (;;) {
            q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(piece + len - q)));
            if (++seen == wanted) break;
            ++q;
        }
        bytes = static_cast<std::size_t>(q - b) + 1;
    }
    return seen;
}

// The time of a block of the salt table: the first step's time plus the
// interval of its first record. A record of the same interval carries it
// without a look at the calendar.
class BlockTime {
public:
    BlockTime(double first_step, double interval)
        : first_step_(first_step), interval_(interval), time_(add_time_interval(first_step, interval)) {}
    double time() const { return time_; }
    bool carried_by(double interval) const {
        return interval == interval_ || compare_time_values(add_time_interval(first_step_, interval), time_) == 0;
    }

private:
    double first_step_;
    double interval_;
    double time_;
};

// The concentrations that the records of a block give each cell, in file
// order: the cells given more than one (the last of them holds).
class CellSpread {
public:
    explicit CellSpread(std::size_t ncells) : first_(ncells), given_(ncells, kNone) {}
    void add(std::size_t cell, double concentration) {
        if (given_[cell] == kNone) {
            first_[cell] = concentration;
            given_[cell] = kOne;
        } else if (given_[cell] == kOne && concentration != first_[cell]) {
            given_[cell] = kSeveral;
            ++cells_;
        }
    }
    std::size_t cells() const { return cells_; }

private:
    enum Given : unsigned char { kNone, kOne, kSeveral };
    std::vector<double> first_;
    std::vector<Given> given_;
    std::size_t cells_ = 0;
};

// "0,0,0,0" and its line feed.
constexpr std::size_t kShortestSaltLine = 8;

// The window after the one being parsed, as gather would find it: its lines
// (0: not found, gather looks) and bytes, and the end of its bytes when they
// were moved to the spare buffer, which then becomes the buffer.
struct NextWindow {
    std::size_t lines = 0;
    std::size_t bytes = 0;
    bool moved = false;
    std::size_t end = 0;
};

// The salt table read on from where the stream stands. The stream is read
// in large pieces into the state's buffer, which keeps what is read but not
// yet taken from call to call; a record that was only looked at stays at the
// buffer's front, so that reading never repositions the stream. The table's
// unit stays open from the first read to the run's end.
class SaltTable {
public:
    SaltTable(Frame& frame, SaltReaderState& state)
        : frame_(frame), s_(state), h_(state.held), f_(frame.files.stream(state.unit)) {
        if (f_ == nullptr) fail(EBADF);
    }

    // The next record, which stays the next one.
    SaltRecord peek() {
        const std::size_t bytes = front_line();
        const char* b = h_.bytes.get() + h_.begin;
        SaltRecord r;
        if (!parse_salt_record({b, bytes - (b[bytes - 1] == '\n' ? 1 : 0)}, r)) fail(kFormatErrorStatus);
        s_.pending = true;
        return r;
    }

    // Takes the next `count` records, up to the first that carries another
    // time than `block` or the table's end; the records taken. Each one's
    // concentration goes to its svat's cell in `salt`, a later record over
    // an earlier one. A record that does not read, or a table that fails
    // first, stops the run once the records before it are taken. Lines are
    // parsed in parts on the worker team, and taken in file order on this
    // thread. With `spread`, the concentrations they give the cells are
    // told to it as well.
    std::size_t take_records(std::size_t count, const BlockTime& block, const UnitCellMap& cells,
                             std::vector<double>& salt, CellSpread* spread = nullptr) {
        if (count == 0) return 0;
        s_.pending = false;
        spread_ = spread;
        double* const values = salt.data();
        // The records of a window are set while the next window is parsed,
        // in the same round of the team: the parts of one window in order,
        // the windows in order, so a later record still wins. A window with
        // a line that does not read is set at once, up to that line.
        bool earlier_due = false;
        std::size_t wanted = count;
        NextWindow ahead;
        while (wanted > 0) {
            std::size_t lines = ahead.lines;
            const std::size_t bytes = lines > 0 ? ahead.bytes : gather(wanted, lines);
            if (lines == 0) break;
            // The next window is looked for in the same round, its bytes
            // read when the buffer runs low.
            ahead = NextWindow{};
            const std::size_t after = wanted - lines;
            if (after > 0 && s_.spare_capacity != h_.capacity) {
                s_.spare = std::make_unique_for_overwrite<char[]>(h_.capacity);
                s_.spare_capacity = h_.capacity;
            }
            parse_window(bytes, lines, block, &cells, salt.size(), earlier_due ? values : nullptr,
                         after > 0 ? &ahead : nullptr, after);
            earlier_due = false;
            std::size_t taken = count - wanted;
            for (std::size_t k = 0; k < s_.part_count; ++k) {
                const SaltPart& part = s_.parts[k];
                taken += part.lines;
                const PartFailure* failure = s_.failures.of(k);
                if (failure == nullptr && !part.other_time) continue;
                set_records(s_.parts, k + 1, values);
                if (failure != nullptr) fail(failure->status, taken);
                resume_at(part.other_at, bytes, ahead);
                s_.lines_taken += taken;
                return taken;
            }
            std::swap(s_.parts, s_.earlier_parts);
            std::swap(s_.part_count, s_.earlier_count);
            earlier_due = true;
            if (ahead.moved) {
                std::swap(h_.bytes, s_.spare);
                h_.begin = 0;
                h_.end = ahead.end;
            } else {
                h_.begin += bytes;
            }
            wanted -= lines;
        }
        // The last window's records set; its parts are `parts` again.
        if (earlier_due) {
            set_records(s_.earlier_parts, s_.earlier_count, values);
            std::swap(s_.parts, s_.earlier_parts);
            std::swap(s_.part_count, s_.earlier_count);
        }
        if (wanted > 0 && h_.failure != 0) fail(h_.failure, count - wanted);
        s_.lines_taken += count - wanted;
        return count - wanted;
    }

    bool at_end() { return !s_.pending && h_.begin == h_.end && refill() == 0; }

    // Whether the table has ended where a new block would begin: its last
    // line was a whole record, which ended the block it belongs to, however
    // many records that block holds. A table that fails there or holds no
    // record stops.
    bool ended_after_whole_block() {
        if (!at_end()) return false;
        if (h_.failure != 0) fail(h_.failure);
        if (s_.lines_taken < 2) fail(kEndOfFileStatus);
        return true;
    }

    // Whether the table ends after the records taken, without a read that failed.
    bool ends_here() { return at_end() && h_.failure == 0; }

    void skip_line() {
        h_.begin += front_line();
        ++s_.lines_taken;
    }

    // The read error and the line it met: the one after the lines taken and
    // `after` more.
    [[noreturn]] void fail(int status, std::size_t after = 0) {
        const std::array<std::string, 2> lines = catalogue_lines(2001, s_.name, status, {});
        stop_with_lines(frame_, lines[0], lines[1], "ERROR line: " + std::to_string(s_.lines_taken + after + 1));
    }

private:
    // Reads on behind the bytes not yet taken; the bytes read, 0 once the
    // stream has ended or failed.
    std::size_t refill() {
        return h_.fill(std::max<std::size_t>(s_.read_bytes, 1),
                       [&](char* to, std::size_t asked) { return h_.read(f_, to, asked); });
    }

    // The next record is the one `at` bytes into the window of `bytes` at the
    // buffer's front: the window's later bytes, and those the look ahead has
    // read on behind it (`ahead`), are still to be taken, in that order.
    void resume_at(std::size_t at, std::size_t bytes, const NextWindow& ahead) {
        if (!ahead.moved) {
            h_.begin += at;
            return;
        }
        // The spare holds the bytes after the window and those read on: the
        // rest of the window goes before them.
        const std::size_t rest = bytes - at;
        const std::size_t size = rest + ahead.end;
        if (size > s_.spare_capacity) grow_bytes(s_.spare, s_.spare_capacity, size, ahead.end);
        std::memmove(s_.spare.get() + rest, s_.spare.get(), ahead.end);
        std::memcpy(s_.spare.get(), h_.bytes.get() + h_.begin + at, rest);
        std::swap(h_.bytes, s_.spare);
        std::swap(h_.capacity, s_.spare_capacity);
        h_.begin = 0;
        h_.end = size;
    }

    // What gather would find for the window after the bytes before `from`,
    // found while that window is parsed: the window stays where it is, so
    // the bytes after it move to the spare buffer to be read on behind.
    void look_ahead(std::size_t from, std::size_t wanted, NextWindow& next) {
        const char* base = h_.bytes.get();
        std::size_t begin = from;
        std::size_t end = h_.end;
        if (end - from < s_.read_bytes / 2) {
            if (h_.ended || h_.failure != 0 || s_.spare_capacity != h_.capacity ||
                h_.capacity < std::max<std::size_t>(s_.read_bytes, 1)) {
                return;  // gather reads on, or fails, as ever
            }
            const std::size_t rest = end - from;
            if (rest > 0) std::memcpy(s_.spare.get(), base + from, rest);
            end = rest + h_.read(f_, s_.spare.get() + rest, h_.capacity - rest);
            base = s_.spare.get();
            begin = 0;
            next.moved = true;
            next.end = end;
        }
        if (end > begin) next.lines = count_lines(base + begin, end - begin, wanted, next.bytes);
    }

    // The bytes of the line at the buffer's front with its line feed, read
    // on as needed; the stream's last line may lack its line feed.
    std::size_t front_line() {
        std::size_t lines = 0;
        const std::size_t bytes = gather(1, lines);
        if (lines == 0) fail(h_.failure != 0 ? h_.failure : kEndOfFileStatus);
        return bytes;
    }

    // The next lines at the buffer's front, at most `wanted`, read on when
    // the buffer runs low; the bytes they take. No line (0) when the stream
    // has ended or failed before one.
    std::size_t gather(std::size_t wanted, std::size_t& lines) {
        if (h_.end - h_.begin < s_.read_bytes / 2) refill();
        for (;;) {
            const std::size_t avail = h_.end - h_.begin;
            std::size_t bytes = 0;
            lines = avail == 0 ? 0 : count_lines(h_.bytes.get() + h_.begin, avail, wanted, bytes);
            if (lines > 0) return bytes;
            if (refill() > 0) continue;
            if (h_.failure != 0 || avail == 0) return 0;
            lines = 1;
            return avail;
        }
    }

    // The records of the first `count` parts in order.
    void set_records(const std::vector<SaltPart>& parts, std::size_t count, double* values) const {
        for (std::size_t k = 0; k < count; ++k) {
            const SaltPart& part = parts[k];
            for (std::size_t i = 0; i < part.lines; ++i) {
                if (part.cells[i] >= 0) values[part.cells[i]] = part.concentrations[i];
            }
        }
        if (spread_ == nullptr) return;
        for (std::size_t k = 0; k < count; ++k) {
            const SaltPart& part = parts[k];
            for (std::size_t i = 0; i < part.lines; ++i) {
                if (part.cells[i] >= 0) spread_->add(static_cast<std::size_t>(part.cells[i]), part.concentrations[i]);
            }
        }
    }

    // Parses the `lines` lines of the first `bytes` bytes at the buffer's
    // front in parts of about equal bytes; a part takes the lines that start
    // in its bytes and stops at its first line that does not read or that
    // carries another time than `block`. In the same round, parts of their
    // own look for the next window (`ahead`, of at most `ahead_wanted` lines)
    // and set the records of the window before (with `earlier_values`).
    void parse_window(std::size_t bytes, std::size_t lines, const BlockTime& block, const UnitCellMap* cells,
                      std::size_t ncells, double* earlier_values, NextWindow* ahead, std::size_t ahead_wanted) {
        WorkerTeam& team = frame_.team();
        const WorkSharing& sharing = frame_.sharing.salt_lines;
        const std::size_t threads = sharing.threads(lines, team);
        const std::size_t parts = sharing.parts(threads);
        // Parts are kept for later reads with their room.
        if (s_.parts.size() < parts) s_.parts.resize(parts);
        s_.part_count = parts;
        s_.failures.reset(parts);
        // Room for every record a part can hold, made here: the helpers
        // allocate nothing. A record takes at least kShortestSaltLine bytes.
        for (std::size_t k = 0; cells != nullptr && k < parts; ++k) {
            const std::size_t most = (bytes * (k + 1) / parts - bytes * k / parts) / kShortestSaltLine + 1;
            SaltPart& part = s_.parts[k];
            if (part.room < most) {
                part.room = std::max(most, 2 * part.room);
                part.cells = std::make_unique_for_overwrite<std::int32_t[]>(part.room);
                part.concentrations = std::make_unique_for_overwrite<double[]>(part.room);
            }
        }
        const std::string_view window(h_.bytes.get() + h_.begin, bytes);
        // The look ahead first, the longest of the parts on one thread.
        int first = 0;
        const int ahead_part = ahead != nullptr ? first++ : -1;
        const int earlier_part = earlier_values != nullptr ? first++ : -1;
        for_each_part(&team, threads, static_cast<int>(parts) + first, [&](int round_part) {
            if (round_part == ahead_part) {
                look_ahead(h_.begin + bytes, ahead_wanted, *ahead);
                return;
            }
            if (round_part == earlier_part) {
                set_records(s_.earlier_parts, s_.earlier_count, earlier_values);
                return;
            }
            const std::size_t k = static_cast<std::size_t>(round_part - first);
            PartLines lines(window, k, parts);
            // The part's fields lie next to other parts' fields: written
            // once at the end, they keep the threads off each other's cache lines.
            SaltPart& part = s_.parts[k];
            std::int32_t* const out_cells = part.cells.get();
            double* const out_concentrations = part.concentrations.get();
            std::size_t taken = 0;
            bool other_time = false;
            std::size_t other_at = 0;
            std::size_t next = 0;
            std::string_view line;
            while (lines.next(line)) {
                SaltRecord r;
                if (!parse_salt_record(line, r)) {
                    s_.failures.fail(k, {0, kFormatErrorStatus});
                    break;
                }
                if (!block.carried_by(r.interval)) {
                    other_time = true;
                    other_at = static_cast<std::size_t>(line.data() - window.data());
                    break;
                }
                if (cells != nullptr) {
                    out_cells[taken] = salt_cell(*cells, r.svat, ncells, next);
                    out_concentrations[taken] = r.concentration;
                }
                ++taken;
            }
            part.lines = taken;
            part.other_time = other_time;
            part.other_at = other_at;
        });
    }

    Frame& frame_;
    SaltReaderState& s_;
    HeldBytes& h_;  // the state's bytes read
    std::FILE* f_;
    CellSpread* spread_ = nullptr;  // of the records being taken, when told
};

double first_step_time(const HydroLinkState& link) {
    const TimeTable& t = link.time_table(kSvatDomain);
    return t.steps.empty() ? 0.0 : t.steps.front().date_time;
}

// Takes the block at the table's front, the records that carry the time of
// its first, nid at a time, as a time may span several blocks; its time.
// Each record's concentration goes to its svat's cell of the salt slot. A
// table may leave out svats, or hold more: a block of another size is read
// all the same, and the first of the run is told in the log. A cell takes
// its last record's concentration; the log counts the cells that the
// table's first block gives different ones.
double take_block(Frame& frame, HydroLinkState& link, SaltTable& table, int nid) {
    SaltReaderState& s = link.salt_reader;
    const BlockTime block(first_step_time(link), table.peek().interval);
    std::vector<double>& salt = layer_in_slot(link.svat_layers, kSlotSalt).Values;
    const std::size_t size = static_cast<std::size_t>(nid);
    std::optional<CellSpread> spread;
    if (s.times_taken == 0) spread.emplace(salt.size());
    std::size_t records = 0;
    for (;;) {
        const std::size_t taken =
            table.take_records(size, block, link.svat_cell_map(), salt, spread ? &*spread : nullptr);
        records += taken;
        if (taken < size || table.at_end() || !block.carried_by(table.peek().interval)) break;
    }
    if (spread) {
        log_xml_line(frame, "salt table " + s.name + ": at " + make_date_record(block.time()).text + " " +
                                std::to_string(spread->cells()) +
                                " cells hold svats with different concentrations; each such cell takes the "
                                "concentration of its last record, not a mean");
    }
    if (records % size != 0 && !s.told_block_size) {
        s.told_block_size = true;
        log_xml_line(frame, "WARNING salt table " + s.name + ": " + std::to_string(records) + " records at " +
                                make_date_record(block.time()).text + " where the key file lists " +
                                std::to_string(nid) + " svats; each time is read as the records that carry it");
    }
    // A table whose writer stopped between two lines ends in a whole record
    // all the same; its last time then holds fewer records than the others.
    if (s.times_taken > 0 && records < s.fewest_records && table.ends_here()) {
        log_xml_line(frame, "WARNING salt table " + s.name + " ends with " + std::to_string(records) +
                                " records at " + make_date_record(block.time()).text + ", fewer than the " +
                                std::to_string(s.fewest_records) +
                                " or more of every time before: its last block may be cut off");
    }
    s.fewest_records = s.times_taken == 0 ? records : std::min(s.fewest_records, records);
    ++s.times_taken;
    return block.time();
}

}  // namespace

bool parse_salt_record(std::string_view line, SaltRecord& r) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (read_short_salt_record(line, r)) return std::fabs(r.interval) <= kLongestSaltInterval;
    std::size_t pos = 0;
    double unused = 0;
    const std::string_view w1 = next_free_word(line, pos);
    const std::string_view w2 = next_free_word(line, pos);
    const std::string_view w3 = next_free_word(line, pos);
    const std::string_view w4 = next_free_word(line, pos);
    return parse_free_real(w1, r.interval) && parse_free_int(w2, r.svat) && parse_free_real(w3, unused) &&
           parse_free_real(w4, r.concentration) && std::fabs(r.interval) <= kLongestSaltInterval;
}

void read_salt_concentrations(Frame& frame, HydroLinkState& link, int /*domain*/) {
    SaltReaderState& s = link.salt_reader;
    const bool selected = link.catalogue(kSvatDomain).is_selected(kSlotSalt);
    const int nid = link.key_description(kSvatDomain).nid;
    if (!s.opened) {
        s.opened = true;
        if (selected) {
            s.name = with_extension(get_control_item(frame, "saltconc"), ".csv.int");
            s.unit = open_table_file(frame, s.name);
            SaltTable table(frame, s);
            table.skip_line();
            const double start = get_cached_hydrology_record_value(link);
            // Blocks at or before the first run step lie before the run; a
            // svat that the first block of the run leaves out keeps what they
            // gave it.
            while (nid > 0 && !table.ended_after_whole_block()) {
                const BlockTime block(first_step_time(link), table.peek().interval);
                if (compare_time_values(block.time(), start) > 0) break;
                take_block(frame, link, table, nid);
            }
        } else {
            get_cached_hydrology_record_value(link);
            set_cached_hydrology_record_value(link, get_tim_end(frame));
        }
    }
    if (selected && nid > 0 && !s.ended) {
        show_subprocess_on(frame, "reading", file_name_part(s.name));
        SaltTable table(frame, s);
        if (table.ended_after_whole_block()) {
            // The salt model wrote its last block for the run's last day, or
            // stopped before: what the run has read holds. The clock stays.
            s.ended = true;
            log_xml_line(frame, "salt table " + s.name + " has no block after " +
                                    make_date_record(get_cached_hydrology_record_value(link)).text +
                                    ": the concentrations hold from then on");
        } else {
            set_cached_hydrology_record_value(link, take_block(frame, link, table, nid));
        }
    }
    show_subprocess(frame, "done");
}

}  // namespace kelvaro
