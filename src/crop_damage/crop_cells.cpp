/*
 * Selects the crop cells among the cells of the hydrological results and builds the damage records
 * over them. setup_crop_cells counts the crop cells of each part of the cells on the team, turns
 * the counts into offsets, and fills the cell map, rows and columns in a second pass, so the order
 * matches one sequential scan. It then calls register_damage_outputs, whose Registration queues
 * records in PendingLayers, and copies of static slots beside them, until make_values fills them
 * together. That is called once before the partial damages are summed into the total and once more
 * at the end.
 */
#include "crop_damage/crop_cells.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crop_damage/crop_of_cell.hpp"
#include "crop_damage/crop_tables.hpp"
#include "crop_damage/damage_state.hpp"
#include "frame/cell_parts.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/frame.hpp"
#include "frame/memory_pages.hpp"
#include "frame/output_names.hpp"
#include "frame/switches.hpp"
#include "grids/grid_state.hpp"
#include "grids/read_layer.hpp"
#include "hydro_link/output_catalogue.hpp"

namespace kelvaro {

namespace {

// The value of cell k (1-based) of a slot of the hydrological results; a slot
// that holds no values reads as 0.
double svat_value(const GridDefinition& svat_layers, int slot, int k) {
    // k comes from crop_cell_map, so it is 1-based; with three values, k 5 gives index 4, past the
    // end, and reads 0.
    const std::vector<double>& v = layer_in_slot(svat_layers, slot).Values;
    const std::size_t i = static_cast<std::size_t>(k - 1);
    return i < v.size() ? v[i] : 0.0;
}

// Slots are 1-based: with three layers, slot 3 is present, while slot 0 and slot 4 are not.
bool has_slot(const GridDefinition& svat_layers, int slot) {
    return slot >= 1 && static_cast<std::size_t>(slot) <= svat_layers.layers.size();
}

// Carries the damage through the year; never written.
constexpr DamageOutput kSurvivalState{damage_record::survival_state, "", false, "", "survival fraction t0", "-",
                                      "overlevingsfractie t0"};

// Searches the print-time outputs first and only then the static ones.
const DamageOutput& output_of(int record) {
    const auto is_record = [&](const DamageOutput& out) { return out.record == record; };
    const auto* out = std::ranges::find_if(kPrintTimeDamageOutputs, is_record);
    return out != kPrintTimeDamageOutputs.end() ? *out : *std::ranges::find_if(kStaticDamageOutputs, is_record);
}

class Registration {
public:
    // parts_ splits damage_layers.ncell, so that count must already hold the crop cells;
    // setup_crop_cells sets it just before registering.
    Registration(Frame& frame, GridState& grids, DamageState& damage, const GridDefinition& svat_layers)
        : frame_(frame),
          grids_(grids),
          damage_(damage),
          svat_(svat_layers),
          parts_(frame, frame.sharing.crop_cells, damage.damage_layers.ncell) {}

    Layer& record(int r) { return layer_in_slot(damage_.damage_layers, r); }

    // Calls cells(first, last) for parts [first, last) of the crop cells (0-based) on the team.
    template <class Cells>
    void in_parts(Cells&& cells) const {
        parts_.run([&](std::size_t, std::size_t first, std::size_t last) { cells(first, last); });
    }

    // The record's values wait for make_values.
    void create(const DamageOutput& t, std::string_view file_name, bool write_output, double value) {
        // Queued rather than filled, so the record's values are ready only after the next
        // make_values.
        pending_.create(damage_.damage_layers, t.record, t.description, t.unit, std::nullopt, file_name, write_output,
                        damage_.damage_layers, value);
    }

    // The values of the records created since the last call, all together
    // on the team, and the copies of slots among them.
    void make_values() {
        // The pending layers are made first because the copies below write into the values of
        // records that static_map created.
        pending_.make_values(frame_.team(), frame_.sharing.crop_cells);
        const int* map = damage_.crop_cell_map.data();
        for (const std::pair<int, int>& copy : copies_) {
            const int slot = copy.second;
            double* values = record(copy.first).Values.data();
            in_parts([&](std::size_t first, std::size_t last) {
                // map[j] is the 1-based hydrological cell of crop cell j, so each crop cell takes
                // its own cell's slot value.
                for (std::size_t j = first; j < last; ++j) values[j] = svat_value(svat_, slot, map[j]);
            });
        }
        // Emptied so a later make_values does not copy these slots again.
        copies_.clear();
    }

