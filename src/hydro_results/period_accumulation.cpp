#include "hydro_results/period_accumulation.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <type_traits>

#include "hydro_link/hydro_link_state.hpp"

namespace kelvaro {

namespace {

// Slots streamed together: sums enough to keep the adder busy while one
// area's run of cells goes by, few enough for the registers.
constexpr std::size_t kStreamGroup = 4;

// The number of per-area slots that both sets hold.
int slots_to_visit(const HydroLinkState& link, int domain) {
    return std::min({domain_slots(domain)->per_area_slots, static_cast<int>(link.layers(domain).layers.size()),
                     static_cast<int>(link.period_layers(domain).layers.size())});
}

void prepare_units(HydroLinkState& link, int domain) {
    const OutputVariableCatalogue& catalogue = link.catalogue(domain);
    GridDefinition& period = link.period_layers(domain);
    const int n = slots_to_visit(link, domain);
    for (int s = 1; s <= n; ++s) {
        if (!catalogue.is_selected(s)) continue;
        Layer& layer = layer_in_slot(period, s);
        const std::string_view unit = layer.ReadUnit;
        if (domain == kVgDomain) {
            if (unit == "kg.ha-1") layer.ReadUnit = "kg";
        } else if (unit == "m3.s-1" || unit == "m3.hr-1" || unit == "m3.d-1") {
            // A rate in the model's discharge unit becomes the volume of the period.
            layer.ReadUnit = "m3";
        }
    }
}

// An area without cells has no mean; its value stays 0.
double area_mean(double total, const OutputArea& area) {
    return area.members.empty() ? 0.0 : total / static_cast<double>(area.members.size());
}

// Each surface-water unit is one entity: its own value, a nodata value
// leaving the period value as it was.
void add_surface_water_values(const std::vector<double>& values, std::vector<double>& target, std::size_t count,
                              bool summed, double nodata) {
    for (std::size_t a = 0; a < count && a < values.size(); ++a) {
        const double v = values[a];
        if (v == nodata) continue;
        target[a] = summed ? target[a] + v : v;
    }
}

// Each area's value from its total of the update.
void take_total(const PeriodSlot& u, const OutputArea& area, int domain, double total, double& value) {
    if (domain == kVgDomain) {
        // Crop growth is a state: the latest update replaces the period value.
        value = u.state_in_kg ? total : area_mean(total, area);
    } else if (u.summed) {
        value += total;
    } else {
        value = area_mean(total, area);
    }
}

void update_areas(const OutputAreas& areas, const PeriodSlot* slots, std::size_t slot_count, int domain,
                  double nodata, std::size_t first, std::size_t end) {
    for (std::size_t i = 0; i < slot_count; ++i) {
        const PeriodSlot& u = slots[i];
        for (std::size_t a = first; a < end; ++a) {
            const OutputArea& area = areas.areas[a];
            double total = 0.0;
            for (int cell : area.members) {
                const double v = u.values[static_cast<std::size_t>(cell - 1)];
                if (v != nodata) total += v;
            }
            take_total(u, area, domain, total, u.target[a]);
        }
    }
}

// The totals of N slots in one pass over the cells in cell order. Every area
// lists its members in ascending cell order, so each area's total takes its
// values in member order, with the bits of the sum over its member list; the
// values stream through memory once, and the N sums of a run of cells of one
// area stay in registers, apart from each other.
template <std::size_t N>
void stream_totals(const int* area_of_cell, std::size_t cells, const PeriodSlot* slots, double nodata,
                   std::size_t area_count, double* totals) {
    const double* values[N];
    for (std::size_t i = 0; i < N; ++i) values[i] = slots[i].values;
    std::fill(totals, totals + area_count * N, 0.0);
    std::size_t c = 0;
    while (c < cells) {
        const int area = area_of_cell[c];
        if (area < 1 || static_cast<std::size_t>(area) > area_count) {
            ++c;
            continue;
        }
        double* const t = totals + static_cast<std::size_t>(area - 1) * N;
        double sum[N];
        for (std::size_t i = 0; i < N; ++i) sum[i] = t[i];
        do {
            for (std::size_t i = 0; i < N; ++i) {
                const double v = values[i][c];
                if (v != nodata) sum[i] += v;
            }
            ++c;
        } while (c < cells && area_of_cell[c] == area);
        for (std::size_t i = 0; i < N; ++i) t[i] = sum[i];
    }
}

// Calls f with the group size n (1 to kStreamGroup) as a constant, so that
// the sums of a group stay in registers.
template <class F>
void with_group_size(std::size_t n, F&& f) {
    switch (n) {
        case 1: f(std::integral_constant<std::size_t, 1>{}); break;
        case 2: f(std::integral_constant<std::size_t, 2>{}); break;
        case 3: f(std::integral_constant<std::size_t, 3>{}); break;
        default: f(std::integral_constant<std::size_t, kStreamGroup>{}); break;
    }
}

// One group of slots of an update over every area, streamed in cell order;
// `totals` has room for n sums per area.
void stream_group(const OutputAreas& areas, std::size_t cells, const PeriodSlot* slots, std::size_t n, int domain,
                  double nodata, double* totals) {
    const std::size_t area_count = areas.areas.size();
    const int* area_of_cell = areas.area_of_cell.data();
    with_group_size(n, [&](auto size) {
        stream_totals<decltype(size)::value>(area_of_cell, cells, slots, nodata, area_count, totals);
    });
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t a = 0; a < area_count; ++a) {
            take_total(slots[i], areas.areas[a], domain, totals[a * n + i], slots[i].target[a]);
        }
    }
}

