#include "hydro_link/result_grids.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/calendar.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/run_timers.hpp"
#include "frame/text_format.hpp"
#include "frame/text_input.hpp"
#include "frame/unit_conversion.hpp"
#include "grids/grid_state.hpp"
#include "grids/read_layer.hpp"
#include "hydro_link/bda_results.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/salt_clock.hpp"

namespace kelvaro {

namespace {

constexpr int kEndOfFileStatus = -1;
// Days from the first step beyond which no block lies within the calendar's
// 9999 years; a larger one (or not a number) is malformed, and the calendar
// would otherwise count its way there month by month.
constexpr double kLongestSaltInterval = 3652500.0;

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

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

// One record of the salt table: time interval, svat, (unused), concentration.
struct SaltRecord {
    double interval = 0;
    long long svat = 0;
    double concentration = 0;
};

// The salt table read on from where the stream stands: a record that was
// only looked at is kept in the state, so that reading never repositions the
// stream (a seek per record costs a system call per svat and step).
class SaltTable {
public:
    SaltTable(Frame& frame, SaltReaderState& state)
        : frame_(frame), state_(state), f_(frame.files.stream(state.unit)), reader_(f_) {}

    // The next record; with `peek` it stays the next one.
    SaltRecord next(bool peek = false) {
        if (!state_.pending) read_line();
        SaltRecord r;
        std::size_t pos = 0;
        double unused = 0;
        const std::string_view w1 = next_free_word(state_.line, pos);
        const std::string_view w2 = next_free_word(state_.line, pos);
        const std::string_view w3 = next_free_word(state_.line, pos);
        const std::string_view w4 = next_free_word(state_.line, pos);
        if (!parse_free_real(w1, r.interval) || !parse_free_int(w2, r.svat) || !parse_free_real(w3, unused) ||
            !parse_free_real(w4, r.concentration) || !(std::fabs(r.interval) <= kLongestSaltInterval)) {
            fail(kFormatErrorStatus);
        }
        state_.pending = peek;
        return r;
    }
    bool at_end() {
        if (state_.pending) return false;
        if (f_ == nullptr) return true;
        const int c = std::fgetc(f_);
        if (c == EOF) return true;
        std::ungetc(c, f_);
        return false;
    }
    void skip_line() {
        if (!state_.pending) read_line();
        state_.pending = false;
    }
    [[noreturn]] void fail(int status) { stop_read_error(frame_, state_.name, status); }

private:
    void read_line() {
        if (f_ == nullptr) fail(EBADF);
        const LineStatus s = reader_.next(state_.line);
        if (s == LineStatus::end) fail(kEndOfFileStatus);
        if (s == LineStatus::error) fail(reader_.status());
    }
    Frame& frame_;
    SaltReaderState& state_;
    std::FILE* f_;
    LineReader reader_;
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
    for (int k = 1; k <= kSvatPerAreaSlots; ++k) {
        if (catalogue.is_selected(k)) zero_layer_values(layer_in_slot(set, k));
    }
    r.read_marks.fill(false);
    const double nodata = set.header.nodata;
    const bool salt_grids = r.salt_format == "ascii" || r.salt_format == "idf";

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
            if (!ends_with(s.name, ".csv.int")) s.name += ".csv.int";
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
                for (int n = 0; n < nid; ++n) table.next();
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
            for (int n = 0; n < nid; ++n) {
                const SaltRecord r = table.next();
                if (r.svat < INT32_MIN || r.svat > INT32_MAX) continue;
                const int c = cells.cell_of(static_cast<int>(r.svat));
                if (c >= 1 && static_cast<std::size_t>(c) <= salt.size()) salt[static_cast<std::size_t>(c - 1)] = r.concentration;
            }
            if (table.at_end()) break;
            const SaltRecord more = table.next(true);
            if (compare_time_values(add_time_interval(first_step_time(link), more.interval), block_time) != 0) break;
        } while (true);
        set_cached_hydrology_record_value(link, block_time);
    }
    frame.console.show_console_line(" Subprocess         : done", 23);
}

}  // namespace kelvaro
