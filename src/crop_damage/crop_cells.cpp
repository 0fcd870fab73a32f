#include "crop_damage/crop_cells.hpp"

#include <string>
#include <string_view>

#include "crop_damage/crop_of_cell.hpp"
#include "crop_damage/crop_tables.hpp"
#include "crop_damage/damage_state.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/frame.hpp"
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
    const std::vector<double>& v = layer_in_slot(svat_layers, slot).Values;
    const std::size_t i = static_cast<std::size_t>(k - 1);
    return i < v.size() ? v[i] : 0.0;
}

bool has_slot(const GridDefinition& svat_layers, int slot) {
    return slot >= 1 && static_cast<std::size_t>(slot) <= svat_layers.layers.size();
}

struct RecordText {
    int record;
    std::string_view description;
    std::string_view unit;
    std::string_view output_item;  // empty: none
    std::string_view start_item;   // empty: none
};

constexpr RecordText kSurvivalState{damage_record::survival_state, "survival fraction t0", "-", "",
                                    "overlevingsfractie t0"};
constexpr RecordText kSurvival{damage_record::survival, "survival fraction", "-", damage_item::survival, ""};
constexpr RecordText kDrought{damage_record::drought, "drought damage fraction", "-", damage_item::drought,
                              "dervingsfractie droogte t0"};
constexpr RecordText kInundation{damage_record::inundation, "inundation damage fraction", "-",
                                 damage_item::inundation, "dervingsfractie inundatie t0"};
constexpr RecordText kWaterlogging{damage_record::waterlogging, "waterlogging damage fraction", "-",
                                   damage_item::waterlogging, "dervingsfractie verdrassing t0"};
constexpr RecordText kSalinity{damage_record::salinity, "salinity damage fraction", "-", damage_item::salinity,
                               "dervingsfractie zout t0"};
constexpr RecordText kTotal{damage_record::total, "total damage fraction", "-", damage_item::total, ""};
constexpr RecordText kInundationPeriod{damage_record::inundation_period, "period of inundation", "d",
                                       damage_item::inundation_period, "inundatieperiode t0"};
constexpr RecordText kSprinklingSurfaceWater{damage_record::sprinkling_surface_water,
                                             "sprinkling precipitation from surface water", "mm",
                                             damage_item::sprinkling_surface_water, "oppw.beregening t0"};
constexpr RecordText kSprinklingGroundwater{damage_record::sprinkling_groundwater,
                                            "sprinkling precipitation from groundwater", "mm",
                                            damage_item::sprinkling_groundwater, "gw.beregening t0"};
constexpr RecordText kPotentialTranspiration{damage_record::potential_transpiration,
                                             "potential transpiration (incl interception)", "mm",
                                             damage_item::potential_transpiration, "pot. verdamping t0"};
constexpr RecordText kActualTranspiration{damage_record::actual_transpiration,
                                          "actual transpiration (incl interception)", "mm",
                                          damage_item::actual_transpiration, "act. verdamping t0"};
constexpr RecordText kLanduse{damage_record::landuse, "landuse (ZUV)", "-", damage_item::landuse, ""};
constexpr RecordText kSoilType{damage_record::soil_type, "soil type (ZUV)", "-", damage_item::soil_type, ""};
constexpr RecordText kSprinklingType{damage_record::sprinkling_type,
                                     "type of sprinkling (1=surface water, 2=groundwater)", "-",
                                     damage_item::sprinkling_type, ""};
constexpr RecordText kArea{damage_record::area, "area (ZUV)", "m2", damage_item::area, ""};

class Registration {
public:
    Registration(Frame& frame, GridState& grids, DamageState& damage, const GridDefinition& svat_layers)
        : frame_(frame), grids_(grids), damage_(damage), svat_(svat_layers) {}

    Layer& record(int r) { return layer_in_slot(damage_.damage_layers, r); }

    void create(const RecordText& t, std::string_view file_name, bool write_output, double value) {
        Layer& layer = record(t.record);
        create_layer(layer, t.description, t.unit, std::nullopt, file_name, write_output, damage_.damage_layers);
        for (double& v : layer.Values) v = value;
    }

    // A static map: a copy of a slot of the hydrological results.
    void copy_of_slot(const RecordText& t, std::string_view item_value, bool write_output, int slot) {
        create(t, write_output ? item_value : std::string_view(), write_output, 0.0);
        Layer& layer = record(t.record);
        for (std::size_t j = 0; j < damage_.crop_cell_map.size(); ++j) {
            layer.Values[j] = svat_value(svat_, slot, damage_.crop_cell_map[j]);
        }
    }

    void optional_static(const RecordText& t, int slot) {
        const std::string value = get_control_item(frame_, t.output_item, 1, "O");
        copy_of_slot(t, value, value != kItemNotFound, slot);
    }

