#include "hydro_link/link_driver.hpp"

#include <string>

#include "frame/calendar.hpp"
#include "frame/control_file.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/run_log.hpp"
#include "frame/run_status.hpp"
#include "frame/run_timers.hpp"
#include "frame/switches.hpp"
#include "frame/table_reading.hpp"
#include "frame/text_input.hpp"
#include "hydro_link/bda_results.hpp"
#include "hydro_link/cell_selection.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"
#include "hydro_link/result_grids.hpp"
#include "hydro_link/salt_clock.hpp"
#include "hydro_link/salt_table.hpp"

namespace kelvaro {

namespace {

constexpr int kNoSource = -9999;

// The format an optional item names; absent, "idf". The item reader has
// refused any text but its options, each of which names a format here.
HydroFormat optional_format(Frame& frame, std::string_view item, std::string_view options) {
    const std::string name(trim_right(optional_control_item(frame, item, options).value_or("idf")));
    if (name == "bda") return HydroFormat::bda;
    if (name == "csv") return HydroFormat::csv;
    if (name == "ascii") return HydroFormat::esri_ascii;
    return HydroFormat::idf;
}

void read_formats(Frame& frame, HydroFormats& formats) {
    if (formats.read) return;
    formats.result = optional_format(frame, "Format VESTRO", "bda ascii idf");
    formats.salt = optional_format(frame, "Format PELSINO", "csv ascii idf");
    formats.read = true;
}

void read_step(Frame& frame, GridState& grids, HydroLinkState& link, int domain) {
    if (domain == kSvatDomain && link.formats.result != HydroFormat::bda) {
        read_result_layers_from_grid_files(frame, grids, link, domain);
    } else {
        read_bda_results_for_timestep(frame, link, domain);
    }
}

// The last step the domain reads whose time is at or before `now`, from the
// current step on; the current step itself when no later one has come.
int step_come_due(const Frame& frame, const TimeTable& table, int domain, double now) {
    int step = table.current_step;
    const int last = static_cast<int>(table.steps.size());
    for (int next = step + 1; next <= last && compare_time_values(table.step(next).date_time, now) <= 0; ++next) {
        if (step_is_read(frame, table, domain, next)) step = next;
    }
    return step;
}

bool step_due(const TimeTable& table, double now) {
    const int s = table.current_step;
    return s >= 1 && s <= static_cast<int>(table.steps.size()) && compare_time_values(table.step(s).date_time, now) <= 0;
}

// The type of one line: the first non-blank field, in the order 1, 3, 2, 4,
// decides alone; -9999 unless its number is positive.
bool sprinkling_type(std::string_view line, int& type) {
    struct Field {
        int column;
        int type;
    };
    constexpr Field kOrder[] = {{11, 2}, {27, 2}, {19, 1}, {35, 1}};
    type = kNoSource;
    for (const Field& f : kOrder) {
        std::string_view text = line.size() >= static_cast<std::size_t>(f.column)
                                    ? line.substr(static_cast<std::size_t>(f.column - 1), 8)
                                    : std::string_view{};
        text = trim_right(trim_left(text));
        if (text.empty()) continue;
        double v = 0;
        if (!parse_free_real(text, v)) return false;
        if (v > 0) type = f.type;
        return true;
    }
    return true;
}

// The binary result file holds no salt, and salt grids are read only with
// result grids: the salt slot stays 0 and so does every salinity damage.
void warn_of_salt_without_reader(Frame& frame, const HydroLinkState& link) {
    if (!link.catalogue(kSvatDomain).is_selected(kSlotSalt)) return;
    if (link.formats.result != HydroFormat::bda || link.formats.salt == HydroFormat::csv) return;
    log_warning_for_screen(frame,
                           "WARNING salt concentration stays 0: \"Format VESTRO\" is bda and \"Format PELSINO\" is not csv");
}

}  // namespace

void read_sprinkling_sources(Frame& frame, HydroLinkState& link, int domain) {
    const bool slot_selected = link.catalogue(kSvatDomain).is_selected(kSlotTsprCal);
    const std::optional<std::string> table = table_file_name(frame, "scap_svat", slot_selected ? "N" : "O");
    if (!table) return;
    const std::string& name = *table;
    show_subprocess_on(frame, "reading", file_name_part(name));
    if (domain == kSvatDomain) {
        const int unit = open_file(frame, name, "OLD");
        std::vector<double>* tspr = slot_selected ? &layer_in_slot(link.svat_layers, kSlotTsprCal).Values : nullptr;
        const int lowest = get_min_unit_number(link, kSvatDomain);
        const int highest = get_max_unit_number(link, kSvatDomain);
        const PresenceMask& listed = link.presence_mask(kSvatDomain);
        const UnitCellMap& cells = link.svat_cell_map();
        // The cell is looked up with the parse, on the team.
        struct SourceLine {
            int cell = 0;
            int type = kNoSource;
        };
        read_table_lines<SourceLine>(
            frame, unit, name,
            [&](std::string_view line, SourceLine& r, ListWalk& walk) {
                long long svat = 0;
                if (!read_int_field(line, 1, 10, svat) || !sprinkling_type(line, r.type)) return false;
                const int s = static_cast<int>(svat);
                if (svat >= lowest && svat <= highest && index_after(listed.numbers(), s, walk.next[0]) >= 0) {
                    r.cell = cells.cell_of(s, walk.next[1]);
                }
                return true;
            },
            [&](const SourceLine& r) {
                if (tspr != nullptr && r.cell >= 1 && static_cast<std::size_t>(r.cell) <= tspr->size()) {
                    (*tspr)[static_cast<std::size_t>(r.cell - 1)] = static_cast<double>(r.type);
                }
            });
        close_unit(frame, unit);
    }
    show_subprocess(frame, "done");
}

void update_hydro_link(Frame& frame, GridState& grids, HydroLinkState& link, int domain, int action,
                       std::optional<std::string_view> key_file_name, std::optional<std::string_view> key_item) {
    read_formats(frame, link.formats);
    const bool salt_csv = link.formats.salt == HydroFormat::csv;
    if (action == kLinkSetup) {
        show_process(frame, "get settings hydrologic model");
        read_area_key_file(frame, link, domain, key_file_name, key_item.value_or("key"));
        const bool search = optional_control_item(frame, "TimStart").has_value();
        read_timer_file(frame, link, domain, search);
        setup_hydro_link_domain(frame, grids, link, domain);
        if (domain == kSvatDomain) warn_of_salt_without_reader(frame, link);
        if (sprinkling_costs_enabled(frame)) read_sprinkling_sources(frame, link, domain);
        show_process(frame, "update status hydrologic model");
        read_step(frame, grids, link, domain);
        if (domain == kSvatDomain && salt_csv) read_salt_concentrations(frame, link, domain);
    } else if (action == kLinkUpdate) {
        show_process(frame, "update status hydrologic model");
        const double now = get_tim_sim(frame);
        TimeTable& table = link.time_table(domain);
        // After days without an update the steps between are passed over:
        // the cells hold the step whose time has come, not the one after the
        // last step read.
        if (step_due(table, now)) {
            table.current_step = step_come_due(frame, table, domain, now);
            read_step(frame, grids, link, domain);
        }
        if (salt_csv) {
            // Likewise every salt block that has come due is taken, one after another.
            while (compare_time_values(now, get_cached_hydrology_record_value(link)) >= 0) {
                const double before = get_cached_hydrology_record_value(link);
                read_salt_concentrations(frame, link, domain);
                if (get_cached_hydrology_record_value(link) == before) break;
            }
        }
    }
    show_process(frame, "done");
}

}  // namespace kelvaro