    // A static map: a copy of a slot of the hydrological results, made with
    // the values; written when its item is given.
    void static_map(int r, int slot) {
        const DamageOutput& t = output_of(r);
        const std::string value = item_value(t);
        const bool write_output = value != kItemNotFound;
        // A static map whose item is absent is still created and filled, only with no file name
        // and not written.
        create(t, write_output ? std::string_view(value) : std::string_view(), write_output, 0.0);
        copies_.push_back({r, slot});
    }

    // The start values from the start map when its item is given, else `fallback`.
    void start_values(const DamageOutput& t, std::string_view output_value, bool write_output, double fallback) {
        const auto start = t.start_item.empty() ? std::nullopt : optional_control_item(frame_, t.start_item);
        if (!start) {
            create(t, output_value, write_output, fallback);
            return;
        }
        // The start map is read straight into the record, not queued, so make_values leaves this
        // record alone.
        const std::string file = make_output_file_name(frame_, *start, FileKind::existing_map);
        Layer& layer = record(t.record);
        read_layer(frame_, grids_, layer,
                   {.Description = std::string(t.description),
                    .ReadUnit = std::string(t.unit),
                    .FileName = file,
                    .WriteOutput = write_output,
                    .grid = &damage_.damage_layers});
        // The read leaves the start map's name in FileName; a record with an output item takes its
        // output name instead.
        if (!t.item.empty()) layer.FileName = layer_text(output_value);
    }

    // A record written at every print time; one whose optional item is not
    // given is not made.
    void result(int r, double fallback = 0.0) {
        const DamageOutput& t = output_of(r);
        const std::string value = item_value(t);
        // An optional item that is absent makes no record at all.
        if (value != kItemNotFound) start_values(t, value, true, fallback);
    }

private:
    Frame& frame_;
    GridState& grids_;
    DamageState& damage_;
    const GridDefinition& svat_;
    CellParts parts_;
    PendingLayers pending_;
    std::vector<std::pair<int, int>> copies_;  // record, slot

