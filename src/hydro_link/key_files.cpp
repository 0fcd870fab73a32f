#include "hydro_link/key_files.hpp"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "frame/calendar.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/memory_pages.hpp"
#include "frame/run_status.hpp"
#include "frame/run_timers.hpp"
#include "frame/table_reading.hpp"
#include "frame/text_input.hpp"
#include "frame/unit_conversion.hpp"

namespace kelvaro {

namespace {

// Whole-line reads of a key file see at most this many characters.
constexpr std::size_t kKeyLineLength = 255;

constexpr int kNameLength = 20;
constexpr int kUnitLength = 6;
constexpr int kDescriptionLength = 255;

bool fits_int32(long long v) { return v >= INT_MIN && v <= INT_MAX; }

// The lines of an open key or timer file; any failure to read the next line
// is the file's read error.
class FileLines {
public:
    FileLines(Frame& frame, int unit, std::string name)
        : frame_(frame), name_(std::move(name)), reader_(frame.files.stream(unit)) {}

    const std::string& next() {
        LineStatus s = reader_.next(line_);
        if (s == LineStatus::end) fail(kEndOfFileStatus);
        if (s == LineStatus::error) fail(reader_.status());
        return line_;
    }
    // False at the end of the file.
    bool try_next() {
        LineStatus s = reader_.next(line_);
        if (s == LineStatus::error) fail(reader_.status());
        return s == LineStatus::ok;
    }
    const std::string& line() const { return line_; }
    void skip(int count) {
        for (int i = 0; i < count; ++i) next();
    }
    // The count in columns 14-23 of the next line.
    int next_count() {
        long long v = 0;
        if (!read_int_field(next(), 14, 10, v) || !fits_int32(v)) fail(kFormatErrorStatus);
        return static_cast<int>(v);
    }
    [[noreturn]] void fail(int status) { stop_read_error(frame_, name_, status); }

private:
    Frame& frame_;
    std::string name_;
    LineReader reader_;
    std::string line_;
};

// Columns `column`.. of `width` characters, leading and trailing blanks
// removed, at most `keep` characters.
std::string column_text(std::string_view line, std::size_t column, std::size_t width, std::size_t keep) {
    if (line.size() < column) return {};
    std::string_view field = trim_left(line.substr(column - 1, width));
    field = field.substr(0, keep);
    return std::string(trim_right(field));
}

// The name after "= " on a name line, behind the key file's directory.
std::string named_file(FileLines& lines, const std::string& directory) {
    std::string_view line = lines.line();
    line = line.substr(0, std::min(line.size(), kKeyLineLength));
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) lines.fail(kFormatErrorStatus);
    std::string_view name = eq + 2 <= line.size() ? line.substr(eq + 2) : std::string_view{};
    return directory + std::string(trim_right(name));
}

// Comment lines, the two file names, the mode, the variables and the count of
// the list that follows; leaves the reader before the first list line.
void read_key_header(Frame& frame, FileLines& lines, const std::string& key_name, KeyFileRecord& record) {
    do {
        lines.next();
    } while (!lines.line().empty() && lines.line().front() == '*');

    const std::size_t sep = key_name.find_last_of("\\/");
    const std::string directory = sep == std::string::npos ? std::string() : key_name.substr(0, sep + 1);
    record.file = key_name;
    record.data_file = named_file(lines, directory);
    lines.next();
    record.timer_file = named_file(lines, directory);

    lines.skip(2);
    if (lines.next_count() != 1) {
        stop_with_lines(frame, "ERROR key-file must be in period modus", "ERROR check key-file: " + key_name);
    }

    lines.skip(1);
    record.nvar = std::max(0, lines.next_count());
    lines.skip(2);
    // Grown line by line: a count in the file sizes nothing before its lines are there.
    for (int i = 0; i < record.nvar; ++i) {
        const std::string& line = lines.next();
        record.names.push_back(column_text(line, 1, 20, kNameLength));
        record.units.push_back(column_text(line, 21, 6, kUnitLength));
        record.descriptions.push_back(column_text(line, 27, 255, kDescriptionLength));
    }

    lines.skip(1);
    record.nid = std::max(0, lines.next_count());
    lines.skip(2);
}

std::string key_file_name_of(Frame& frame, std::optional<std::string_view> key_file_name, std::string_view key_item) {
    std::string name = key_file_name ? std::string(trim_right(*key_file_name)) : get_control_item(frame, key_item);
    return name + ".key";
}

int link_type_of(std::string_view word) {
    word = trim_right(word);
    if (word == "goto") return 1;
    if (word == "rvbw") return 2;
    if (word == "rvfw") return 3;
    return 0;
}

// The step of the run that holds `time`: the step equal to it, else the one
// before the first later step; 0 when no step holds it.
int step_holding(const std::vector<DateRecord>& steps, double time) {
    const long long key = time_value_key(time);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const long long step_key = time_value_key(steps[k].date_time);
        if (step_key == key) return static_cast<int>(k) + 1;
        if (step_key > key) return static_cast<int>(k);  // 0 when the first step is already later
    }
    return 0;
}