// The sums of an area over runs of cells fill a cache line of their own: the
// parts of one group of slots write their areas' sums at every run, and
// neighbouring areas in other parts would pass the line to and fro.
constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kRunTotalsStride = kCacheLine / sizeof(double);
static_assert(kStreamGroup <= kRunTotalsStride);

// The totals of N slots over runs of cells in cell order, each run's values
// added to its area's sums, one run after another: as in stream_totals, each
// area's total takes its values in member order, and the values of a run
// stream through memory once.
template <std::size_t N>
void stream_runs(const CellRun* run, const CellRun* end, const PeriodSlot* slots, double nodata, double* totals) {
    const double* values[N];
    for (std::size_t i = 0; i < N; ++i) values[i] = slots[i].values;
    for (; run != end; ++run) {
        double* const t = totals + static_cast<std::size_t>(run->area) * kRunTotalsStride;
        double sum[N];
        for (std::size_t i = 0; i < N; ++i) sum[i] = t[i];
        for (int c = run->first; c < run->end; ++c) {
            for (std::size_t i = 0; i < N; ++i) {
                const double v = values[i][c];
                if (v != nodata) sum[i] += v;
            }
        }
        for (std::size_t i = 0; i < N; ++i) t[i] = sum[i];
    }
}

// One group of n slots over one range of the runs; the range's areas own
// their lines of `totals` (kRunTotalsStride per area) and their values of
// every target.
void stream_run_range(const OutputAreas& areas, const PeriodAccumulationWork& work, std::size_t range,
                      const PeriodSlot* slots, std::size_t n, int domain, double nodata, double* totals) {
    const int* first_area = work.range_areas.data() + work.range_area_bounds[range];
    const int* end_area = work.range_areas.data() + work.range_area_bounds[range + 1];
    for (const int* a = first_area; a != end_area; ++a) {
        std::fill_n(totals + static_cast<std::size_t>(*a) * kRunTotalsStride, n, 0.0);
    }
    const CellRun* first = work.runs.data() + work.run_bounds[range];
    const CellRun* end = work.runs.data() + work.run_bounds[range + 1];
    with_group_size(n, [&](auto size) { stream_runs<decltype(size)::value>(first, end, slots, nodata, totals); });
    for (std::size_t i = 0; i < n; ++i) {
        for (const int* a = first_area; a != end_area; ++a) {
            const std::size_t area = static_cast<std::size_t>(*a);
            take_total(slots[i], areas.areas[area], domain, totals[area * kRunTotalsStride + i], slots[i].target[area]);
        }
    }
}

