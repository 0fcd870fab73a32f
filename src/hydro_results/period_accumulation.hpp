// The hydrological results per output area and print period: after every
// update of the link, summed variables add each area's total and averaged
// variables take each area's mean of the latest values. The writers read the
// period values at a print time; zero_domain_layer_values (hydro_link) then
// starts the next period from nothing.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "frame/work_sharing.hpp"
#include "hydro_link/output_catalogue.hpp"

namespace kelvaro {

class HydroLinkState;
struct OutputAreas;

// A run of cells [first, end) (0-based) that lie in one area (0-based).
struct CellRun {
    int first = 0;
    int end = 0;
    int area = 0;
};

// What a shared update plans and keeps from one update to the next. Where
// the areas say which area each cell lies in and their cells come in long
// runs (areas that are strips of rows, or rectangles), the runs go in ranges
// of cells that no area crosses (a single range where every area crosses, as
// strips of columns do), and
// ranges times groups of slots share the work, each streaming its runs in
// cell order, the groups smaller where the ranges are fewer than the
// threads; where the runs are short, the selected slots go in
// small groups, each group's sums made on one thread over the cells in cell
// order; otherwise the output areas go in parts of about equal cell counts,
// each area's sums made on one thread in member order. Each way every period
// value has the bits of a run on one thread.
struct PeriodAccumulationWork {
    std::size_t threads = 1;
    std::vector<std::size_t> area_bounds;  // part k holds areas [bounds[k], bounds[k + 1])
    std::size_t planned_areas = 0;
    std::size_t planned_cells = 0;
    std::size_t stream_threads = 1;    // the threads of the last update over each cell's area
    std::vector<double> group_totals;  // each group's sums per area
    // The runs of cells of one area, in cell order, found again when the
    // cells, the threads or the sizes of the areas change (areas remade with
    // the same sizes but other cells want a new work); range k streams runs [run_bounds[k], run_bounds[k + 1]), and
    // no area has runs in two ranges. The areas of range k are
    // range_areas[range_area_bounds[k]] to before [range_area_bounds[k + 1]].
    // No bounds: the runs are too short to pay.
    std::vector<CellRun> runs;
    std::vector<std::size_t> run_bounds;
    std::vector<int> range_areas;
    std::vector<std::size_t> range_area_bounds;
    std::vector<std::size_t> runs_planned_for;  // the cells, threads and area sizes of the runs
};

// One selected slot of an update over the areas.
struct PeriodSlot {
    const double* values = nullptr;
    double* target = nullptr;
    bool summed = false;
    bool state_in_kg = false;  // vg: the latest total replaces the period value
};

// The update of mode 2 in two steps: made on one thread (the surface-water
// values are taken in then), then run as parts that touch only the period
// values and `work`, so that other work may share a round of the team with
// them. The domain's values must stay as they are until every part is done.
class PeriodUpdate {
public:
    // On the calling thread alone.
    PeriodUpdate(HydroLinkState& link, int domain);
    // Shared on `team` as `sharing` shares the cells (in a run the frame's
    // team and its period_cells), its plans kept in `work`.
    PeriodUpdate(HydroLinkState& link, int domain, PeriodAccumulationWork& work, WorkerTeam& team,
                 const WorkSharing& sharing);
    PeriodUpdate(const PeriodUpdate&) = delete;
    PeriodUpdate& operator=(const PeriodUpdate&) = delete;

    int parts() const { return parts_; }
    std::size_t threads() const { return threads_; }
    WorkerTeam* team() const { return team_; }
    void run_part(int k) const;

private:
    PeriodUpdate(HydroLinkState& link, int domain, PeriodAccumulationWork* work, WorkerTeam* team,
                 const WorkSharing* sharing);

    enum class Way : unsigned char { none, serial, runs, groups, areas };
    const OutputAreas& areas_;
    PeriodAccumulationWork* work_;
    WorkerTeam* team_;
    int domain_;
    double nodata_;
    std::array<PeriodSlot, kSvatSlotCount> slots_{};
    std::size_t slot_count_ = 0;
    Way way_ = Way::none;
    int parts_ = 0;
    std::size_t threads_ = 1;
    std::size_t cells_ = 0;
    std::size_t ranges_ = 0;
    std::size_t group_ = 0;
    std::size_t group_stride_ = 0;
    double* totals_ = nullptr;
};

// Mode 1 turns the discharge units of the domain's selected period slots into
// volumes ("m3"; vg: "kg.ha-1" into "kg"); mode 2 adds the link's current
// values. Any other domain or mode does nothing. Alone, the update runs on
// this thread, area by area; else shared as PeriodUpdate shares it.
void accumulate_period_layers(HydroLinkState& link, int domain, int mode);
void accumulate_period_layers(HydroLinkState& link, int domain, int mode, PeriodAccumulationWork& work,
                              WorkerTeam& team, const WorkSharing& sharing);

}  // namespace kelvaro