// The unit-number range of domain 1, 2 or 3; none for any other domain.
template <class Link>
auto* unit_range(Link& link, int domain) {
    return domain >= 1 && domain <= kDomainCount ? &link.unit_ranges[static_cast<std::size_t>(domain - 1)] : nullptr;
}

}  // namespace

void read_area_key_file(Frame& frame, HydroLinkState& link, int domain, std::optional<std::string_view> key_file_name,
                        std::string_view key_item) {
    static constexpr const char* kLabels[] = {"SV", "SW", "VG"};
    KeyDescription& target = link.key_description(domain);  // refuses a domain outside 1-3
    KeyDescription work;
    work.label = kLabels[domain - 1];
    const std::string name = key_file_name_of(frame, key_file_name, key_item);
    const int unit = open_table_file(frame, name);
    FileLines lines(frame, unit, name);
    read_key_header(frame, lines, name, work);

    const std::size_t listed = read_table_lines<int>(
        frame, unit, name,
        [](std::string_view line, int& id) {
            long long v = 0;
            if (read_free_ints(line, &v, 1) != 1 || !fits_int32(v)) return false;
            id = static_cast<int>(v);
            return true;
        },
        [&](int id) { work.ids.push_back(id); }, static_cast<std::size_t>(work.nid),
        [&](std::size_t more, std::size_t likely) {
            make_room_for_more_on_team_pages(frame.team(), frame.sharing.cells, work.ids, more, likely);
        });
    if (listed < static_cast<std::size_t>(work.nid)) lines.fail(kEndOfFileStatus);
    close_table_file(frame, unit);
    work.complete = true;

    // The key's list goes over whole; the mask takes a copy of it.
    std::vector<int> numbers =
        copy_on_team_pages(frame.team(), frame.sharing.cells.threads_or_one(work.ids.size(), frame.team()), work.ids);
    target = std::move(work);

    int lowest = 999999;
    int highest = -999999;
    if (!numbers.empty()) {
        const auto [lo, hi] = std::minmax_element(numbers.begin(), numbers.end());
        lowest = *lo;
        highest = *hi;
    }
    if (domain == kSurfaceWaterDomain) {
        link.first_sw_number = lowest;
        link.last_sw_number = highest;
    } else {
        set_min_unit_number(link, domain, lowest);
        set_max_unit_number(link, domain, highest);
    }
    link.presence_masks.at(static_cast<std::size_t>(domain - 1)).assign(std::move(numbers));
}