    std::string item_value(const DamageOutput& t) {
        return get_control_item(frame_, t.item, 1, t.necessary ? "N" : "O");
    }
};

}  // namespace

void register_damage_outputs(Frame& frame, GridState& grids, DamageState& damage,
                             const GridDefinition& svat_layers, int action) {
    if (action != 1) return;
    Registration reg(frame, grids, damage, svat_layers);

    // The static maps come first so their slot copies are made by the first make_values.
    reg.static_map(damage_record::landuse, kSlotAreaLu);
    reg.static_map(damage_record::soil_type, kSlotAreaSl);
    reg.static_map(damage_record::area, kSlotAreaAr);

    // The survival state starts at 1.0 in each cell unless a start map is given, and is never
    // written.
    reg.start_values(kSurvivalState, {}, false, 1.0);
    reg.result(damage_record::survival, 1.0);

    const bool drought = drought_damage_enabled(frame);
    const bool inundation = inundation_damage_enabled(frame);
    const bool waterlogging = waterlogging_damage_enabled(frame);
    const bool salinity = salinity_damage_enabled(frame);
    if (drought) reg.result(damage_record::drought);
    if (inundation) {
        reg.result(damage_record::inundation);
        reg.result(damage_record::inundation_period);
    }
    if (waterlogging) reg.result(damage_record::waterlogging);
    if (salinity) reg.result(damage_record::salinity);

    reg.result(damage_record::total);
    // The parts and the total need their values before they can be summed below.
    reg.make_values();
    double* total = reg.record(damage_record::total).Values.data();
    // Adds an enabled part into the total cell by cell: drought 0.2 and salinity 0.1 on a total of
    // 0 give 0.3.
    const auto add = [&](bool on, int r) {
        if (!on) return;
        const double* part = reg.record(r).Values.data();
        reg.in_parts([&](std::size_t first, std::size_t last) {
            for (std::size_t j = first; j < last; ++j) total[j] += part[j];
        });
    };
    add(drought, damage_record::drought);
    add(inundation, damage_record::inundation);
    add(waterlogging, damage_record::waterlogging);
    add(salinity, damage_record::salinity);

    if (sprinkling_costs_enabled(frame)) {
        // Sprinkling needs the slot to exist and to have been created; otherwise error 2006 is
        // raised.
        if (!has_slot(svat_layers, kSlotTsprCal) || !layer_in_slot(svat_layers, kSlotTsprCal).Created) {
            raise_error(frame, 2006);
        }
        reg.static_map(damage_record::sprinkling_type, kSlotTsprCal);
        reg.result(damage_record::sprinkling_surface_water);
        reg.result(damage_record::sprinkling_groundwater);
    }

    reg.result(damage_record::potential_transpiration);
    reg.result(damage_record::actual_transpiration);
    // Fills the records registered after the first make_values.
    reg.make_values();
}

void setup_crop_cells(Frame& frame, GridState& grids, const CropTables& tables, DamageState& damage,
                      const GridDefinition& svat_layers) {
    GridDefinition& set = damage.damage_layers;
    set.layers.assign(kDamageRecordCount, Layer{});
    // The damage records share the header of the hydrological results.
    set.header = svat_layers.header;

    const bool has_landuse = has_slot(svat_layers, kSlotAreaLu);
    // Without the land-use slot, no counting happens and count stays 0, so is_crop_cell is never
    // called on the null pointer.
    const std::vector<double>* landuse = has_landuse ? &layer_in_slot(svat_layers, kSlotAreaLu).Values : nullptr;
    // 0-based cell i of the hydrological results.
    const auto is_crop_cell = [&](std::size_t i) {
        // Cells past the land-use values read as class 0.
        const double v = i < landuse->size() ? (*landuse)[i] : 0.0;
        return crop_growing_at(tables, v) > 0;
    };
    // Counted in parts of the cells, then placed: each part's crop cells
    // follow those of the parts before, as in one pass over the cells.
    // Shared out as a day over the crop cells is.
    const WorkSharing& sharing = frame.sharing.crop_cells;
    const CellParts parts(frame, sharing, svat_layers.ncell);
    // Entry p+1 first takes part p's count; the sum below turns it into the offset of part p+1.
    std::vector<std::size_t> first_of_part(parts.count() + 1, 0);
    if (has_landuse) {
        parts.run([&](std::size_t p, std::size_t first, std::size_t last) {
            std::size_t count = 0;
            for (std::size_t i = first; i < last; ++i) count += is_crop_cell(i) ? 1 : 0;
            first_of_part[p + 1] = count;
        });
    }
    // Counts 2, 0, 3 become offsets 0, 2, 2, 5, so the total count is 5.
    for (std::size_t p = 0; p < parts.count(); ++p) first_of_part[p + 1] += first_of_part[p];
    const std::size_t count = first_of_part.back();
    WorkerTeam& team = frame.team();
    const std::size_t threads = sharing.threads_or_one(count, team);
    // Room for the three arrays is made on the team's pages, for as many threads as will share
    // them, before they are sized.
    make_rooms_on_team_pages(team, threads, count, damage.crop_cell_map, set.irow, set.icol);
    damage.crop_cell_map.assign(count, 0);
    set.irow.assign(count, 0);
    set.icol.assign(count, 0);
    if (count > 0) {
        parts.run([&](std::size_t p, std::size_t first, std::size_t last) {
            // Each part starts at its own offset, so the parts write disjoint ranges of the
            // arrays.
            std::size_t j = first_of_part[p];
            for (std::size_t i = first; i < last; ++i) {
                if (!is_crop_cell(i)) continue;
                damage.crop_cell_map[j] = static_cast<int>(i) + 1;
                set.irow[j] = svat_layers.irow[i];
                set.icol[j] = svat_layers.icol[i];
                ++j;
            }
        });
    }
    // Set before registering, since Registration splits its work over this count.
    set.ncell = static_cast<int>(count);

    register_damage_outputs(frame, grids, damage, svat_layers, 1);
}

}  // namespace kelvaro
