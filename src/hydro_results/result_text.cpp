/*
 * Builds the shared pieces of the hydrological result files. One part is the set-up check that
 * every written period variable's unit converts. The others make the fixed-width text of legend
 * rows, header count lines, area lines, date columns and comma-led values, each returned as or
 * appended to a std::string.
 */
#include "hydro_results/result_text.hpp"

#include <array>

#include "frame/errors.hpp"
#include "frame/output_names.hpp"
#include "frame/text_format.hpp"
#include "frame/unit_conversion.hpp"
#include "hydro_link/output_catalogue.hpp"

namespace kelvaro {

namespace {

// Truncates toward zero, so a field of 59.9 seconds prints as 59.
long long whole(double v) { return static_cast<long long>(v); }

}  // namespace

void check_written_units(Frame& frame, const HydroLinkState& link) {
    link.for_each_domain_in_use([&](int domain) {
        // A domain without areas is passed over before its slots are looked at.
        if (link.output_areas(domain).count() == 0) return;
        for_each_written_slot(link, domain, [&](int s, const Layer& layer) {
            // The period values are converted with their days and area only.
            const UnitConversion status =
                unit_conversion_status(layer.ReadUnit, layer.WriteUnit, true, true, false, false);
            if (status == UnitConversion::known) return;
            // The message names the item as it appears in Table Items, so the user can find the
            // row to correct.
            stop_unit_conversion(frame, layer.ReadUnit, layer.WriteUnit, status,
                                 "ERROR check item: " + output_name(domain, s) + " in Table Items");
        });
    });
}

std::string legend_row(std::string_view name, std::string_view unit, std::string_view description) {
    std::string line = "* ";
    append_text(line, name, 20);
    append_text(line, unit, 15);
    append_text(line, description, 50);
    return line;
}

std::string count_line(std::string_view head, long long count, std::string_view tail) {
    std::string line(head);
    append_int(line, count, 19);
    line += tail;
    return line;
}

void append_area_lines(std::vector<std::string>& lines, std::string_view created, long long cells, double area) {
    lines.push_back("* File created at     : " + std::string(created));
    lines.emplace_back("*");
    lines.emplace_back("* Info for area:");
    lines.push_back(count_line("* Number of gridcells : ", cells, " [-]"));
    std::string hectares = "* Area                : ";
    // The area comes in m2 and is divided by 10000: 2500000 m2 shows as 250.0000 in 19 columns.
    append_fixed(hectares, area / 10000.0, 19, 4);
    lines.push_back(hectares + " [ha]");
    lines.emplace_back("*");
}

std::string date_time_columns(const DateRecord& date) {
    return zero_padded_number(whole(date.year), 4) + '-' + zero_padded_number(whole(date.month), 2) + '-' +
           zero_padded_number(whole(date.day), 2) + ',' + zero_padded_number(whole(date.hour), 2) + ':' +
           zero_padded_number(whole(date.minute), 2) + ':' + zero_padded_number(whole(date.second), 2);
}

void append_result_value(std::string& line, double value) {
    // The comma comes first, so the value follows the date columns or the previous value as its
    // own CSV field.
    line += ',';
    append_fixed(line, value, kResultValueWidth, kResultValueDecimals);
}

}  // namespace kelvaro
