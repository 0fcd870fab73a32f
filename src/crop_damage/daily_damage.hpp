// The daily damage of every crop cell: drought, inundation, waterlogging and
// salinity damage from the day's hydrological results and the crop's
// parameters of the decade, the survival fraction that carries the damage
// through the year, and the sums of sprinkling and transpiration.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "crop_damage/crop_tables.hpp"
#include "crop_damage/damage_state.hpp"
#include "frame/work_sharing.hpp"
#include "grids/layer.hpp"

namespace kelvaro {

// The four damage curves of one crop in one decade. A result outside [0, 1]
// is replaced by 0. The day's kernel has each curve inline.
// No run calls this; it is kept, and DailyDamage.WorkedExamples tests it.
double drought_damage_fraction(const CropParameters& p, double x);
// No run calls this; it is kept, and DailyDamage.WorkedExamples tests it.
double inundation_damage_fraction(const CropParameters& p, double y);
// No run calls this; it is kept, and DailyDamage.WorkedExamples tests it.
double waterlogging_damage_fraction(const CropParameters& p, double x);
// No run calls this; it is kept, and DailyDamage.WorkedExamples tests it.
double salinity_damage_fraction(const CropParameters& p, double c);

struct DamageKinds {
    bool drought = false;
    bool inundation = false;
    bool waterlogging = false;
    bool salinity = false;
    bool sprinkling_costs = false;
};

// For a run whose land use stays as the set-up read it: each crop cell's
// crop found once, instead of from its land use every day.
void note_crops_of_cells(DamageState& damage, const CropTables& tables, const GridDefinition& svat_layers);

// Shares the days over the threads of `team` that `sharing` gives the crop
// cells, for days run on that team; called once the crop cells are known.
// Without it a day runs on the calling thread alone.
void plan_damage_parts(DamageState& damage, WorkerTeam& team, const WorkSharing& sharing);

namespace damage_day_detail {

// How a water amount of a slot becomes mm, by the slot's unit.
enum class ToMm : unsigned char { none, times_1000, per_area };

// One slot of the hydrological results: its values, or zeros when the run
// holds none for it.
struct SlotView {
    const double* values = nullptr;
    ToMm to_mm = ToMm::none;
};

// A crop's parameters of the day, with what its curves compute from the
// parameters alone worked out once a day instead of once a cell: the same
// operation on the same operands, so the same bits.
struct CropOfDay {
    double remaining;
    CropParameters p;
    double drought_rate_span;          // P3 - P1
    double drought_upper_span;         // 1 - P2
    double drought_span;               // P2 - P4
    double waterlogging_rate_span;     // 1 - P5
    double waterlogging_upper_span;    // 1 - P6
    double waterlogging_span;          // P6 - P7
    double inundation_bound;
    double salinity_bound;
};

// Everything a day of the kernel reads and writes; the record pointers are
// null for records the switched-on kinds do not touch.
struct DayWork {
    std::array<const CropOfDay*, kModelCropCount + 1> crop_of{};  // by crop; null: none on the land today
    const unsigned char* crop_of_cell = nullptr;                   // see DamageState
    const int* map = nullptr;
    SlotView hgw, psgw, pssw, eic, tact, tpot, trel, salt, area, elevation, root_zone;
    bool salt_in_kg = false;
    double nodata = 0.0;
    double* survival_state = nullptr;
    double* survival = nullptr;
    double* drought_loss = nullptr;
    double* inundation_loss = nullptr;
    double* waterlogging_loss = nullptr;
    double* salinity_loss = nullptr;
    double* total_loss = nullptr;
    double* inundation_days = nullptr;
    double* sprinkled_sw = nullptr;
    double* sprinkled_gw = nullptr;
    double* potential = nullptr;
    double* actual = nullptr;
};

}  // namespace damage_day_detail

// The kernel proper for one day of `decade`, no frame, no text: made on one
// thread, then run as parts over contiguous crop cells that write only their
// cells' records and their own warnings, so that other work may share a
// round of the team with them (run_in_one_round). The day must stay in
// place until its parts are done and its warnings joined. A day whose
// records the set-up did not make, or lacks one a switched-on kind needs,
// is left alone: it has no parts.
class DamageDay {
public:
    DamageDay(const CropTables& tables, int decade, const DamageKinds& kinds, DamageState& damage,
              const GridDefinition& svat_layers);
    DamageDay(const DamageDay&) = delete;
    DamageDay& operator=(const DamageDay&) = delete;

    int parts() const { return parts_; }
    // Those of the plan (plan_damage_parts) for a day it shares, else 1.
    std::size_t threads() const { return parts_ > 1 ? damage_.threads : 1; }
    void run_part(int k) const;
    // Every part on `team`, the one the plan was made for (none: on the
    // calling thread).
    void run_on(WorkerTeam* team) const;
    // Once every part has run: the day's replaced fractions appended to
    // `damage.warnings` in the order of the cells, however many threads
    // shared the day; the warnings are returned.
    const std::vector<DamageWarning>& join_warnings();

private:
    std::array<damage_day_detail::CropOfDay, kModelCropCount + 1> crops_{};
    damage_day_detail::DayWork work_;
    DamageState& damage_;
    unsigned kinds_ = 0;
    int cells_ = 0;
    int parts_ = 0;
};

// The kernel's day on `team` (none: on the calling thread), its warnings
// after those in `damage.warnings`.
void compute_crop_damage_of_day(const CropTables& tables, int decade, const DamageKinds& kinds,
                                DamageState& damage, const GridDefinition& svat_layers, WorkerTeam* team = nullptr);

}  // namespace kelvaro
