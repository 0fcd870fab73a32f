/*
 * Writes each domain's per-area CSV balance tables in three modes. Mode 1 creates one table per
 * output area of every domain in use, with the area's header, the legend and the column names.
 * Mode 2 appends one data line per table, dated from the last write to now, with each written slot
 * converted over the days between. Mode 4 closes and drops every table. Mode 1 must come first,
 * because mode 2 writes only to tables it created and takes its period start from the last write;
 * any other mode only shows the status lines.
 */
#include "hydro_results/balance_tables.hpp"

#include <array>
#include <string_view>

#include "frame/calendar.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/output_names.hpp"
#include "frame/run_status.hpp"
#include "frame/run_timers.hpp"
#include "frame/unit_conversion.hpp"
#include "hydro_link/area_information.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_results/hydro_results_state.hpp"
#include "hydro_results/result_text.hpp"

namespace kelvaro {

namespace {

// Indexed by domain minus one; each prefix starts with the separator that joins it to the
// directory.
constexpr std::array<std::string_view, kDomainCount> kTablePrefixes{"\\Balance_SV_", "\\Balance_SW_",
                                                                    "\\Balance_VG_"};

// The longest data line a table takes.
constexpr std::size_t kMaxTableLine = 999;

// The vg tables report the state at the print time only, not a period.
bool dated_by_period(int domain) { return domain != kVgDomain; }

// The date yyyymmdd of a time value, from its digits.
long long date_digits(double time_value) { return time_value_key(time_value) / 1000000; }

// Example: directory D, domain 2, id 17 gives D\Balance_SW_00000017_ followed by the start and end
// dates as eight digits each, a dash between them, and ".csv".
std::string balance_table_name(Frame& frame, const std::string& directory, int domain, int id) {
    std::string name = directory;
    name += kTablePrefixes[static_cast<std::size_t>(domain - 1)];
    // An id longer than 8 digits keeps all of them: two such areas never share a file.
    name += zero_padded_number(id, 8);
    name += '_';
    name += zero_padded_number(date_digits(get_tim_start(frame)), 8);
    name += '-';
    // The second date comes from the end time moved by -1.0 through add_time_interval, not from
    // the end time itself.
    name += zero_padded_number(date_digits(add_time_interval(get_tim_end(frame), -1.0)), 8);
    name += ".csv";
    return name;
}

// The header lines after an area's own, the same for every area of the
// domain: the legend of the columns, then their names.
std::vector<std::string> column_lines(const HydroLinkState& link, int domain) {
    std::vector<std::string> lines{"* Legend to columns:"};
    std::string names;
    if (dated_by_period(domain)) {
        lines.push_back(legend_row("DateStart", "YYYY-MM-DD", "Start date of period"));
        lines.push_back(legend_row("TimeStart", "HH:MM:SS", "Start time of period"));
        lines.push_back(legend_row("DateEnd", "YYYY-MM-DD", "End date of period"));
        lines.push_back(legend_row("TimeEnd", "HH:MM:SS", "End time of period"));
        names = "DateStart,TimeStart,DateEnd,TimeEnd";
    } else {
        lines.push_back(legend_row("Date", "YYYY-MM-DD", "Date of period"));
        lines.push_back(legend_row("Time", "HH:MM:SS", "Time of period"));
        names = "Date,Time";
    }
    // Each written slot gets one legend row and one column name, in the same order in which
    // append_lines later writes its values.
    for_each_written_slot(link, domain, [&](int s, const Layer& layer) {
        lines.push_back(legend_row(slot_name(domain, s), layer.WriteUnit, layer.Description));
        names += ',';
        names += slot_name(domain, s);
    });
    lines.emplace_back("*");
    lines.emplace_back("* Data:");
    lines.push_back(names);
    return lines;
}

void create_tables(Frame& frame, const HydroLinkState& link, BalanceTableSet& set, const std::string& directory,
                   const std::string& created, int domain) {
    const std::vector<std::string> columns = column_lines(link, domain);
    // Tables from an earlier creation are closed before the set is replaced, so no unit stays open
    // for a file the set no longer lists.
    close_balance_tables(frame, set);
    const OutputAreas& areas = link.output_areas(domain);
    // Table index b - 1 belongs to output area b throughout, both here and in append_lines.
    set.tables.assign(static_cast<std::size_t>(areas.count()), {});
    std::vector<std::string> lines;
    for (int b = 1; b <= areas.count(); ++b) {
        const OutputArea& area = areas.area(b);
        BalanceTableFile& table = set.tables[static_cast<std::size_t>(b - 1)];
        table.file_name = balance_table_name(frame, directory, domain, area.id);
        table.shown_name = file_name_part(table.file_name);
        show_subprocess_on(frame, "writing", table.shown_name);
        lines.assign(1, count_line("* Summary-file for id : ", area.id, ""));
        // Each area's own header carries its id, the creation text, its cell count and its summed
        // area, before the column lines that all areas share.
        append_area_lines(lines, created, area.count(), area_of_entity(link, domain, b));
        lines.insert(lines.end(), columns.begin(), columns.end());
        create_balance_table(frame, set, static_cast<std::size_t>(b - 1), lines);
    }
}

void append_lines(Frame& frame, const HydroLinkState& link, ResultTablesWriter& writer, int domain,
                  const DateRecord& now, double days) {
    BalanceTableSet& set = writer.tables[static_cast<std::size_t>(domain - 1)];
    // A period-dated domain gets the start and end date-time columns; the vg domain gets only the
    // current one.
    const std::string dates =
        (dated_by_period(domain) ? date_time_columns(writer.period_start) + ',' : "") + date_time_columns(now);
    std::string line;
    for (std::size_t b = 0; b < set.tables.size(); ++b) {
        const BalanceTableFile& table = set.tables[b];
        show_subprocess_on(frame, "writing", table.shown_name);
        line = dates;
        // The area is that of this table's output area, so the conversion factor can differ from
        // table to table.
        const double area = area_of_entity(link, domain, static_cast<int>(b) + 1);
        for_each_written_slot(link, domain, [&](int, const Layer& layer) {
            const double factor = unit_conversion_factor(frame, layer.ReadUnit, layer.WriteUnit, days, area);
            // A table beyond the end of the layer's values writes 0 instead of reading past the
            // vector.
            const double value = b < layer.Values.size() ? layer.Values[b] : 0.0;
            append_result_value(line, value * factor);
            // The line buffer of the table's record: a longer line is a write failure.
            if (line.size() > kMaxTableLine) raise_error(frame, 3001, table.shown_name, -2);
        });
        append_balance_line(frame, set, b, line);
    }
}

}  // namespace

void write_model_results_tables(Frame& frame, const HydroLinkState& link, ResultTablesWriter& writer, int mode) {
    show_process(frame, "write results VESTRO (tables)");
    if (mode == 1) {
        const std::string directory = get_tables_directory(frame);
        const std::string created = date_record_now(frame).text;
        link.for_each_domain_in_use([&](int domain) {
            create_tables(frame, link, writer.tables[static_cast<std::size_t>(domain - 1)], directory, created, domain);
        });
        // The first mode-2 line then covers the span from the run's start.
        writer.period_start = make_date_record(get_tim_start(frame));
    } else if (mode == 2) {
        const DateRecord now = make_date_record(get_tim_sim(frame));
        // Example: a write at day number 45.5 after a period start at 44.5 converts its values
        // over 1.0 day.
        const double days = now.day_number - writer.period_start.day_number;
        // Every domain is passed, but one not in use has no tables from mode 1, so its loop writes
        // nothing.
        for (int domain = 1; domain <= kDomainCount; ++domain) append_lines(frame, link, writer, domain, now, days);
        // The next period starts where this one ended, so successive lines follow each other
        // without a gap.
        writer.period_start = now;
    } else if (mode == 4) {
        for (BalanceTableSet& set : writer.tables) {
            for (std::size_t k = 0; k < set.tables.size(); ++k) {
                show_subprocess_on(frame, "closing", set.tables[k].shown_name);
                close_balance_table(frame, set, k);
            }
            // With the tables gone, a later mode 2 finds nothing to write to.
            set.tables.clear();
        }
    }
    show_subprocess(frame, "done");
    show_process(frame, "done");
}

}  // namespace kelvaro
