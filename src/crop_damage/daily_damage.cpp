#include "crop_damage/daily_damage.hpp"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "crop_damage/crop_of_cell.hpp"
#include "crop_damage/damage_state.hpp"
#include "frame/worker_team.hpp"
#include "hydro_link/output_catalogue.hpp"

namespace kelvaro {

using namespace damage_day_detail;

namespace {

constexpr double kThreshold = 1e-5;
constexpr double kDailyExponent = 0.1;
constexpr double kNoSlopeBound = 1e8;

inline bool in_unit_range(double f) { return f >= 0.0 && f <= 1.0; }

// A fraction of a curve outside [0, 1] counts as no damage.
inline double unit_or_zero(double f) { return in_unit_range(f) ? f : 0.0; }

// The same for the kernel, which also warns of each such fraction.
inline double unit_or_zero(double f, DamageWarning kind, std::vector<DamageWarning>& warnings) {
    if (in_unit_range(f)) return f;
    warnings.push_back(kind);
    return 0.0;
}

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

class SlotViews {
public:
    SlotViews(const GridDefinition& svat, std::vector<double>& zeros) : svat_(svat), zeros_(zeros) {}
    // The zeros are made the first time a slot is missing: a run that holds
    // every slot the kernel reads keeps no cell's worth of them.
    SlotView operator()(int slot) const {
        if (const Layer* l = layer(slot); l != nullptr && l->Values.size() >= static_cast<std::size_t>(svat_.ncell)) {
            return {l->Values.data(), conversion_of(*l)};
        }
        const std::size_t n = active_cells(svat_);
        if (zeros_.size() < n) zeros_.assign(n, 0.0);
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

inline double slope_bound(double threshold, double slope) {
    return slope == 0.0 ? kNoSlopeBound : threshold + 1.0 / slope;
}

CropOfDay crop_of_day(const CropParameters& p, double remaining) {
    return {remaining,
            p,
            p.drought_rate_at_lower - p.drought_max_rate,
            1.0 - p.drought_upper_threshold,
            p.drought_upper_threshold - p.drought_lower_threshold,
            1.0 - p.waterlogging_rate,
            1.0 - p.waterlogging_upper_threshold,
            p.waterlogging_upper_threshold - p.waterlogging_lower_threshold,
            slope_bound(p.inundation_threshold, p.inundation_slope),
            slope_bound(p.salinity_threshold, p.salinity_slope)};
}

// The curves as given, with the crop's spans and bounds of the day; the
// caller replaces a result outside [0, 1].
inline double drought_of_day(const CropOfDay& c, double x) {
    if (x >= 1.0) return 0.0;
    if (x <= c.p.drought_lower_threshold) return c.p.drought_rate_at_lower;
    if (x > c.p.drought_upper_threshold) return c.p.drought_max_rate * (1.0 - x) / c.drought_upper_span;
    return c.p.drought_max_rate + c.drought_rate_span * (c.p.drought_upper_threshold - x) / c.drought_span;
}

inline double waterlogging_of_day(const CropOfDay& c, double x) {
    if (x >= 1.0) return 0.0;
    if (x <= c.p.waterlogging_lower_threshold) return 1.0;
    if (x > c.p.waterlogging_upper_threshold) return c.p.waterlogging_rate * (1.0 - x) / c.waterlogging_upper_span;
    return c.p.waterlogging_rate +
           c.waterlogging_rate_span * (c.p.waterlogging_upper_threshold - x) / c.waterlogging_span;
}

inline double linear_of_day(double threshold, double slope, double bound, double value) {
    if (threshold < value && value < bound) return slope * (value - threshold);
    if (value >= bound) return 1.0;
    return 0.0;
}

// One kind of damage as a bit of the kernel's template argument.
enum KindBit : unsigned {
    kDrought = 1u,
    kInundation = 2u,
    kWaterlogging = 4u,
    kSalinity = 8u,
    kSprinkling = 16u,
};

unsigned kind_bits(const DamageKinds& kinds) {
    return (kinds.drought ? kDrought : 0u) | (kinds.inundation ? kInundation : 0u) |
           (kinds.waterlogging ? kWaterlogging : 0u) | (kinds.salinity ? kSalinity : 0u) |
           (kinds.sprinkling_costs ? kSprinkling : 0u);
}

// A kind's share of the day's loss, f * loss / w. For f = +-0 the division
// is left out: w lies in (1e-5, 4], so dividing a zero keeps that zero with
// its sign, and dividing the NaN of a NaN loss keeps that NaN.
inline double share_of_loss(double f, double loss, double w) {
    const double q = f * loss;
    return f == 0.0 ? q : q / w;
}

// Crop cells [begin, end) of a day with the kinds in `Kinds` switched on:
// one copy of the loop per combination, so a cell pays for no test of a kind
// and a kind that is off leaves nothing in the loop.
template <unsigned Kinds>
void damage_of_cells(const DayWork& d, int begin, int end, std::vector<DamageWarning>& warnings) {
    constexpr bool drought = (Kinds & kDrought) != 0;
    constexpr bool inundation = (Kinds & kInundation) != 0;
    constexpr bool waterlogging = (Kinds & kWaterlogging) != 0;
    constexpr bool salinity = (Kinds & kSalinity) != 0;
    constexpr bool sprinkling = (Kinds & kSprinkling) != 0;
    constexpr bool transpiration = drought || waterlogging;

    const int* const map = d.map;
    double* const survival_state = d.survival_state;
    double* const survival = d.survival;
    double* const total_loss = d.total_loss;
    double* const potential = d.potential;
    double* const actual = d.actual;
    for (int j = begin; j < end; ++j) {
        const CropOfDay* const crop = d.crop_of[d.crop_of_cell[j]];
        if (crop == nullptr) continue;
        const std::size_t k = static_cast<std::size_t>(map[j] - 1);
        const double a = d.area.values[k];

        double x = 0.0;
        if constexpr (transpiration) {
            // A transpiration grid may hold nodata; such a day adds nothing
            // to the sum, as in the period sums. -0 adds nothing to any sum,
            // +0 included.
            const double tpot = d.tpot.values[k];
            const double tp = tpot == d.nodata ? -0.0 : -to_mm(tpot, d.tpot.to_mm, a);
            const double e = -to_mm(d.eic.values[k], d.eic.to_mm, a);
            potential[j] += tp + e;
            if (actual) {
                const double tact = d.tact.values[k];
                const double ta = tact == d.nodata ? -0.0 : -to_mm(tact, d.tact.to_mm, a);
                actual[j] += e + ta;
            }
            x = d.trel.values[k];
        }
        double below_surface = 0.0;
        if constexpr (inundation || waterlogging) below_surface = d.elevation.values[k] - d.hgw.values[k];
        bool gate = true;
        if constexpr (waterlogging) gate = below_surface > d.root_zone.values[k];
        double y = 0.0;
        if constexpr (inundation) {
            if (below_surface < 0.0) {
                y = d.inundation_days[j] + 1.0;
                d.inundation_days[j] = y;
            } else {
                d.inundation_days[j] = 0.0;
            }
        }
        double c = 0.0;
        if constexpr (salinity) {
            c = d.salt.values[k];
            if (c == d.nodata) c = 0.0;
            if (d.salt_in_kg) c *= 1000.0;
        }
        if constexpr (sprinkling) {
            d.sprinkled_gw[j] += to_mm(d.psgw.values[k], d.psgw.to_mm, a);
            d.sprinkled_sw[j] += to_mm(d.pssw.values[k], d.pssw.to_mm, a);
        }

        double v = 0.0;
        double u = 0.0;
        double t = 0.0;
        double o = 0.0;
        if constexpr (drought) {
            if (gate && x >= 0.0) {
                v = unit_or_zero(drought_of_day(*crop, x), DamageWarning::drought, warnings);
            }
        }
        if constexpr (inundation) {
            if (v < kThreshold) {
                u = unit_or_zero(
                    linear_of_day(crop->p.inundation_threshold, crop->p.inundation_slope, crop->inundation_bound, y),
                    DamageWarning::inundation, warnings);
            }
        }
        if constexpr (waterlogging) {
            if (v < kThreshold && u < kThreshold && x >= 0.0) {
                t = unit_or_zero(waterlogging_of_day(*crop, x), DamageWarning::waterlogging, warnings);
            }
        }
        if constexpr (salinity) {
            o = unit_or_zero(
                linear_of_day(crop->p.salinity_threshold, crop->p.salinity_slope, crop->salinity_bound, c),
                DamageWarning::salinity, warnings);
        }

        const double w = ((v + u) + t) + o;
        if (!(w > kThreshold)) continue;
        // A crop that is gone stays gone: the factor lies in [0, 1], so the
        // survival of zero stays that very zero and the factor is not needed.
        // The factor of a kind that is off is 1, and a product with 1 is the
        // other operand to the bit, so it is left out.
        const double s = survival_state[j];
        double s_new = s;
        if (s != 0.0) {
            double factor = 1.0;
            bool first = true;
            const auto times = [&](double f) {
                factor = first ? daily_survival(f) : factor * daily_survival(f);
                first = false;
            };
            if constexpr (drought) times(v);
            if constexpr (inundation) times(u);
            if constexpr (waterlogging) times(t);
            if constexpr (salinity) times(o);
            s_new = factor * s;
        }
        survival[j] = s_new;
        const double loss = (s - s_new) * crop->remaining;
        survival_state[j] = s_new;
        if constexpr (drought) d.drought_loss[j] += share_of_loss(v, loss, w);
        if constexpr (inundation) d.inundation_loss[j] += share_of_loss(u, loss, w);
        if constexpr (waterlogging) d.waterlogging_loss[j] += share_of_loss(t, loss, w);
        if constexpr (salinity) d.salinity_loss[j] += share_of_loss(o, loss, w);
        total_loss[j] += loss;
    }
}

using CellsKernel = void (*)(const DayWork&, int, int, std::vector<DamageWarning>&);

template <unsigned... Kinds>
constexpr std::array<CellsKernel, sizeof...(Kinds)> kernels_of(std::integer_sequence<unsigned, Kinds...>) {
    return {&damage_of_cells<Kinds>...};
}

constexpr auto kCellsKernels = kernels_of(std::make_integer_sequence<unsigned, 32>{});

// Each crop cell's crop from its land use, 0 for none, in crop-cell order:
// a byte a cell that the kernel streams instead of a real it gathers.
void find_crops_of_cells(DamageState& damage, const CropTables& tables, const double* landuse) {
    const std::vector<int>& map = damage.crop_cell_map;
    damage.crop_of_cell.resize(map.size());
    for (std::size_t j = 0; j < map.size(); ++j) {
        const int crop = crop_growing_at(tables, landuse[static_cast<std::size_t>(map[j] - 1)]);
        damage.crop_of_cell[j] = static_cast<unsigned char>(crop >= 1 && crop <= kModelCropCount ? crop : 0);
    }
}

}  // namespace

double drought_damage_fraction(const CropParameters& p, double x) {
    return unit_or_zero(drought_of_day(crop_of_day(p, 0.0), x));
}

double inundation_damage_fraction(const CropParameters& p, double y) {
    const CropOfDay c = crop_of_day(p, 0.0);
    return unit_or_zero(linear_of_day(p.inundation_threshold, p.inundation_slope, c.inundation_bound, y));
}

double waterlogging_damage_fraction(const CropParameters& p, double x) {
    return unit_or_zero(waterlogging_of_day(crop_of_day(p, 0.0), x));
}

double salinity_damage_fraction(const CropParameters& p, double c) {
    const CropOfDay d = crop_of_day(p, 0.0);
    return unit_or_zero(linear_of_day(p.salinity_threshold, p.salinity_slope, d.salinity_bound, c));
}

void note_crops_of_cells(DamageState& damage, const CropTables& tables, const GridDefinition& svat_layers) {
    const SlotViews slots(svat_layers, damage.absent_values);
    find_crops_of_cells(damage, tables, slots(kSlotAreaLu).values);
    damage.crops_noted = true;
}

void plan_damage_parts(DamageState& damage, WorkerTeam& team, const WorkSharing& sharing) {
    const std::size_t threads = sharing.threads(damage.crop_cell_map.size(), team);
    const std::size_t parts = sharing.parts(threads);
    damage.part_warnings.assign(parts > 1 ? parts : 0, {});
    damage.threads = threads;
}

DamageDay::DamageDay(const CropTables& tables, int decade, const DamageKinds& kinds, DamageState& damage,
                     const GridDefinition& svat_layers)
    : damage_(damage), kinds_(kind_bits(kinds)) {
    GridDefinition& set = damage.damage_layers;
    if (set.layers.size() < kDamageRecordCount || set.ncell <= 0) return;

    DayWork& d = work_;
    // Everything that depends on the crop and the decade, once for the day;
    // a land-use class whose crop is not on the land today has none.
    for (int crop = 1; crop <= kModelCropCount; ++crop) {
        CropOfDay& c = crops_[static_cast<std::size_t>(crop)];
        c = crop_of_day(tables.crop_parameters(crop, decade), tables.remaining_crop(crop, decade));
        if (c.remaining > 0.0) d.crop_of[static_cast<std::size_t>(crop)] = &c;
    }
    const SlotViews slots(svat_layers, damage.absent_values);
    d.hgw = slots(kSlotHgw);
    d.psgw = slots(kSlotPsgw);
    d.pssw = slots(kSlotPssw);
    d.eic = slots(kSlotEic);
    d.tact = slots(kSlotTact);
    d.tpot = slots(kSlotTpot);
    d.trel = slots(kSlotTrel);
    d.salt = slots(kSlotSalt);
    d.area = slots(kSlotAreaAr);
    d.elevation = slots(kSlotAreaGl);
    d.root_zone = slots(kSlotAreaDprz);
    const Layer* salt_layer = slots.layer(kSlotSalt);
    d.salt_in_kg = salt_layer != nullptr && salt_layer->ReadUnit == "kg.m-3";
    d.nodata = svat_layers.header.nodata;

    d.survival_state = values_of(set, damage_record::survival_state);
    d.survival = values_of(set, damage_record::survival);
    d.drought_loss = kinds.drought ? values_of(set, damage_record::drought) : nullptr;
    d.inundation_loss = kinds.inundation ? values_of(set, damage_record::inundation) : nullptr;
    d.waterlogging_loss = kinds.waterlogging ? values_of(set, damage_record::waterlogging) : nullptr;
    d.salinity_loss = kinds.salinity ? values_of(set, damage_record::salinity) : nullptr;
    d.total_loss = values_of(set, damage_record::total);
    d.inundation_days = kinds.inundation ? values_of(set, damage_record::inundation_period) : nullptr;
    d.sprinkled_sw = kinds.sprinkling_costs ? values_of(set, damage_record::sprinkling_surface_water) : nullptr;
    d.sprinkled_gw = kinds.sprinkling_costs ? values_of(set, damage_record::sprinkling_groundwater) : nullptr;
    d.potential = values_of(set, damage_record::potential_transpiration);
    const Layer& actual_record = layer_in_slot(set, damage_record::actual_transpiration);
    d.actual = actual_record.WriteOutput ? values_of(set, damage_record::actual_transpiration) : nullptr;
    // A record that a switched-on kind needs but the set-up did not create
    // would be written through a null pointer: leave the day alone instead.
    if (!d.survival_state || !d.survival || !d.total_loss || !d.potential || (kinds.drought && !d.drought_loss) ||
        (kinds.inundation && (!d.inundation_loss || !d.inundation_days)) ||
        (kinds.waterlogging && !d.waterlogging_loss) || (kinds.salinity && !d.salinity_loss) ||
        (kinds.sprinkling_costs && (!d.sprinkled_sw || !d.sprinkled_gw))) {
        return;
    }
    d.map = damage.crop_cell_map.data();
    if (!damage.crops_noted || damage.crop_of_cell.size() != damage.crop_cell_map.size()) {
        find_crops_of_cells(damage, tables, slots(kSlotAreaLu).values);
    }
    d.crop_of_cell = damage.crop_of_cell.data();
    cells_ = set.ncell;
    // Parts of contiguous cells, each with its own warnings, joined in part
    // order: the warnings come out in the order of the cells, as from one part.
    parts_ = damage.part_warnings.empty() ? 1 : static_cast<int>(damage.part_warnings.size());
}

void DamageDay::run_part(int k) const {
    const CellsKernel kernel = kCellsKernels[kinds_];
    if (parts_ == 1) {
        kernel(work_, 0, cells_, damage_.warnings);
        return;
    }
    const auto bound = [&](int p) { return static_cast<int>(static_cast<long long>(cells_) * p / parts_); };
    std::vector<DamageWarning>& w = damage_.part_warnings[static_cast<std::size_t>(k)];
    w.clear();
    kernel(work_, bound(k), bound(k + 1), w);
}

void DamageDay::run_on(WorkerTeam* team) const {
    for_each_part(team, threads(), parts(), [this](int k) { run_part(k); });
}

const std::vector<DamageWarning>& DamageDay::join_warnings() {
    if (parts_ > 1) {
        for (const std::vector<DamageWarning>& w : damage_.part_warnings) {
            damage_.warnings.insert(damage_.warnings.end(), w.begin(), w.end());
        }
    }
    return damage_.warnings;
}

void compute_crop_damage_of_day(const CropTables& tables, int decade, const DamageKinds& kinds,
                                DamageState& damage, const GridDefinition& svat_layers, WorkerTeam* team) {
    DamageDay day(tables, decade, kinds, damage, svat_layers);
    day.run_on(team);
    day.join_warnings();
}

}  // namespace kelvaro
