/*
 * Reads the surface-water link inputs and builds the runoff tables and link graph that the area
 * code uses. Runoff links come from a two-column svat/unit table; only records whose unit is a
 * surface-water unit of the key are kept, and they give the per-svat unit lists and the mask of
 * receiving units. mark_runoff_svats then sets the domain's unit-number range and marks the svats
 * that have a link. The link graph turns each link of the link key into downstream and upstream
 * neighbour lists, depending on its type.
 */
#include "hydro_link/surface_water_links.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "frame/table_reading.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"

namespace kelvaro {

std::vector<std::pair<int, int>> read_number_pairs(Frame& frame, const std::string& name, int first, int second,
                                                   int width) {
    const int unit = open_table_file(frame, name);
    std::vector<std::pair<int, int>> pairs;
    for_each_table_line(frame, unit, name, [&](const std::string& line) {
        std::pair<int, int> pair;
        // A line whose two fields do not both read returns false to the line walker and adds no
        // pair.
        if (!read_int32_field(line, first, width, pair.first) || !read_int32_field(line, second, width, pair.second)) {
            return false;
        }
        pairs.push_back(pair);
        return true;
    });
    close_table_file(frame, unit);
    return pairs;
}

void create_link_lists(const HydroLinkState& link, const std::vector<std::pair<int, int>>& links, IdListTable& down,
                       IdListTable& up) {
    // Owners are every key unit plus every link end, so a link end missing from the key still gets
    // a list when it lies inside the range.
    std::vector<int> down_owners = link.presence_mask(kSurfaceWaterDomain).numbers();
    std::vector<int> up_owners = down_owners;
    for (const auto& [from, to] : links) {
        down_owners.push_back(from);
        up_owners.push_back(to);
    }
    down.create(link.first_sw_number, link.last_sw_number, std::move(down_owners), 0);
    up.create(link.first_sw_number, link.last_sw_number, std::move(up_owners), 0);
    // Each list's id is its own unit number.
    for (std::size_t i = 0; i < down.numbers().size(); ++i) down.entries()[i].id = down.numbers()[i];
    for (std::size_t i = 0; i < up.numbers().size(); ++i) up.entries()[i].id = up.numbers()[i];
}

void read_svat_runoff_links(Frame& frame, HydroLinkState& link) {
    const PresenceMask& units = link.presence_mask(kSurfaceWaterDomain);
    // (svat, unit) of the accepted records, in file order.
    std::vector<std::pair<int, int>> records = read_number_pairs(frame, *table_file_name(frame, "svat2swnr_roff"));
    // Records that point at units missing from the key are dropped before any range or table is
    // built.
    std::erase_if(records, [&](const std::pair<int, int>& r) { return !units.contains(r.second); });

    int lowest = 999999;
    int highest = -999999;
    std::vector<int> svats;
    std::vector<int> receiving;
    for (const auto& [svat, sw_unit] : records) {
        lowest = std::min(lowest, svat);
        highest = std::max(highest, svat);
        svats.push_back(svat);
        receiving.push_back(sw_unit);
    }
    IdListTable& table = link.surface_water.svat_runoff_links;
    table.create(lowest, highest, svats, 0);
    for (const auto& [svat, sw_unit] : records) {
        IdList& entry = *table.find(svat);
        entry.id = svat;
        // A svat with several records gets several units, in file order.
        entry.members.push_back(sw_unit);
    }
    // The units of all accepted records make up the mask of units receiving runoff.
    link.runoff_receiving_mask.assign(std::move(receiving));
}

void mark_runoff_svats(HydroLinkState& link, int domain) {
    const IdListTable& table = link.surface_water.svat_runoff_links;
    int lowest = 0;
    int highest = 0;
    // For a domain outside 1..kDomainCount the range stays 0..0 and is not stored, so at most svat
    // 0 can be marked.
    if (domain >= 1 && domain <= kDomainCount) {
        lowest = table.first;
        highest = table.last;
        set_min_unit_number(link, domain, lowest);
        set_max_unit_number(link, domain, highest);
    }
    std::vector<int> marked;
    for (std::size_t i = 0; i < table.numbers().size(); ++i) {
        const int svat = table.numbers()[i];
        // Only svats with at least one unit are marked.
        if (table.entries()[i].count() > 0 && svat >= lowest && svat <= highest) marked.push_back(svat);
    }
    link.runoff_link_mask.assign(std::move(marked));
}

void mark_svats_with_runoff_link(Frame& frame, HydroLinkState& link, int domain) {
    read_svat_runoff_links(frame, link);
    mark_runoff_svats(link, domain);
}

void build_surface_water_link_graph(HydroLinkState& link) {
    const std::vector<SurfaceWaterLink>& links = link.link_key_description.links;
    std::vector<std::pair<int, int>> ends;  // (upstream, downstream) of each link
    for (const SurfaceWaterLink& l : links) ends.emplace_back(l.upstream(), l.downstream());
    IdListTable& down = link.surface_water.downstream_links;
    IdListTable& up = link.surface_water.upstream_links;
    create_link_lists(link, ends, down, up);
    for (std::size_t i = 0; i < links.size(); ++i) {
        // Types 1 and 3 give the upstream end a downstream neighbour, and types 1 and 2 give the
        // downstream end an upstream neighbour, so a type-3 link appears only going down and a
        // type-2 link only coming up.
        const int type = links[i].link_type;
        const auto [from, to] = ends[i];
        // A list exists only for an owner inside the surface-water range.
        if (type == 1 || type == 3) {
            if (IdList* d = down.find(from)) add_once(*d, to);
        }
        if (type == 1 || type == 2) {
            if (IdList* u = up.find(to)) add_once(*u, from);
        }
    }
}

}  // namespace kelvaro
