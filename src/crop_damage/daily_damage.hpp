// The daily damage of every crop cell: drought, inundation, waterlogging and
// salinity damage from the day's hydrological results and the crop's
// parameters of the decade, the survival fraction that carries the damage
// through the year, and the sums of sprinkling and transpiration.
#pragma once

#include "crop_damage/crop_tables.hpp"
#include <cstddef>

#include "frame/work_sharing.hpp"
#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class DamageState;
class WorkerTeam;

// The four damage curves of one crop in one decade. A result outside [0, 1]
// is replaced by 0.
double drought_damage_fraction(const CropParameters& p, double x);
double inundation_damage_fraction(const CropParameters& p, double y);
double waterlogging_damage_fraction(const CropParameters& p, double x);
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
// cells; called once the crop cells are known. Without it a day runs on the
// calling thread alone.
void plan_damage_parts(DamageState& damage, WorkerTeam& team, const WorkSharing& sharing);

// Parts of other work of the day that the kernel's round of the team takes
// in with its own, so that neither waits for the other to end: they must
// read nothing the kernel writes and write nothing the kernel touches. They
// run on `team` (when the plan has none) on up to `threads` threads.
struct SideParts {
    int parts = 0;
    std::size_t threads = 1;
    WorkerTeam* team = nullptr;
    void (*run)(const void* context, int part) = nullptr;
    const void* context = nullptr;
};

// The side parts of work that tells its parts(), threads() and team() and
// runs a part by run_part(k); `work` must outlive the day.
template <class Work>
SideParts side_parts_of(const Work& work) {
    SideParts side;
    side.parts = work.parts();
    side.threads = work.threads();
    side.team = work.team();
    side.run = [](const void* context, int k) { static_cast<const Work*>(context)->run_part(k); };
    side.context = &work;
    return side;
}

// The kernel proper, for one day of `decade`: no frame, no text. Every
// replaced fraction is appended to `damage.warnings` in the order of the
// cells, however many threads share the day. The side parts run once in
// the same round, or alone when the day has nothing to compute.
void compute_crop_damage_of_day(const CropTables& tables, int decade, const DamageKinds& kinds,
                                DamageState& damage, const GridDefinition& svat_layers,
                                const SideParts& side = {});

// The day of TimSim for every crop cell, with a warning line in the run log
// for every replaced fraction.
void compute_daily_crop_damage(Frame& frame, const CropTables& tables, DamageState& damage,
                               const GridDefinition& svat_layers, const SideParts& side = {});

}  // namespace kelvaro
