#include "crop_damage/evaluation_cell_sets.hpp"

#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "crop_damage/crop_of_cell.hpp"
#include "crop_damage/crop_tables.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/frame.hpp"
#include "frame/output_names.hpp"
#include "frame/run_log.hpp"
#include "grids/grid_format.hpp"
#include "grids/grid_state.hpp"
#include "grids/read_layer.hpp"

namespace kelvaro {

namespace {

// The map an item names, as an existing file (".asc", ".nc", ".idf").
std::string map_file(Frame& frame, std::string_view value) {
    return make_output_file_name(frame, value, FileKind::existing_map);
}

// The crop grid: crop numbers or land-use classes; cells without one hold
// the map's nodata value (truncated). Its header goes to the default grid's.
std::vector<int> read_crop_grid(Frame& frame, GridState& grids, const std::string& name) {
    GridHeader& header = grids.default_grid.header;
    std::vector<int> grid;
    const auto from_idf = [&](double v) {
        // A value beyond the integers is no crop and no land use either.
        return v >= 1.0 && v < 2147483647.0 ? static_cast<int>(v) : static_cast<int>(header.nodata);
    };
    if (!read_map_raster(frame, grids, name, header, grid, from_idf, true)) raise_error(frame, 2005, name);
    header.nodata = definition_nodata(header.nodata);
    return grid;
}

// The crop numbers above the last crop that a crop map gives cells in a
// district: how many cells, and the smallest numbers for the log.
struct CropsOutside {
    static constexpr std::size_t kNamed = 10;
    int cells = 0;
    std::set<int> numbers;  // at most kNamed + 1: one more tells that there are more

    void note(int crop) {
        ++cells;
        numbers.insert(crop);
        if (numbers.size() > kNamed + 1) numbers.erase(std::prev(numbers.end()));
    }
    std::string numbers_text() const {
        std::string text;
        std::size_t n = 0;
        for (const int c : numbers) {
            text += (n == 0 ? "" : ", ") + (n == kNamed ? std::string("...") : std::to_string(c));
            if (++n > kNamed) break;
        }
        return text;
    }
};

// `doka`: land use translates to DOKA crops.
void build_cell_set(Frame& frame, GridState& grids, const CropTables& tables, std::string_view crop_item, bool doka,
                    int slot_count, GridDefinition& set) {
    set = GridDefinition{};
    set.layers.assign(static_cast<std::size_t>(slot_count), Layer{});

    std::optional<std::string> value = optional_control_item(frame, crop_item);
    const bool landuse = !value;
    if (landuse) value = optional_control_item(frame, "landgebruik");
    if (!value) value = get_control_item(frame, "uitv. landgebruik", 1, "N");
    const std::string crop_name = map_file(frame, *value);
    std::vector<int> crop = read_crop_grid(frame, grids, crop_name);
    const GridHeader crop_header = grids.default_grid.header;

    const std::string zone_name = map_file(frame, get_control_item(frame, "Zonal", 1, "N"));
    // The zones as the file holds them: a real between 0 and 1 is no district.
    std::vector<double> zone;
    if (!read_map_raster(frame, grids, zone_name, set.header, zone, [](double v) { return v; })) {
        raise_error(frame, 2005, zone_name);
    }
    // Both maps are addressed by the same row and column. The zone map sets
    // the geometry of every map the evaluation reads: a crop map that differs
    // is the map at fault.
    require_map_geometry(frame, crop_name, crop_header, set.header);

    // A district is a zone of 1 or more, as the link selects zones: any
    // other value (a real between 0 and 1, a negative code) is no district.
    const auto is_district = [&](double z) { return z != set.header.nodata && z >= 1.0; };

    // Every crop number goes through the one answer to which crop grows
    // where: a land-use class or a crop outside the tables is no crop. A
    // crop map that gives a cell in a district a number above the last crop
    // is told once (0 or less is the map's way of saying no crop).
    const int nodata = static_cast<int>(crop_header.nodata);
    const int last_crop = doka ? kDokaCropCount : kModelCropCount;
    CropsOutside outside;
    for (std::size_t i = 0; i < crop.size(); ++i) {
        int& c = crop[i];
        if (c == nodata) continue;
        if (landuse) {
            c = doka ? doka_crop_growing_at(tables, c) : crop_growing_at(tables, c);
            continue;
        }
        if (c > last_crop && is_district(zone[i])) outside.note(c);
        c = crop_number(c, last_crop);
    }
    if (outside.cells > 0) {
        log_xml_line(frame, std::string(doka ? "WARNING long term evaluation: " : "WARNING yearly evaluation: ") +
                                std::to_string(outside.cells) + " cells of " + crop_name +
                                " in a district hold a crop number outside 1-" + std::to_string(last_crop) + " (" +
                                outside.numbers_text() + ") and are left out");
    }

    const auto selected = [&](std::size_t i) { return is_district(zone[i]) && crop[i] > 0; };
    int count = 0;
    int no_district = 0;  // a crop in a zone that is neither 0 nor nodata, yet no district
    for (std::size_t i = 0; i < zone.size(); ++i) {
        count += selected(i) ? 1 : 0;
        const double z = zone[i];
        if (crop[i] > 0 && !is_district(z) && z != set.header.nodata && z != 0.0) ++no_district;
    }
    if (no_district > 0) {
        log_xml_line(frame, "WARNING yearly evaluation: " + std::to_string(no_district) + " cells of " + zone_name +
                                " with a crop and a zone below 1 are no district and left out");
    }
    set.ncell = count;
    set.irow.reserve(static_cast<std::size_t>(count));
    set.icol.reserve(static_cast<std::size_t>(count));
    const std::size_t ncols = static_cast<std::size_t>(set.header.ncols);
    for (std::size_t i = 0; i < zone.size(); ++i) {
        if (!selected(i)) continue;
        set.irow.push_back(static_cast<int>(i / ncols) + 1);
        set.icol.push_back(static_cast<int>(i % ncols) + 1);
    }
    set.header.nodata = definition_nodata(set.header.nodata);
}

}  // namespace

void setup_evaluation_cell_sets(Frame& frame, GridState& grids, const CropTables& tables,
                                EvaluationCellSets& sets) {
    const EvaluationSwitches& on = frame.state.evaluation;
    if (on.module_a || on.module_b || on.module_c) {
        build_cell_set(frame, grids, tables, "KELVAROgewassen", false, kEvaluationSlotCount, sets.evaluation_layers);
        sets.evaluation_built = true;
    }
    if (on.module_d || on.module_e) {
        build_cell_set(frame, grids, tables, "DOKAgewassen", true, kLongTermSlotCount, sets.long_term_layers);
        sets.long_term_built = true;
    }
}

void reset_result_tables(EvaluationCellSets& sets, int action) {
    if (action == 5) {
        for (Layer& l : sets.evaluation_layers.layers) free_layer(l);
    } else if (action == 8) {
        for (Layer& l : sets.long_term_layers.layers) free_layer(l);
    }
}

}  // namespace kelvaro
