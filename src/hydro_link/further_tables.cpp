/*
 * Reads the hydrological model's further input tables into the FurtherTables of a HydroLinkState:
 * the goto and resv link lists of surface-water units, the value and crop file per land-use code,
 * and the compartment values. It also copies values over a domain's unit-number range. Each table
 * is named by a control-file item through table_file_name, opened, walked line by line with
 * for_each_table_line (the callback returns false for a record it cannot read), then closed.
 * Land-use values and crop file names are vectors of (code, …) pairs kept ascending by code and
 * searched with find_code. The crop table fills the name slots that the land-use read made, one
 * per listed code. Compartments stay read until free_compartments clears their flag.
 */
#include "hydro_link/further_tables.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/control_file.hpp"
#include "frame/table_reading.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"
#include "hydro_link/surface_water_links.hpp"

namespace kelvaro {

namespace {

bool blank(std::string_view line) { return trim_left(line).empty(); }

// Both lists of a goto or resv table over the surface-water numbers. Every
// unit of the key file owns a list; a link whose owning end lies outside the
// range adds nothing to that list (0 is an outlet, never an owner).
void read_unit_link_table(Frame& frame, HydroLinkState& link, const std::string& name, IdListTable& down,
                          IdListTable& up) {
    // Each record is a (from, to) pair; the lists are made before any member is added, so find can
    // tell which units own a list.
    const std::vector<std::pair<int, int>> records = read_number_pairs(frame, name);
    create_link_lists(link, records, down, up);
    for (const auto& [from, to] : records) {
        // A repeated record is pushed again, so a link listed twice appears twice in both lists.
        if (IdList* d = down.find(from)) d->members.push_back(to);
        if (IdList* u = up.find(to)) u->members.push_back(from);
    }
}

// Only the vg domain makes these tables necessary ("N"); for the others a missing item gives no
// name, and the reader returns without reading.
std::string_view necessity(int domain) { return domain == kVgDomain ? "N" : "O"; }

// A value and a file name, free form; a name with blanks stands in quotes.
bool crop_file_record(std::string_view line, int& value, std::string& name) {
    std::size_t pos = 0;
    // The first free word must parse as a 32-bit integer, or the record is rejected.
    if (!parse_int32_word(next_free_word(line, pos), value)) return false;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == ',')) ++pos;
    // A quoted name runs to the matching quote, blanks included; an unclosed quote rejects the
    // record. Example: `3 'my crops.txt'` gives value 3 and name "my crops.txt".
    if (pos < line.size() && (line[pos] == '\'' || line[pos] == '"')) {
        const char quote = line[pos];
        const std::size_t end = line.find(quote, pos + 1);
        if (end == std::string_view::npos) return false;
        name = std::string(line.substr(pos + 1, end - pos - 1));
        return true;
    }
    // An unquoted name is the next free word; a line with only a value is rejected.
    name = std::string(next_free_word(line, pos));
    return !name.empty();
}

// The first pair whose code is not below `code`.
template <typename Pairs>
auto find_code(Pairs& pairs, int code) {
    // The pairs must be ascending by code; end() comes back when every code is lower.
    return std::lower_bound(pairs.begin(), pairs.end(), code, [](const auto& p, int c) { return p.first < c; });
}

// Continues the crop-file table from the item that names it.
void read_crop_files_of(Frame& frame, HydroLinkState& link, const std::string& name) {
    FurtherTables& t = link.further_tables;
    // Once an earlier read has set the directory, the flag stays set, even when a later read finds
    // no such item.
    if (const std::optional<std::string> directory = optional_control_item(frame, "DirCropFiles")) {
        t.crop_directory = *directory;
        t.crop_directory_set = true;
    }
    const int unit = open_table_file(frame, name);
    for_each_table_line(frame, unit, name, [&](const std::string& line) {
        if (blank(line)) return true;
        int value = 0;
        std::string file;
        if (!crop_file_record(line, value, file)) return false;
        std::string full(trim_right(file));
        // The directory and the name are joined with a backslash, after trailing blanks are
        // trimmed from both.
        if (t.crop_directory_set) full = std::string(trim_right(t.crop_directory)) + "\\" + full;
        // Codes without a record of their own hold value 0.
        if (value == 0) t.unlisted_crop_file_name = full;
        // Every code whose land-use value matches gets this file, and a later record with the same
        // value overwrites it. Example: values {(1,4),(2,4),(3,7)} and the record "4 a.crp" give
        // codes 1 and 2 the file "a.crp".
        for (std::size_t i = 0; i < t.landuse_values.size(); ++i) {
            if (t.landuse_values[i].second == value) t.crop_file_names[i].second = full;
        }
        return true;
    });
    close_table_file(frame, unit);
}

}  // namespace

void read_goto_links(Frame& frame, HydroLinkState& link) {
    const std::string name = *table_file_name(frame, "goto_res");
    read_unit_link_table(frame, link, name, link.further_tables.goto_downstream, link.further_tables.goto_upstream);
}

void read_resv_links(Frame& frame, HydroLinkState& link) {
    const std::optional<std::string> name = table_file_name(frame, "resv_res", "O");
    if (!name) {
        for (const SurfaceWaterLink& l : link.link_key_description.links) {
            if (l.link_type == 2 || l.link_type == 3) {
                stop_with_lines(frame, "ERROR missing file resv_res.inp in controlfile",
                                "ERROR link resv_res should be present in controlfile");
            }
        }
        return;
    }
    read_unit_link_table(frame, link, *name, link.further_tables.resv_downstream, link.further_tables.resv_upstream);
}