    // The start values from the start map when its item is given, else `fallback`.
    void start_values(const RecordText& t, std::string_view output_value, bool write_output, double fallback) {
        const std::string start = get_control_item(frame_, t.start_item, 1, "O");
        if (start == kItemNotFound) {
            create(t, output_value, write_output, fallback);
            return;
        }
        const std::string file = make_output_file_name(frame_, start, "unknown");
        Layer& layer = record(t.record);
        read_layer(frame_, grids_, layer,
                   {.Description = std::string(t.description),
                    .ReadUnit = std::string(t.unit),
                    .FileName = file,
                    .WriteOutput = write_output,
                    .grid = &damage_.damage_layers});
        if (!t.output_item.empty()) layer.FileName = layer_text(output_value);
    }

    // A record with a necessary output item and an optional start map.
    void accumulator(const RecordText& t) {
        const std::string value = get_control_item(frame_, t.output_item, 1, "N");
        start_values(t, value, true, 0.0);
    }

private:
    Frame& frame_;
    GridState& grids_;
    DamageState& damage_;
    const GridDefinition& svat_;
};

}  // namespace

void setup_crop_cells(Frame& frame, GridState& grids, const CropTables& tables, DamageState& damage,
                      const GridDefinition& svat_layers) {
    GridDefinition& set = damage.damage_layers;
    set.layers.assign(kDamageRecordCount, Layer{});
    set.header = svat_layers.header;

    damage.crop_cell_map.clear();
    set.irow.clear();
    set.icol.clear();
    const bool has_landuse = has_slot(svat_layers, kSlotAreaLu);
    const auto is_crop_cell = [&](int k) {
        return has_landuse && crop_growing_at(tables, svat_value(svat_layers, kSlotAreaLu, k)) > 0;
    };
    int count = 0;
    for (int k = 1; k <= svat_layers.ncell; ++k) {
        if (is_crop_cell(k)) ++count;
    }
    damage.crop_cell_map.reserve(static_cast<std::size_t>(count));
    set.irow.reserve(static_cast<std::size_t>(count));
    set.icol.reserve(static_cast<std::size_t>(count));
    for (int k = 1; k <= svat_layers.ncell; ++k) {
        if (!is_crop_cell(k)) continue;
        damage.crop_cell_map.push_back(k);
        set.irow.push_back(svat_layers.irow[static_cast<std::size_t>(k - 1)]);
        set.icol.push_back(svat_layers.icol[static_cast<std::size_t>(k - 1)]);
    }
    set.ncell = count;

    register_damage_outputs(frame, grids, damage, svat_layers, 1);
}

void register_damage_outputs(Frame& frame, GridState& grids, DamageState& damage,
                             const GridDefinition& svat_layers, int action) {
    if (action != 1) return;
    Registration reg(frame, grids, damage, svat_layers);

    reg.optional_static(kLanduse, kSlotAreaLu);
    reg.optional_static(kSoilType, kSlotAreaSl);
    reg.optional_static(kArea, kSlotAreaAr);

    reg.start_values(kSurvivalState, {}, false, 1.0);
    reg.create(kSurvival, get_control_item(frame, kSurvival.output_item, 1, "N"), true, 1.0);

    const bool drought = drought_damage_enabled(frame);
    const bool inundation = inundation_damage_enabled(frame);
    const bool waterlogging = waterlogging_damage_enabled(frame);
    const bool salinity = salinity_damage_enabled(frame);
    if (drought) reg.accumulator(kDrought);
    if (inundation) {
        reg.accumulator(kInundation);
        reg.accumulator(kInundationPeriod);
    }
    if (waterlogging) reg.accumulator(kWaterlogging);
    if (salinity) reg.accumulator(kSalinity);

    reg.create(kTotal, get_control_item(frame, kTotal.output_item, 1, "N"), true, 0.0);
    std::vector<double>& total = reg.record(damage_record::total).Values;
    const auto add = [&](bool on, int r) {
        if (!on) return;
        const std::vector<double>& part = reg.record(r).Values;
        for (std::size_t j = 0; j < total.size(); ++j) total[j] += part[j];
    };
    add(drought, damage_record::drought);
    add(inundation, damage_record::inundation);
    add(waterlogging, damage_record::waterlogging);
    add(salinity, damage_record::salinity);

    if (sprinkling_costs_enabled(frame)) {
        if (!has_slot(svat_layers, kSlotTsprCal) || !layer_in_slot(svat_layers, kSlotTsprCal).Created) {
            raise_error(frame, 2006);
        }
        reg.copy_of_slot(kSprinklingType, get_control_item(frame, kSprinklingType.output_item, 1, "N"), true,
                         kSlotTsprCal);
        reg.accumulator(kSprinklingSurfaceWater);
        reg.accumulator(kSprinklingGroundwater);
    }

    reg.accumulator(kPotentialTranspiration);

    const std::string actual = get_control_item(frame, kActualTranspiration.output_item, 1, "O");
    if (actual != kItemNotFound) reg.start_values(kActualTranspiration, actual, true, 0.0);
}

}  // namespace kelvaro