// Room for `count` values in `v` from a cache line's start on.
double* line_aligned(std::vector<double>& v, std::size_t count) {
    const std::size_t need = count + kRunTotalsStride;
    if (v.size() < need) v.resize(need);
    void* p = v.data();
    std::size_t space = v.size() * sizeof(double);
    return static_cast<double*>(std::align(kCacheLine, count * sizeof(double), p, space));
}

// Parts of the areas with about equal numbers of cells, made again only when
// the areas change.
void plan_parts(PeriodAccumulationWork& work, const OutputAreas& areas, int team_threads, const WorkSharing& sharing) {
    std::size_t cells = 0;
    for (const OutputArea& area : areas.areas) cells += area.members.size();
    if (!work.area_bounds.empty() && work.planned_areas == areas.areas.size() && work.planned_cells == cells) return;
    work.planned_areas = areas.areas.size();
    work.planned_cells = cells;
    const std::size_t threads = sharing.threads(cells, team_threads);
    const std::size_t wanted = sharing.parts(threads);
    work.area_bounds.assign(1, 0);
    std::size_t seen = 0;
    for (std::size_t a = 0; a + 1 < areas.areas.size(); ++a) {
        seen += areas.areas[a].members.size();
        if (seen * wanted >= work.area_bounds.size() * cells) work.area_bounds.push_back(a + 1);
    }
    work.area_bounds.push_back(areas.areas.size());
    work.threads = std::min(threads, work.area_bounds.size() - 1);
}

// Runs of cells shorter than this on average are left to the streams over
// each cell's area: the start of a run costs about as much as this many
// cells.
constexpr std::size_t kMinRunCells = 8;

// Whether the runs were found for these areas and threads: the key holds the
// cells, the threads and each area's size, which the area list keeps side by
// side (its members lie elsewhere, one allocation per area).
bool runs_planned_for(const std::vector<std::size_t>& key, const OutputAreas& areas, std::size_t threads) {
    const std::size_t area_count = areas.areas.size();
    if (key.size() != 2 + area_count || key[0] != areas.area_of_cell.size() || key[1] != threads) return false;
    for (std::size_t a = 0; a < area_count; ++a) {
        if (key[2 + a] != areas.areas[a].members.size()) return false;
    }
    return true;
}