void read_land_use_and_crop_files(Frame& frame, HydroLinkState& link, int domain) {
    const std::optional<std::string> name = table_file_name(frame, "luse_svat", necessity(domain));
    if (!name) return;
    FurtherTables& t = link.further_tables;
    const std::vector<std::pair<int, int>> records = read_number_pairs(frame, *name, 1, 27, 6);  // (code, value)

    // The highest code never falls below 0 or below what an earlier read set; it can only grow.
    t.highest_landuse_code = std::max(0, t.highest_landuse_code);
    for (const auto& r : records) t.highest_landuse_code = std::max(t.highest_landuse_code, r.first);
    // The table covers codes 1 to the highest; a code below 1 has no place.
    // A later record for a code replaces an earlier one.
    t.landuse_values.clear();
    // The insert keeps the vector sorted. Example: records (3,10),(1,5),(3,12) leave
    // [(1,5),(3,12)].
    for (const auto& r : records) {
        if (r.first < 1) continue;
        auto it = find_code(t.landuse_values, r.first);
        if (it != t.landuse_values.end() && it->first == r.first) {
            it->second = r.second;
        } else {
            t.landuse_values.insert(it, r);
        }
    }
    t.crop_file_names.clear();
    // Slot i of crop_file_names matches slot i of landuse_values, which the crop reader relies on
    // when it writes by index.
    for (const auto& [code, value] : t.landuse_values) t.crop_file_names.emplace_back(code, std::string());
    // Cleared so that a crop table without a value-0 record leaves unlisted codes blank.
    t.unlisted_crop_file_name.clear();
    read_crop_file_table(frame, link, domain);
}

void read_crop_file_table(Frame& frame, HydroLinkState& link, int domain) {
    const std::optional<std::string> crops = table_file_name(frame, "vg2crp_svat", necessity(domain));
    if (crops) read_crop_files_of(frame, link, *crops);
}

int landuse_value(const FurtherTables& tables, int code) {
    const auto& pairs = tables.landuse_values;
    auto it = find_code(pairs, code);
    return it != pairs.end() && it->first == code ? it->second : 0;
}

std::string crop_file_name(const FurtherTables& tables, int code) {
    // A code in range without a slot of its own gets the value-0 file name.
    if (code < 1 || code > tables.highest_landuse_code) return {};
    const auto& pairs = tables.crop_file_names;
    auto it = find_code(pairs, code);
    return it != pairs.end() && it->first == code ? it->second : tables.unlisted_crop_file_name;
}

void read_compartments(Frame& frame, HydroLinkState& link) {
    FurtherTables& t = link.further_tables;
    if (t.compartments_read) return;
    const std::string name = *table_file_name(frame, "compartimenten");
    const int unit = open_table_file(frame, name);
    // (index, value) of the data lines; the index must name one of them.
    std::vector<std::pair<long long, double>> records;
    bool header = true;
    // The first line is always skipped as a header, and so is every blank line.
    for_each_table_line(frame, unit, name, [&](const std::string& line) {
        if (header || blank(line)) {
            header = false;
            return true;
        }
        std::size_t pos = 0;
        long long index = 0;
        double value = 0;
        if (!parse_free_int(next_free_word(line, pos), index)) return false;
        if (!parse_free_real(next_free_word(line, pos), value)) return false;
        records.emplace_back(index, value);
        return true;
    });
    // Indexes must run over 1 to the number of data lines. A repeated index overwrites an earlier
    // value and leaves another slot at 0. Example: indexes 1, 3, 3 give [v1, 0, last v3].
    t.compartments.assign(records.size(), 0.0);
    for (const auto& [index, value] : records) {
        if (index < 1 || index > static_cast<long long>(records.size())) stop_read_error(frame, name, kFormatErrorStatus);
        t.compartments[static_cast<std::size_t>(index - 1)] = value;
    }
    close_table_file(frame, unit);
    t.compartments_read = true;
}

void free_compartments(HydroLinkState& link) {
    FurtherTables& t = link.further_tables;
    // Clearing the flag lets the next read_compartments read the file again.
    if (!t.compartments_read) return;
    t.compartments = {};
    t.compartments_read = false;
}

void copy_to_unit_range_array(const HydroLinkState& link, const UnitRangeArray& source, UnitRangeArray& target,
                              int domain) {
    const bool surface_water = domain == kSurfaceWaterDomain;
    // Surface water uses the numbers set with set_first/last_sw_number; the other domains use the
    // key file's unit range.
    const int lowest = surface_water ? get_first_sw_number(link) : get_min_unit_number(link, domain);
    const int highest = surface_water ? get_last_sw_number(link) : get_max_unit_number(link, domain);
    target.first = lowest;
    target.values.clear();
    // An empty range leaves an empty target whose first is the lowest number.
    if (highest < lowest) return;
    if (lowest < source.first || highest > source.last()) throw std::out_of_range("unit-number range of the source");
    // Target element i is the source value of number lowest + i. Example: a source with first 10
    // and 5 values over the range 11 to 13 gives source elements 1 to 3.
    const auto begin = source.values.begin() + (lowest - source.first);
    target.values.assign(begin, begin + (highest - lowest + 1));
}

void set_first_sw_number(HydroLinkState& link, int number) { link.first_sw_number = number; }
void set_last_sw_number(HydroLinkState& link, int number) { link.last_sw_number = number; }

}  // namespace kelvaro
