#include "crop_damage/daily_damage.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "crop_damage/crop_of_cell.hpp"
#include "crop_damage/damage_state.hpp"
#include "frame/calendar.hpp"
#include "frame/frame.hpp"
#include "frame/run_log.hpp"
#include "frame/run_timers.hpp"
#include "frame/switches.hpp"
#include "hydro_link/output_catalogue.hpp"

namespace kelvaro {

namespace {

constexpr double kThreshold = 1e-5;
constexpr double kDailyExponent = 0.1;
constexpr double kNoSlopeBound = 1e8;

// The curves as given; the caller replaces a result outside [0, 1].
inline double drought_curve(const CropParameters& p, double x) {
    if (x >= 1.0) return 0.0;
    if (x <= p.drought_lower_threshold) return p.drought_rate_at_lower;
    if (x > p.drought_upper_threshold) return p.drought_max_rate * (1.0 - x) / (1.0 - p.drought_upper_threshold);
    return p.drought_max_rate + (p.drought_rate_at_lower - p.drought_max_rate) *
                                    (p.drought_upper_threshold - x) /
                                    (p.drought_upper_threshold - p.drought_lower_threshold);
}

inline double linear_above_threshold(double threshold, double slope, double value) {
    const double bound = slope == 0.0 ? kNoSlopeBound : threshold + 1.0 / slope;
    if (threshold < value && value < bound) return slope * (value - threshold);
    if (value >= bound) return 1.0;
    return 0.0;
}

inline double inundation_curve(const CropParameters& p, double y) {
    return linear_above_threshold(p.inundation_threshold, p.inundation_slope, y);
}

inline double waterlogging_curve(const CropParameters& p, double x) {
    if (x >= 1.0) return 0.0;
    if (x <= p.waterlogging_lower_threshold) return 1.0;
    if (x > p.waterlogging_upper_threshold) {
        return p.waterlogging_rate * (1.0 - x) / (1.0 - p.waterlogging_upper_threshold);
    }
    return p.waterlogging_rate + (1.0 - p.waterlogging_rate) * (p.waterlogging_upper_threshold - x) /
                                     (p.waterlogging_upper_threshold - p.waterlogging_lower_threshold);
}

inline double salinity_curve(const CropParameters& p, double c) {
    return linear_above_threshold(p.salinity_threshold, p.salinity_slope, c);
}

inline bool in_unit_range(double f) { return f >= 0.0 && f <= 1.0; }

// How a water amount of a slot becomes mm, by the slot's unit.
enum class ToMm : unsigned char { none, times_1000, per_area };

ToMm conversion_of(const Layer& slot) {
    const std::string_view u = slot.ReadUnit;
    if (u == "m3/m2" || u == "m") return ToMm::times_1000;
    if (u == "m3.d-1" || u == "m3") return ToMm::per_area;
    return ToMm::none;
}

inline double to_mm(double value, ToMm how, double area) {
    if (how == ToMm::times_1000) return value * 1000.0;
    if (how == ToMm::per_area) return value / area * 1000.0;
    return value;
}

// (1 - f)^0.1 without calling pow where the answer is known: 1 for f = 0,
// and +0 for f = 1 (pow(+0, 0.1) is +0).
inline double daily_survival(double f) {
    if (f == 0.0) return 1.0;
    if (f == 1.0) return 0.0;
    return std::pow(1.0 - f, kDailyExponent);
}

// One slot of the hydrological results: its values, or zeros when the run
// holds none for it.
struct SlotView {
    const double* values = nullptr;
    ToMm to_mm = ToMm::none;
};

class SlotViews {
public:
    SlotViews(const GridDefinition& svat, std::vector<double>& zeros) : svat_(svat), zeros_(zeros) {
        const std::size_t n = svat.ncell > 0 ? static_cast<std::size_t>(svat.ncell) : 0;
        if (zeros_.size() < n) zeros_.assign(n, 0.0);
    }
    SlotView operator()(int slot) const {
        if (const Layer* l = layer(slot); l != nullptr && l->Values.size() >= static_cast<std::size_t>(svat_.ncell)) {
            return {l->Values.data(), conversion_of(*l)};
        }
        return {zeros_.data(), ToMm::none};
    }
    const Layer* layer(int slot) const {
        if (slot < 1 || static_cast<std::size_t>(slot) > svat_.layers.size()) return nullptr;
        return &layer_in_slot(svat_, slot);
    }

private:
    const GridDefinition& svat_;
    std::vector<double>& zeros_;
};

double* values_of(GridDefinition& set, int record) {
    Layer& l = layer_in_slot(set, record);
    return l.Values.size() >= static_cast<std::size_t>(set.ncell) ? l.Values.data() : nullptr;
}

}  // namespace

double drought_damage_fraction(const CropParameters& p, double x) {
    const double f = drought_curve(p, x);
    return in_unit_range(f) ? f : 0.0;
}

double inundation_damage_fraction(const CropParameters& p, double y) {
    const double f = inundation_curve(p, y);
    return in_unit_range(f) ? f : 0.0;
}

double waterlogging_damage_fraction(const CropParameters& p, double x) {
    const double f = waterlogging_curve(p, x);
    return in_unit_range(f) ? f : 0.0;
}

double salinity_damage_fraction(const CropParameters& p, double c) {
    const double f = salinity_curve(p, c);
    return in_unit_range(f) ? f : 0.0;
}

void compute_crop_damage_of_day(const CropTables& tables, int decade, const DamageKinds& kinds,
                                DamageState& damage, const GridDefinition& svat_layers) {
    GridDefinition& set = damage.damage_layers;
    if (set.layers.size() < kDamageRecordCount || set.ncell <= 0) return;

    // Everything that depends on the crop and the decade, once for the day.
    std::array<double, kModelCropCount + 1> remaining{};
    std::array<const CropParameters*, kModelCropCount + 1> parameters{};
    for (int h = 1; h <= kModelCropCount; ++h) {
        remaining[static_cast<std::size_t>(h)] = tables.remaining_crop(h, decade);
        parameters[static_cast<std::size_t>(h)] = &tables.crop_parameters(h, decade);
    }
    std::vector<DamageWarning>& warnings = damage.warnings;
    const SlotViews slots(svat_layers, damage.absent_values);
    const SlotView hgw = slots(kSlotHgw);
    const SlotView psgw = slots(kSlotPsgw);
    const SlotView pssw = slots(kSlotPssw);
    const SlotView eic = slots(kSlotEic);
    const SlotView tact = slots(kSlotTact);
    const SlotView tpot = slots(kSlotTpot);
    const SlotView trel = slots(kSlotTrel);
    const SlotView salt = slots(kSlotSalt);
    const SlotView area = slots(kSlotAreaAr);
    const SlotView elevation = slots(kSlotAreaGl);
    const SlotView landuse = slots(kSlotAreaLu);
    const SlotView root_zone = slots(kSlotAreaDprz);
    const Layer* salt_layer = slots.layer(kSlotSalt);
    const bool salt_in_kg = salt_layer != nullptr && salt_layer->ReadUnit == "kg.m-3";
    const double nodata = svat_layers.header.nodata;

    double* survival_state = values_of(set, damage_record::survival_state);
    double* survival = values_of(set, damage_record::survival);
    double* drought_loss = kinds.drought ? values_of(set, damage_record::drought) : nullptr;
    double* inundation_loss = kinds.inundation ? values_of(set, damage_record::inundation) : nullptr;
    double* waterlogging_loss = kinds.waterlogging ? values_of(set, damage_record::waterlogging) : nullptr;
    double* salinity_loss = kinds.salinity ? values_of(set, damage_record::salinity) : nullptr;
    double* total_loss = values_of(set, damage_record::total);
    double* inundation_days = kinds.inundation ? values_of(set, damage_record::inundation_period) : nullptr;
    double* sprinkled_sw = kinds.sprinkling_costs ? values_of(set, damage_record::sprinkling_surface_water) : nullptr;
    double* sprinkled_gw = kinds.sprinkling_costs ? values_of(set, damage_record::sprinkling_groundwater) : nullptr;
    double* potential = values_of(set, damage_record::potential_transpiration);
    const Layer& actual_record = layer_in_slot(set, damage_record::actual_transpiration);
    double* actual = actual_record.WriteOutput ? values_of(set, damage_record::actual_transpiration) : nullptr;
    // A record that a switched-on kind needs but the set-up did not create
    // would be written through a null pointer: leave the day alone instead.
    if (!survival_state || !survival || !total_loss || !potential || (kinds.drought && !drought_loss) ||
        (kinds.inundation && (!inundation_loss || !inundation_days)) ||
        (kinds.waterlogging && !waterlogging_loss) || (kinds.salinity && !salinity_loss) ||
        (kinds.sprinkling_costs && (!sprinkled_sw || !sprinkled_gw))) {
        return;
    }
    const bool transpiration = kinds.drought || kinds.waterlogging;

    const int* map = damage.crop_cell_map.data();
    const int n = set.ncell;
    for (int j = 0; j < n; ++j) {
        const std::size_t k = static_cast<std::size_t>(map[j] - 1);
        const int crop = crop_growing_at(tables, landuse.values[k]);
        if (crop < 1) continue;
        const double r = remaining[static_cast<std::size_t>(crop)];
        if (!(r > 0.0)) continue;
        const CropParameters& p = *parameters[static_cast<std::size_t>(crop)];
        const double a = area.values[k];

        bool gate = true;
        if (kinds.waterlogging) gate = (elevation.values[k] - hgw.values[k]) > root_zone.values[k];

        double x = 0.0;
        if (transpiration) {
            const double tp = -to_mm(tpot.values[k], tpot.to_mm, a);
            const double e = -to_mm(eic.values[k], eic.to_mm, a);
            potential[j] += tp + e;
            if (actual) {
                const double ta = -to_mm(tact.values[k], tact.to_mm, a);
                actual[j] += e + ta;
            }
            x = trel.values[k];
        }
        double y = 0.0;
        if (kinds.inundation) {
            if (elevation.values[k] - hgw.values[k] < 0.0) {
                inundation_days[j] += 1.0;
                y = inundation_days[j];
            } else {
                inundation_days[j] = 0.0;
            }
        }
        double c = 0.0;
        if (kinds.salinity) {
            c = salt.values[k];
            if (c == nodata) c = 0.0;
            if (salt_in_kg) c *= 1000.0;
        }
        if (kinds.sprinkling_costs) {
            sprinkled_gw[j] += to_mm(psgw.values[k], psgw.to_mm, a);
            sprinkled_sw[j] += to_mm(pssw.values[k], pssw.to_mm, a);
        }

        double v = 0.0;
        double u = 0.0;
        double t = 0.0;
        double o = 0.0;
        if (gate && kinds.drought && x >= 0.0) {
            v = drought_curve(p, x);
            if (!in_unit_range(v)) {
                v = 0.0;
                warnings.push_back(DamageWarning::drought);
            }
        }
        if (kinds.inundation && v < kThreshold) {
            u = inundation_curve(p, y);
            if (!in_unit_range(u)) {
                u = 0.0;
                warnings.push_back(DamageWarning::inundation);
            }
        }
        if (kinds.waterlogging && v < kThreshold && u < kThreshold && x >= 0.0) {
            t = waterlogging_curve(p, x);
            if (!in_unit_range(t)) {
                t = 0.0;
                warnings.push_back(DamageWarning::waterlogging);
            }
        }
        if (kinds.salinity) {
            o = salinity_curve(p, c);
            if (!in_unit_range(o)) {
                o = 0.0;
                warnings.push_back(DamageWarning::salinity);
            }
        }

        const double w = ((v + u) + t) + o;
        if (!(w > kThreshold)) continue;
        // A crop that is gone stays gone: the factor lies in [0, 1], so the
        // survival of zero stays that very zero and the factor is not needed.
        const double s = survival_state[j];
        const double s_new =
            s == 0.0 ? s : (((daily_survival(v) * daily_survival(u)) * daily_survival(t)) * daily_survival(o)) * s;
        survival[j] = s_new;
        const double loss = (survival_state[j] - s_new) * r;
        survival_state[j] = s_new;
        if (kinds.drought) drought_loss[j] += v * loss / w;
        if (kinds.inundation) inundation_loss[j] += u * loss / w;
        if (kinds.waterlogging) waterlogging_loss[j] += t * loss / w;
        if (kinds.salinity) salinity_loss[j] += o * loss / w;
        total_loss[j] += loss;
    }
}

void compute_daily_crop_damage(Frame& frame, const CropTables& tables, DamageState& damage,
                               const GridDefinition& svat_layers) {
    const DateRecord today = make_date_record(get_tim_sim(frame));
    DamageKinds kinds;
    kinds.drought = drought_damage_enabled(frame);
    kinds.inundation = inundation_damage_enabled(frame);
    kinds.waterlogging = waterlogging_damage_enabled(frame);
    kinds.salinity = salinity_damage_enabled(frame);
    kinds.sprinkling_costs = sprinkling_costs_enabled(frame);
    damage.warnings.clear();
    compute_crop_damage_of_day(tables, static_cast<int>(today.decade), kinds, damage, svat_layers);
    for (DamageWarning w : damage.warnings) {
        switch (w) {
            case DamageWarning::drought: log_xml_line(frame, "WARNING drought damage set to 0"); break;
            case DamageWarning::inundation: log_xml_line(frame, "WARNING inundation damage set to 0"); break;
            case DamageWarning::waterlogging: log_xml_line(frame, "WARNING waterlogging damage set to 0"); break;
            case DamageWarning::salinity: log_xml_line(frame, "WARNING salinity damage set to 0"); break;
        }
    }
}

}  // namespace kelvaro
