#include "hydro_link/result_grids.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frame/calendar.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/line_parts.hpp"
#include "frame/run_timers.hpp"
#include "frame/text_format.hpp"
#include "frame/text_input.hpp"
#include "frame/unit_conversion.hpp"
#include "frame/worker_team.hpp"
#include "grids/grid_state.hpp"
#include "grids/read_layer.hpp"
#include "hydro_link/bda_results.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/salt_clock.hpp"

namespace kelvaro {

namespace {

// Days from the first step beyond which no block lies within the calendar's
// 9999 years; a larger one (or not a number) is malformed, and the calendar
// would otherwise count its way there month by month.
constexpr double kLongestSaltInterval = 3652500.0;

std::string optional_format(Frame& frame, std::string_view item, std::string_view options) {
    const std::string value = get_control_item(frame, item, 1, "O", options);
    return value == kItemNotFound ? std::string("idf") : std::string(trim_right(value));
}

// Slots whose grids may hold nodata: the transpirations and the salt.
bool nodata_allowed(int slot) {
    return slot == kSlotTact || slot == kSlotTpot || slot == kSlotTrel || slot == kSlotSalt;
}

// The first of the four places a result grid may lie in; empty when none exists.
std::string find_result_grid(Frame& frame, const std::string& dir, std::string_view var, const std::string& date,
                             std::string_view suffix, std::string_view ext) {
    const std::string v(var);
    const std::string tail = "_" + date + std::string(suffix) + "." + std::string(ext);
    const std::string tries[] = {
        dir + "\\" + v + tail,
        dir + "\\" + v + "\\" + v + tail,
        dir + "\\qnd_" + v + "\\qnd_" + v + tail,
        dir + "\\bdg" + v + "\\bdg" + v + tail,
    };
    for (const std::string& name : tries) {
        if (file_exists(frame, name, false)) return name;
    }
    return {};
}

// Multiplies every cell that holds data by the factor from `from` to `to`;
// nodata stays nodata.
void convert_cells(Frame& frame, HydroLinkState& link, std::vector<double>& values, const std::string& from,
                   const std::string& to, double days, double nodata) {
    const double f1 = unit_conversion_factor(frame, from, to, days, 1.0);
    const double f2 = unit_conversion_factor(frame, from, to, days, 2.0);
    for (std::size_t c = 0; c < values.size(); ++c) {
        if (values[c] == nodata) continue;
        const double f = f1 == f2 ? f1
                                  : unit_conversion_factor(frame, from, to, days,
                                                           link.get_unit_area(kSvatDomain, static_cast<int>(c) + 1));
        values[c] *= f;
    }
}

// The record of a line whose four words are short numbers (see
// scan_short_decimal), read in one pass; false, with `r` as it was, for any
// other line, which the full reader then takes word by word.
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
    double interval = 0;
    long long svat = 0;
    double unused = 0;
    double concentration = 0;
    if (!word(scan_short_decimal, interval) || !word(scan_short_int, svat) || !word(scan_short_decimal, unused) ||
        !word(scan_short_decimal, concentration)) {
        return false;
    }
    r.interval = interval;
    r.svat = svat;
    r.concentration = concentration;
    return true;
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

namespace {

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
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    std::size_t seen = 0;
    bytes = 0;
    for (std::size_t at = 0; at < n && seen < wanted; at += kPiece) {
        const char* piece = b + at;
        const std::size_t len = std::min(kPiece, n - at);
        const std::size_t c = count_line_feeds(piece, len);
        if (seen + c < wanted) {
            if (c > 0) {
                const char* q = piece + len;
                while (*--q != '\n') {
                }
                bytes = static_cast<std::size_t>(q - b) + 1;
            }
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

constexpr unsigned kMostSaltThreads = 8;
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
// buffer's front, so that reading never repositions the stream.
class SaltTable {
public:
    SaltTable(Frame& frame, SaltReaderState& state)
        : frame_(frame), s_(state), f_(frame.files.stream(state.unit)) {}

    // The next record; with `peek` it stays the next one.
    SaltRecord next(bool peek = false) {
        const std::string_view line = front_line();
        SaltRecord r;
        if (!parse_salt_record(line, r)) fail(kFormatErrorStatus);
        if (peek) {
            s_.pending = true;
        } else {
            take_front_line();
        }
        return r;
    }

    // Takes the next `count` records. With `salt`, each one's concentration
    // goes to its svat's cell, a later record over an earlier one. A record
    // that does not read, or a table that ends or fails first, stops the run
    // once the records before it are taken. Lines are parsed in parts on the
    // worker team, and taken in file order on this thread.
    void take_records(int count, const UnitCellMap* cells, std::vector<double>* salt) {
        if (count <= 0) return;
        if (f_ == nullptr) {
            // Only a record already looked at is left to take.
            for (int n = 0; n < count; ++n) {
                const SaltRecord r = next();
                std::size_t from = 0;
                const std::int32_t c = salt == nullptr ? -1 : salt_cell(*cells, r.svat, salt->size(), from);
                if (c >= 0) (*salt)[static_cast<std::size_t>(c)] = r.concentration;
            }
            return;
        }
        s_.pending = false;
        double* const values = salt == nullptr ? nullptr : salt->data();
        // The records of a window are set while the next window is parsed,
        // in the same round of the team: the parts of one window in order,
        // the windows in order, so a later record still wins. A window with
        // a line that does not read is set at once, up to that line.
        bool earlier_due = false;
        // The last window's records set; its parts are `parts` again.
        const auto set_earlier = [&] {
            if (!earlier_due) return;
            set_records(s_.earlier_parts, s_.earlier_count, values);
            std::swap(s_.parts, s_.earlier_parts);
            std::swap(s_.part_count, s_.earlier_count);
            earlier_due = false;
        };
        std::size_t wanted = static_cast<std::size_t>(count);
        NextWindow ahead;
        while (wanted > 0) {
            std::size_t lines = ahead.lines;
            const std::size_t bytes = lines > 0 ? ahead.bytes : gather(wanted, lines);
            if (lines == 0) {
                set_earlier();
                fail(s_.read_failure != 0 ? s_.read_failure : kEndOfFileStatus);
            }
            // The next window is looked for in the same round, its bytes
            // read when the buffer runs low.
            ahead = NextWindow{};
            const std::size_t after = wanted - lines;
            if (after > 0 && s_.spare_capacity != s_.capacity) {
                s_.spare = std::make_unique_for_overwrite<char[]>(s_.capacity);
                s_.spare_capacity = s_.capacity;
            }
            parse_window(bytes, lines, salt == nullptr ? nullptr : cells, salt == nullptr ? 0 : salt->size(),
                         earlier_due ? values : nullptr, after > 0 ? &ahead : nullptr, after);
            earlier_due = false;
            for (std::size_t k = 0; k < s_.part_count; ++k) {
                if (!s_.parts[k].failed) continue;
                set_records(s_.parts, s_.part_count, values);
                fail(kFormatErrorStatus);
            }
            if (values != nullptr) {
                std::swap(s_.parts, s_.earlier_parts);
                std::swap(s_.part_count, s_.earlier_count);
                earlier_due = true;
            }
            if (ahead.moved) {
                std::swap(s_.buffer, s_.spare);
                s_.begin = 0;
                s_.end = ahead.end;
            } else {
                s_.begin += bytes;
            }
            wanted -= lines;
        }
        set_earlier();
    }

    bool at_end() {
        if (s_.pending) return false;
        if (f_ == nullptr) return true;
        if (s_.begin < s_.end) return false;
        return refill() == 0;
    }
    void skip_line() {
        front_line();
        take_front_line();
    }
    [[noreturn]] void fail(int status) { stop_read_error(frame_, s_.name, status); }

private:
    // Reads on behind the bytes not yet taken, which move to the buffer's
    // front first; the bytes read, 0 once the stream has ended or failed.
    std::size_t refill() {
        if (s_.stream_ended || s_.read_failure != 0) return 0;
        if (f_ == nullptr) {
            s_.read_failure = EBADF;
            return 0;
        }
        if (s_.begin > 0) {
            if (s_.end > s_.begin) std::memmove(s_.buffer.get(), s_.buffer.get() + s_.begin, s_.end - s_.begin);
            s_.end -= s_.begin;
            s_.begin = 0;
        }
        // A full buffer holds one line only: it grows.
        const std::size_t size = std::max<std::size_t>(s_.read_bytes, 1);
        if (s_.capacity < size || s_.end == s_.capacity) {
            const std::size_t capacity = std::max(size, 2 * s_.capacity);
            std::unique_ptr<char[]> grown = std::make_unique_for_overwrite<char[]>(capacity);
            if (s_.end > 0) std::memcpy(grown.get(), s_.buffer.get(), s_.end);
            s_.buffer = std::move(grown);
            s_.capacity = capacity;
        }
        const std::size_t n = read_stream(s_.buffer.get() + s_.end, s_.capacity - s_.end);
        s_.end += n;
        return n;
    }

    // Up to `asked` bytes of the stream read to `to`; the bytes read. The
    // stream's end or failure is kept for the reads that follow.
    std::size_t read_stream(char* to, std::size_t asked) {
        const std::size_t n = std::fread(to, 1, asked, f_);
        if (n < asked) {
            if (std::ferror(f_)) {
                // The bytes before the failure are taken first, as a reader
                // byte by byte would.
                s_.read_failure = errno != 0 ? errno : EIO;
                std::clearerr(f_);
            } else {
                s_.stream_ended = true;
            }
        }
        return n;
    }

    // What gather would find for the window after the bytes before `from`,
    // found while that window is parsed: the window stays where it is, so
    // the bytes after it move to the spare buffer to be read on behind.
    void look_ahead(std::size_t from, std::size_t wanted, NextWindow& next) {
        const char* base = s_.buffer.get();
        std::size_t begin = from;
        std::size_t end = s_.end;
        if (end - from < s_.read_bytes / 2) {
            if (s_.stream_ended || s_.read_failure != 0 || s_.spare_capacity != s_.capacity ||
                s_.capacity < std::max<std::size_t>(s_.read_bytes, 1)) {
                return;  // gather reads on, or fails, as ever
            }
            const std::size_t rest = end - from;
            if (rest > 0) std::memcpy(s_.spare.get(), base + from, rest);
            end = rest + read_stream(s_.spare.get() + rest, s_.capacity - rest);
            base = s_.spare.get();
            begin = 0;
            next.moved = true;
            next.end = end;
        }
        if (end > begin) next.lines = count_lines(base + begin, end - begin, wanted, next.bytes);
    }

    // The line at the buffer's front without its line feed, read on as
    // needed; the stream's last line may lack its line feed.
    std::string_view front_line() {
        if (!s_.pending && f_ == nullptr) fail(EBADF);
        std::size_t scanned = 0;
        for (;;) {
            const std::size_t avail = s_.end - s_.begin;
            const char* b = s_.buffer.get() + s_.begin;
            if (avail > scanned) {
                const void* nl = std::memchr(b + scanned, '\n', avail - scanned);
                if (nl != nullptr) {
                    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(nl) - b);
                    front_taken_ = length + 1;
                    return {b, length};
                }
            }
            scanned = avail;
            if (refill() > 0) continue;
            if (s_.read_failure != 0) fail(s_.read_failure);
            if (avail == 0) fail(kEndOfFileStatus);
            // Where the bytes stand now: a refill that read nothing may
            // still have moved them.
            front_taken_ = avail;
            return {s_.buffer.get() + s_.begin, avail};
        }
    }
    void take_front_line() {
        s_.begin += front_taken_;
        s_.pending = false;
    }

    // The next lines at the buffer's front, at most `wanted`, read on when
    // the buffer runs low; the bytes they take. No line (0) when the stream
    // has ended or failed before one.
    std::size_t gather(std::size_t wanted, std::size_t& lines) {
        if (s_.end - s_.begin < s_.read_bytes / 2) refill();
        for (;;) {
            const std::size_t avail = s_.end - s_.begin;
            std::size_t bytes = 0;
            lines = avail == 0 ? 0 : count_lines(s_.buffer.get() + s_.begin, avail, wanted, bytes);
            if (lines > 0) return bytes;
            if (refill() > 0) continue;
            if (s_.read_failure != 0 || avail == 0) return 0;
            lines = 1;
            return avail;
        }
    }

    // The records of the first `count` parts in order, up to and with the
    // records of a part before its line that does not read; nothing without
    // `values`.
    static void set_records(const std::vector<SaltPart>& parts, std::size_t count, double* values) {
        if (values == nullptr) return;
        for (std::size_t k = 0; k < count; ++k) {
            const SaltPart& part = parts[k];
            for (std::size_t i = 0; i < part.lines; ++i) {
                if (part.cells[i] >= 0) values[part.cells[i]] = part.concentrations[i];
            }
            if (part.failed) return;
        }
    }

    // Parses the `lines` lines of the first `bytes` bytes at the buffer's
    // front in parts of about equal bytes; a part takes the lines that start
    // in its bytes and stops at its first line that does not read. In the
    // same round, parts of their own look for the next window (`ahead`, of
    // at most `ahead_wanted` lines) and set the records of the window before
    // (with `earlier_values`).
    void parse_window(std::size_t bytes, std::size_t lines, const UnitCellMap* cells, std::size_t ncells,
                      double* earlier_values, NextWindow* ahead, std::size_t ahead_wanted) {
        WorkerTeam& team = frame_.team();
        const std::size_t threads =
            wanted_threads(s_.max_threads, lines, s_.min_lines_per_thread, team.threads(), kMostSaltThreads);
        const std::size_t parts = line_parts_for(threads);
        // Parts are kept for later reads with their room.
        if (s_.parts.size() < parts) s_.parts.resize(parts);
        s_.part_count = parts;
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
        const std::string_view window(s_.buffer.get() + s_.begin, bytes);
        // The look ahead first, the longest of the parts on one thread.
        int first = 0;
        const int ahead_part = ahead != nullptr ? first++ : -1;
        const int earlier_part = earlier_values != nullptr ? first++ : -1;
        for_each_part(&team, threads, static_cast<int>(parts) + first, [&](int round_part) {
            if (round_part == ahead_part) {
                look_ahead(s_.begin + bytes, ahead_wanted, *ahead);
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
            bool failed = false;
            std::size_t next = 0;
            std::string_view line;
            while (lines.next(line)) {
                SaltRecord r;
                if (!parse_salt_record(line, r)) {
                    failed = true;
                    break;
                }
                if (cells != nullptr) {
                    out_cells[taken] = salt_cell(*cells, r.svat, ncells, next);
                    out_concentrations[taken] = r.concentration;
                }
                ++taken;
            }
            part.lines = taken;
            part.failed = failed;
        });
    }

    Frame& frame_;
    SaltReaderState& s_;
    std::FILE* f_;
    std::size_t front_taken_ = 0;  // the bytes the front line takes with its line feed
};

double first_step_time(const HydroLinkState& link) {
    const TimeTable& t = link.time_table(kSvatDomain);
    return t.steps.empty() ? 0.0 : t.steps.front().date_time;
}

}  // namespace

const std::string& get_model_layer_directory(Frame& frame, HydroLinkState& link) {
    ResultGridReaderState& r = link.grid_reader;
    if (!r.directory_read) {
        const std::string value = get_control_item(frame, "DirLayersVESTRO", 1, "O");
        r.directory = value == kItemNotFound ? std::string(".") : strip_trailing_separator(trim_right(value));
        r.directory_read = true;
    }
    return r.directory;
}

void read_result_layers_from_grid_files(Frame& frame, GridState& grids, HydroLinkState& link, int domain) {
    ResultGridReaderState& r = link.grid_reader;
    if (!r.formats_read) {
        get_model_layer_directory(frame, link);
        r.result_format = optional_format(frame, "Format VESTRO", "ascii idf");
        r.salt_format = optional_format(frame, "Format PELSINO", "csv ascii idf");
        r.formats_read = true;
    }
    if (domain != kSvatDomain) return;

    TimeTable& table = link.time_table(kSvatDomain);
    const int i = table.current_step;
    const double days = step_length_days(table, i);
    const double end = i + 1 <= static_cast<int>(table.steps.size())
                           ? table.step(i + 1).date_time
                           : add_time_interval(table.step(i).date_time, days);
    const std::string date = std::to_string(static_cast<long long>(std::trunc(add_time_interval(end, -1.0))));

    GridDefinition& set = link.svat_layers;
    const OutputVariableCatalogue& catalogue = link.catalogue(kSvatDomain);
    const KeyDescription& key = link.key_description(kSvatDomain);
    const bool salt_grids = r.salt_format == "ascii" || r.salt_format == "idf";
    // The salt table's last block holds until its next one, however many
    // steps lie between: only salt read from grids is emptied with each step.
    for (int k = 1; k <= kSvatPerAreaSlots; ++k) {
        if (k == kSlotSalt && !salt_grids) continue;
        if (catalogue.is_selected(k)) zero_layer_values(layer_in_slot(set, k));
    }
    r.read_marks.fill(false);
    const double nodata = set.header.nodata;

    for (int k = 1; k <= kSvatPerAreaSlots; ++k) {
        if (k == kSlotSalt && !salt_grids) continue;
        if (!catalogue.is_selected(k)) continue;
        const OutputVariableLink& l = catalogue.link(k);
        for (int e = 0; e < l.count; ++e) {
            const int E = l.slots[static_cast<std::size_t>(e)];
            const int F = l.sources[static_cast<std::size_t>(e)];
            if (E < 1 || E > kSvatPerAreaSlots || r.read_marks[static_cast<std::size_t>(E)]) continue;
            const bool salt = E == kSlotSalt;
            const std::string name =
                find_result_grid(frame, r.directory, slot_name(kSvatDomain, E), date, salt ? "" : "_L1",
                                 (salt ? r.salt_format : r.result_format) == "ascii" ? "asc" : "idf");
            if (name.empty()) raise_error(frame, 1013, slot_name(kSvatDomain, k));
            Layer& layer = layer_in_slot(set, E);
            read_layer(frame, grids, layer,
                       ReadLayerArgs{.FileName = name, .NoDataError = !nodata_allowed(E), .SameGrid = true,
                                     .grid = &set, .Create = false});
            const std::string from = F >= 1 && F <= key.nvar ? key.units[static_cast<std::size_t>(F - 1)] : layer.ReadUnit;
            convert_cells(frame, link, layer.Values, from, layer.ReadUnit, days, nodata);
            r.read_marks[static_cast<std::size_t>(E)] = true;
        }
        if (l.count > 1) {
            std::vector<double>& target = layer_in_slot(set, k).Values;
            for (int e = 0; e < l.count; ++e) {
                const Layer& source = layer_in_slot(set, l.slots[static_cast<std::size_t>(e)]);
                std::vector<double> part = source.Values;
                convert_cells(frame, link, part, source.ReadUnit, layer_in_slot(set, k).ReadUnit, days, nodata);
                for (std::size_t c = 0; c < target.size(); ++c) {
                    // A missing source leaves the sum missing.
                    if (target[c] == nodata || part[c] == nodata) {
                        target[c] = nodata;
                    } else {
                        target[c] += part[c];
                    }
                }
            }
        }
    }
    advance_result_time_step(frame, link, kSvatDomain);
}

void read_salt_concentrations(Frame& frame, HydroLinkState& link, int domain) {
    (void)domain;
    SaltReaderState& s = link.salt_reader;
    const bool selected = link.catalogue(kSvatDomain).is_selected(kSlotSalt);
    const int nid = link.key_description(kSvatDomain).nid;
    auto show_reading = [&] {
        frame.console.show_console_line(" Subprocess         : reading \"" + file_name_part(s.name) + "\"", 23);
    };
    if (!s.opened) {
        s.opened = true;
        if (selected) {
            s.name = std::string(trim_right(get_control_item(frame, "saltconc")));
            if (!s.name.ends_with(".csv.int")) s.name += ".csv.int";
            show_reading();
            s.unit = open_file(frame, s.name, "OLD");
            s.pending = false;
            SaltTable table(frame, s);
            table.skip_line();
            const double start = get_cached_hydrology_record_value(link);
            // Blocks at or before the first run step lie before the run.
            while (nid > 0) {
                const SaltRecord r = table.next(true);
                const double t = add_time_interval(first_step_time(link), r.interval);
                if (compare_time_values(t, start) > 0) break;
                table.take_records(nid, nullptr, nullptr);
            }
        } else {
            get_cached_hydrology_record_value(link);
            set_cached_hydrology_record_value(link, get_tim_end(frame));
        }
    }
    if (selected && nid > 0) {
        show_reading();
        SaltTable table(frame, s);
        std::vector<double>& salt = layer_in_slot(link.svat_layers, kSlotSalt).Values;
        const UnitCellMap& cells = link.svat_cell_map();
        const SaltRecord head = table.next(true);
        const double block_time = add_time_interval(first_step_time(link), head.interval);
        do {
            table.take_records(nid, &cells, &salt);
            if (table.at_end()) break;
            const SaltRecord more = table.next(true);
            if (compare_time_values(add_time_interval(first_step_time(link), more.interval), block_time) != 0) break;
        } while (true);
        set_cached_hydrology_record_value(link, block_time);
    }
    frame.console.show_console_line(" Subprocess         : done", 23);
}

}  // namespace kelvaro