// The runs of the areas' cells in cell order, cut into ranges of about equal
// numbers of cells where no area has cells on both sides of a cut; found
// again only when the areas change.
void plan_runs(PeriodAccumulationWork& work, const OutputAreas& areas, std::size_t threads, const WorkSharing& sharing) {
    if (runs_planned_for(work.runs_planned_for, areas, threads)) return;
    const std::size_t area_count = areas.areas.size();
    std::vector<std::size_t>& key = work.runs_planned_for;
    key.assign({areas.area_of_cell.size(), threads});
    for (const OutputArea& area : areas.areas) key.push_back(area.members.size());
    work.runs.clear();
    work.run_bounds.clear();
    work.range_areas.clear();
    work.range_area_bounds.clear();

    const int* area_of_cell = areas.area_of_cell.data();
    const std::size_t cells = areas.area_of_cell.size();
    // Calls f(first, end, area) for every run of cells in an area.
    auto each_run = [&](auto&& f) {
        std::size_t c = 0;
        while (c < cells) {
            const int a = area_of_cell[c];
            const std::size_t first = c;
            do ++c;
            while (c < cells && area_of_cell[c] == a);
            if (a >= 1 && static_cast<std::size_t>(a) <= area_count) f(first, c, a - 1);
        }
    };
    std::size_t run_count = 0;
    std::size_t covered = 0;
    each_run([&](std::size_t first, std::size_t end, int) {
        ++run_count;
        covered += end - first;
    });
    if (run_count == 0 || run_count * kMinRunCells > covered) return;
    work.runs.reserve(run_count);
    each_run([&](std::size_t first, std::size_t end, int area) {
        work.runs.push_back(CellRun{static_cast<int>(first), static_cast<int>(end), area});
    });

    // A cut may follow a run once every area seen so far has had its last run.
    std::vector<std::size_t> last_run(area_count, 0);
    for (std::size_t r = 0; r < work.runs.size(); ++r) last_run[static_cast<std::size_t>(work.runs[r].area)] = r;
    const std::size_t wanted = sharing.parts(threads);
    work.run_bounds.assign(1, 0);
    std::size_t reach = 0;
    std::size_t seen = 0;
    for (std::size_t r = 0; r + 1 < work.runs.size(); ++r) {
        const CellRun& run = work.runs[r];
        reach = std::max(reach, last_run[static_cast<std::size_t>(run.area)]);
        seen += static_cast<std::size_t>(run.end - run.first);
        if (reach == r && seen * wanted >= work.run_bounds.size() * covered) work.run_bounds.push_back(r + 1);
    }
    work.run_bounds.push_back(work.runs.size());

    // Each range's areas; those without cells go with the first.
    const std::size_t ranges = work.run_bounds.size() - 1;
    std::vector<std::size_t> range_of_area(area_count, 0);
    for (std::size_t k = 0; k < ranges; ++k) {
        for (std::size_t r = work.run_bounds[k]; r < work.run_bounds[k + 1]; ++r) {
            range_of_area[static_cast<std::size_t>(work.runs[r].area)] = k;
        }
    }
    work.range_area_bounds.assign(ranges + 1, 0);
    for (std::size_t a = 0; a < area_count; ++a) ++work.range_area_bounds[range_of_area[a] + 1];
    for (std::size_t k = 0; k < ranges; ++k) work.range_area_bounds[k + 1] += work.range_area_bounds[k];
    work.range_areas.resize(area_count);
    std::vector<std::size_t> next(work.range_area_bounds.begin(), work.range_area_bounds.end() - 1);
    for (std::size_t a = 0; a < area_count; ++a) work.range_areas[next[range_of_area[a]]++] = static_cast<int>(a);
}

}  // namespace

PeriodUpdate::PeriodUpdate(HydroLinkState& link, int domain) : PeriodUpdate(link, domain, nullptr, nullptr, nullptr) {}

PeriodUpdate::PeriodUpdate(HydroLinkState& link, int domain, PeriodAccumulationWork& work, WorkerTeam& team,
                           const WorkSharing& sharing)
    : PeriodUpdate(link, domain, &work, &team, &sharing) {}