void read_link_key_file(Frame& frame, HydroLinkState& link, std::optional<std::string_view> key_file_name, std::string_view key_item) {
    LinkKeyDescription& record = link.link_key_description;
    record = LinkKeyDescription{};
    record.label = "SWLNK";
    const std::string name = key_file_name_of(frame, key_file_name, key_item);
    const int unit = open_table_file(frame, name);
    FileLines lines(frame, unit, name);
    read_key_header(frame, lines, name, record);

    for (int i = 0; i < record.nid; ++i) {
        // Three numbers and the type.
        const std::string& line = lines.next();
        std::size_t pos = 0;
        long long v[3] = {0, 0, 0};
        for (long long& number : v) {
            if (!parse_free_int(next_free_word(line, pos), number) || !fits_int32(number)) lines.fail(kFormatErrorStatus);
        }
        const std::string_view type = next_free_word(line, pos);
        if (type.empty()) lines.fail(kFormatErrorStatus);
        record.links.push_back({.number = static_cast<int>(v[0]), .link_type = link_type_of(type),
                                .from_unit = static_cast<int>(v[1]), .to_unit = static_cast<int>(v[2])});
    }
    close_table_file(frame, unit);
    record.complete = true;
}

void read_timer_file(Frame& frame, HydroLinkState& link, int domain, bool search) {
    const std::string& timer_file = link.key_description(domain).timer_file;
    const std::string name = with_extension(timer_file, ".tim");
    const int unit = open_table_file(frame, name);
    FileLines lines(frame, unit, name);

    TimeTable work;
    while (lines.try_next()) {
        double v[2] = {0, 0};
        if (read_free_reals(lines.line(), v, 2) != 2) lines.fail(kFormatErrorStatus);
        // Day value d of year y: 1 January of y at 00:00 plus d days, any d,
        // so days count on into the following years and back into the ones
        // before. A time outside the calendar is a malformed line.
        if (!day_of_year_in_calendar(v[1], v[0] + 1.0)) lines.fail(kFormatErrorStatus);
        work.steps.push_back(make_date_record(v[1], v[0] + 1.0));
    }
    close_unit(frame, unit);
    work.count = static_cast<int>(work.steps.size());
    work.first = 1;
    work.last = work.count;

    if (search) {
        work.first = step_holding(work.steps, get_tim_start(frame));
        if (work.first == 0) raise_error(frame, 5012, timer_file);
        work.last = step_holding(work.steps, get_tim_end(frame));
        if (work.last == 0) raise_error(frame, 5013, timer_file);
    }
    work.copied = true;

    TimeTable& table = link.time_table(domain);
    copy_timer_list(work, table);
    table.current_step = table.first;
    show_subprocess(frame, "done");
}

void check_key_unit(Frame& frame, const KeyFileRecord& key, int position, std::string_view to) {
    const std::size_t at = static_cast<std::size_t>(position - 1);
    // Only whether the pair converts at all: the arguments a factor needs are the caller's.
    const UnitConversion status = unit_conversion_status(key.units[at], to, true, true, true, true);
    if (status == UnitConversion::known) return;
    stop_unit_conversion(frame, key.units[at], to, status,
                         "ERROR check variable: " + key.names[at] + " in key-file: " + key.file);
}

int get_min_unit_number(const HydroLinkState& link, int domain) {
    const UnitIdRange* range = unit_range(link, domain);
    return range != nullptr ? range->lowest : 0;
}

int get_max_unit_number(const HydroLinkState& link, int domain) {
    const UnitIdRange* range = unit_range(link, domain);
    return range != nullptr ? range->highest : 0;
}

void set_min_unit_number(HydroLinkState& link, int domain, int number) {
    if (UnitIdRange* range = unit_range(link, domain)) range->lowest = number;
}

void set_max_unit_number(HydroLinkState& link, int domain, int number) {
    if (UnitIdRange* range = unit_range(link, domain)) range->highest = number;
}

int get_first_sw_number(const HydroLinkState& link) { return link.first_sw_number; }
int get_last_sw_number(const HydroLinkState& link) { return link.last_sw_number; }

void copy_key_description(const KeyDescription& source, KeyDescription& target) { target = source; }

void copy_timer_list(const TimeTable& source, TimeTable& target) {
    const int current_step = target.current_step;
    target = source;
    target.current_step = current_step;
}

void reset_key_description(KeyDescription& record) { record = KeyDescription{}; }

void reset_timer_list(TimeTable& table) { table = TimeTable{}; }

}  // namespace kelvaro
