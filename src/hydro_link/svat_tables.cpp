#include "hydro_link/svat_tables.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/memory_pages.hpp"
#include "frame/run_status.hpp"
#include "frame/table_reading.hpp"
#include "frame/text_input.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"

namespace kelvaro {

void GridCellTable::build(int row_count, int column_count, std::vector<std::size_t> cell_of_line,
                          std::vector<int> svats) {
    rows = row_count;
    columns = column_count;
    allocated = true;
    // A table written cell by cell is in order already: it is kept as read.
    if (std::is_sorted(cell_of_line.begin(), cell_of_line.end())) {
        cells_ = std::move(cell_of_line);
        members_ = std::move(svats);
        return;
    }
    // File order kept within a cell.
    std::vector<std::size_t> order(svats.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return cell_of_line[a] < cell_of_line[b]; });
    cells_.resize(order.size());
    members_.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        cells_[i] = cell_of_line[order[i]];
        members_[i] = svats[order[i]];
    }
}

namespace {

// Room on the team's pages for the next lines of a table in each of the
// vectors its lines go to.
template <typename... Vectors>
auto room_for_lines(Frame& frame, Vectors&... vectors) {
    return [&frame, &vectors...](std::size_t more, std::size_t likely) {
        (make_room_for_more_on_team_pages(frame.team(), frame.sharing.cells, vectors, more, likely), ...);
    };
}

struct AttributeLine {
    int svat = 0;
    SvatAttributeValues values;
};

// The land-use code of a "Luse" value, truncated toward zero; false for a
// value that is no code at all.
bool landuse_code(double value, int& code) {
    if (!std::isfinite(value)) return false;
    const double t = std::trunc(value);
    if (t < 1 || t > INT_MAX) return false;
    code = static_cast<int>(t);
    return true;
}

void build_landuse_selection(Frame& frame, HydroLinkState& link, int highest_in_table) {
    LanduseSelection& selection = link.landuse_selection;
    const ValueTable luse = read_table_values(frame, "Luse", "O");
    std::vector<int> codes;
    for (double v : luse.values) {
        int code = 0;
        if (landuse_code(v, code)) codes.push_back(code);
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());

    selection.highest_code = std::max(0, highest_in_table);
    if (!codes.empty()) selection.highest_code = std::max(selection.highest_code, codes.back());
    selection.all_codes = !luse.found;
    selection.listed_codes = luse.found ? std::move(codes) : std::vector<int>{};
    selection.created = true;
}

}  // namespace

void read_mod2svat(Frame& frame, HydroLinkState& link, int domain, int rows, int columns) {
    GridCellTable& table = link.grid_cell_table(domain);
    const PresenceMask& accepted = link.acceptance_mask(domain);
    const int lowest = get_min_unit_number(link, domain);
    const int highest = get_max_unit_number(link, domain);

    const std::string name = *table_file_name(frame, "mod2svat");
    const int unit = open_table_file(frame, name);
    std::vector<std::size_t> cell_of_line;
    std::vector<int> svats;
    // The look-ups that decide whether a line counts are made with the
    // parse, on the team; only the lines that count reach this thread.
    struct CellLine {
        int cell = 0;
        int svat = 0;
        bool counts = false;
    };
    read_table_lines<CellLine>(
        frame, unit, name,
        [&](std::string_view line, CellLine& r, ListWalk& walk) {
            int layer = 0;
            if (!read_int32_field(line, 1, 10, r.cell) || !read_int32_field(line, 13, 10, r.svat) ||
                !read_int32_field(line, 23, 5, layer)) {
                return false;
            }
            r.counts = (layer == 0 || layer == 1) && r.svat >= lowest && r.svat <= highest &&
                       index_after(accepted.numbers(), r.svat, walk.next[0]) >= 0;
            return true;
        },
        [&](const CellLine& r) {
            if (!r.counts) return;
            const long long row = columns > 0 ? (static_cast<long long>(r.cell) - 1) / columns + 1 : 0;
            if (r.cell < 1 || columns <= 0 || row > rows) {
                stop_with_lines(frame, "ERROR selected cell is outside modelextent",
                                "ERROR the modelextent of MODFLOW and the extent of layer SELECT should be equal");
            }
            cell_of_line.push_back(static_cast<std::size_t>(r.cell) - 1);
            svats.push_back(r.svat);
        },
        static_cast<std::size_t>(-1), room_for_lines(frame, cell_of_line, svats));
    close_table_file(frame, unit);
    table.build(rows, columns, std::move(cell_of_line), std::move(svats));
}

void read_area_svat(Frame& frame, HydroLinkState& link, int domain) {
    SvatAttributes& attributes = link.svat_attributes;
    if (attributes.created) {
        show_subprocess(frame, "done");
        return;
    }

    const std::string name = *table_file_name(frame, "area_svat");
    const int unit = open_table_file(frame, name);
    std::vector<int> svats;
    std::vector<SvatAttributeValues> values;
    bool ascending = true;
    int highest_land_use = 0;
    long long line = 0;
    read_table_lines<AttributeLine>(
        frame, unit, name,
        [](std::string_view line, AttributeLine& r) {
            SvatAttributeValues& v = r.values;
            return read_int32_field(line, 1, 10, r.svat) && read_real_field(line, 11, 10, 0, v.area) &&
                   read_real_field(line, 21, 8, 3, v.soil_surface_elevation) &&
                   read_int32_field(line, 37, 6, v.soil_unit) && read_int32_field(line, 59, 6, v.land_use) &&
                   read_real_field(line, 65, 8, 3, v.root_zone_thickness);
        },
        [&](const AttributeLine& r) {
            ++line;
            // A negative area would take land from its cell: its sums and
            // means would leave the range of its svats, or divide by 0.
            if (r.values.area < 0.0) {
                stop_with_lines(frame, "ERROR negative area of svat " + std::to_string(r.svat),
                                "ERROR check file: " + name + " at line " + std::to_string(line));
            }
            highest_land_use = std::max(highest_land_use, r.values.land_use);
            if (!svats.empty() && r.svat <= svats.back()) ascending = false;
            svats.push_back(r.svat);
            values.push_back(r.values);
        },
        static_cast<std::size_t>(-1), room_for_lines(frame, svats, values));
    close_unit(frame, unit);

    // Sorted by svat with the file order kept among equal svats, so the last
    // line of a svat is the one that stays. Models write the table in svat
    // order, which needs neither the sort nor a copy.
    if (!ascending) {
        std::vector<AttributeLine> lines(svats.size());
        for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = AttributeLine{svats[i], values[i]};
        std::stable_sort(lines.begin(), lines.end(),
                         [](const AttributeLine& x, const AttributeLine& y) { return x.svat < y.svat; });
        svats.clear();
        values.clear();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i + 1 < lines.size() && lines[i + 1].svat == lines[i].svat) continue;
            svats.push_back(lines[i].svat);
            values.push_back(lines[i].values);
        }
    }
    attributes.lowest_svat = svats.empty() ? 99999 : svats.front();
    attributes.highest_svat = svats.empty() ? -99999 : svats.back();
    attributes.assign(std::move(svats), std::move(values));
    attributes.created = true;

    if (domain == kSvatDomain || domain == kVgDomain) build_landuse_selection(frame, link, highest_land_use);
    show_subprocess(frame, "done");
}

double get_svat_area(const HydroLinkState& link, int svat) { return link.svat_attributes.area(svat); }

}  // namespace kelvaro