PeriodUpdate::PeriodUpdate(HydroLinkState& link, int domain, PeriodAccumulationWork* work, WorkerTeam* team,
                           const WorkSharing* sharing)
    : areas_(link.output_areas(domain)), work_(work), team_(team), domain_(domain),
      nodata_(link.layers(domain).header.nodata) {
    const OutputVariableCatalogue& catalogue = link.catalogue(domain);
    const GridDefinition& current = link.layers(domain);
    GridDefinition& period = link.period_layers(domain);
    const int n = slots_to_visit(link, domain);
    const std::size_t area_count = areas_.areas.size();
    static_assert(kSvatSlotCount >= kVgSlotCount && kSvatSlotCount >= kSwSlotCount);
    for (int s = 1; s <= n; ++s) {
        if (!catalogue.is_selected(s)) continue;
        const std::vector<double>& values = layer_in_slot(current, s).Values;
        if (domain != kSurfaceWaterDomain && values.size() < static_cast<std::size_t>(current.ncell)) continue;
        Layer& target = layer_in_slot(period, s);
        if (target.Values.size() < area_count) continue;  // a slot without its period layer
        const bool summed = aggregation_kind(domain, s) == kSummed;
        if (domain == kSurfaceWaterDomain) {
            add_surface_water_values(values, target.Values, area_count, summed, nodata_);
            continue;
        }
        slots_[slot_count_++] = PeriodSlot{values.data(), target.Values.data(), summed, target.ReadUnit == "kg"};
    }
    if (slot_count_ == 0) return;
    if (work == nullptr) {
        way_ = Way::serial;
        parts_ = 1;
        return;
    }
    const std::size_t cells = active_cells(current);
    if (cells > 0 && areas_.area_of_cell.size() == cells) {
        cells_ = cells;
        const std::size_t groups = (slot_count_ + kStreamGroup - 1) / kStreamGroup;
        plan_runs(*work, areas_, sharing->threads(cells, *team), *sharing);
        const std::size_t threads = sharing->threads(cells * groups, *team);
        std::size_t parts = groups;
        if (!work->run_bounds.empty()) {
            // Ranges of the runs times groups of slots. Too few ranges for
            // the threads make the groups smaller: the sums of a group then
            // read fewer values side by side, but more threads stream them.
            ranges_ = work->run_bounds.size() - 1;
            group_ = kStreamGroup;
            while (group_ > 1 && ranges_ * ((slot_count_ + group_ - 1) / group_) < threads) --group_;
            const std::size_t run_groups = (slot_count_ + group_ - 1) / group_;
            group_stride_ = area_count * kRunTotalsStride;
            totals_ = line_aligned(work->group_totals, run_groups * group_stride_);
            way_ = Way::runs;
            parts = ranges_ * run_groups;
        } else {
            // Groups of slots, each streamed over all cells by one thread.
            if (work->group_totals.size() < groups * kStreamGroup * area_count) {
                work->group_totals.resize(groups * kStreamGroup * area_count);
            }
            totals_ = work->group_totals.data();
            way_ = Way::groups;
        }
        work->stream_threads = std::min(threads, parts);
        parts_ = static_cast<int>(parts);
        threads_ = work->stream_threads;
        return;
    }
    plan_parts(*work, areas_, team->threads(), *sharing);
    way_ = Way::areas;
    parts_ = static_cast<int>(work->area_bounds.size() - 1);
    threads_ = work->threads;
}

void PeriodUpdate::run_part(int k) const {
    const std::size_t part = static_cast<std::size_t>(k);
    switch (way_) {
        case Way::serial:
            update_areas(areas_, slots_.data(), slot_count_, domain_, nodata_, 0, areas_.areas.size());
            return;
        case Way::runs: {
            const std::size_t g = part / ranges_;
            const std::size_t first = g * group_;
            const std::size_t n = std::min(group_, slot_count_ - first);
            stream_run_range(areas_, *work_, part % ranges_, slots_.data() + first, n, domain_, nodata_,
                             totals_ + g * group_stride_);
            return;
        }
        case Way::groups: {
            const std::size_t first = part * kStreamGroup;
            const std::size_t n = std::min(kStreamGroup, slot_count_ - first);
            stream_group(areas_, cells_, slots_.data() + first, n, domain_, nodata_, totals_ + first * areas_.areas.size());
            return;
        }
        case Way::areas: {
            const std::vector<std::size_t>& bounds = work_->area_bounds;
            update_areas(areas_, slots_.data(), slot_count_, domain_, nodata_, bounds[part], bounds[part + 1]);
            return;
        }
        case Way::none:
            return;
    }
}

namespace {

// Mode 1 prepares the units; mode 2 makes the update and runs it.
template <class... Shared>
void accumulate(HydroLinkState& link, int domain, int mode, Shared&... shared) {
    if (domain_slots(domain) == nullptr) return;
    if (mode == 1) prepare_units(link, domain);
    if (mode != 2) return;
    const PeriodUpdate update(link, domain, shared...);
    for_each_part(update.team(), update.threads(), update.parts(), [&](int k) { update.run_part(k); });
}

}  // namespace

void accumulate_period_layers(HydroLinkState& link, int domain, int mode) { accumulate(link, domain, mode); }

void accumulate_period_layers(HydroLinkState& link, int domain, int mode, PeriodAccumulationWork& work,
                              WorkerTeam& team, const WorkSharing& sharing) {
    accumulate(link, domain, mode, work, team, sharing);
}

}  // namespace kelvaro
