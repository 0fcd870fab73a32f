/*
 * Keeps, per cell, the three lowest and the three highest groundwater levels of each hydrological
 * year, taking one level per call from svat slot 1. The first call checks the needed layers,
 * zeroes the gxg layers and opens a year; each 14 April opens a new one. Each 28 March adds the
 * year's means of the kept levels to the GLG and GHG sums in the gxg layers. On 28 March of
 * TimEnd's year the sums become means over the years, and the Gt class is set from each cell's
 * depths when it is selected.
 */
#include "hydro_results/groundwater_statistics.hpp"

#include <cstddef>

#include "frame/calendar.hpp"
#include "frame/errors.hpp"
#include "frame/frame.hpp"
#include "frame/run_timers.hpp"
#include "grids/layer.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/output_catalogue.hpp"

namespace kelvaro {

namespace {

// Marks of an empty place. Only filled places are compared or averaged, so the marks never enter a
// result.
constexpr double kNoLowest = 9999.0;
constexpr double kNoHighest = -9999.0;

struct Switches {
    bool lowest = false;
    bool highest = false;
    bool gt_class = false;
};

// Selecting Gt turns on both the lowest and the highest levels, because the class needs both
// depths.
Switches switches_of(const HydroLinkState& link) {
    const auto& flags = link.catalogue(kSvatDomain).gxg_selected;
    const bool gt = flags[kGxgSlotGt - 1];
    return {gt || flags[kGxgSlotGlg - 1], gt || flags[kGxgSlotGhg - 1], gt};
}

// A slot counts only when the set has that layer and the layer holds one value per cell.
bool has_values(const GridDefinition& set, int slot, std::size_t cells) {
    return static_cast<std::size_t>(slot) <= set.layers.size() &&
           set.layers[static_cast<std::size_t>(slot - 1)].Values.size() == cells;
}

void open_year(GroundwaterStatistics& stats) {
    for (auto& v : stats.lowest) v.assign(stats.cells, kNoLowest);
    for (auto& v : stats.highest) v.assign(stats.cells, kNoHighest);
    stats.levels_taken = 0;
}

void start(Frame& frame, HydroLinkState& link, GroundwaterStatistics& stats, const Switches& on) {
    const GridDefinition& svat = link.svat_layers;
    const std::size_t cells = static_cast<std::size_t>(svat.ncell);
    if ((on.lowest || on.highest) && !has_values(svat, 1, cells)) {
        stop_with_lines(frame, "ERROR groundwater statistics need the groundwater level",
                        "ERROR select sv_Hgw in Table Items");
    }
    if (on.gt_class && !has_values(svat, kSlotAreaGl, cells)) {
        stop_with_lines(frame, "ERROR groundwater-table class needs the surface elevation",
                        "ERROR check area_svat of the svat domain");
    }
    stats.end_year = static_cast<int>(split_datetime_number(get_tim_end(frame)).year);
    stats.cells = cells;
    // Before the first 14 April no place holds a level yet.
    open_year(stats);
    GridDefinition& gxg = link.gxg_layers;
    // The gxg layers are grown to all their slots and zeroed where their size differs, so the 28
    // March sums start from 0.
    if (gxg.layers.size() < static_cast<std::size_t>(kGxgSlotCount)) gxg.layers.resize(kGxgSlotCount);
    for (int s = 1; s <= kGxgSlotCount; ++s) {
        std::vector<double>& v = gxg.layers[static_cast<std::size_t>(s - 1)].Values;
        if (v.size() != cells) v.assign(cells, 0.0);
    }
    stats.started = true;
}

// Puts `h` into the ordered places of cell k: before the first filled place
// it beats (an equal level goes after), the last place dropping out.
template <typename Beats>
void keep_place(std::array<std::vector<double>, 3>& places, int filled, std::size_t k, double h, Beats beats) {
    // With lowest places [1.0, 2.0] (filled 2) and h = 1.5, at becomes 1, so 2.0 moves to place 2
    // and 1.5 takes place 1. With three places filled and none beaten, at reaches 3 and h is
    // dropped.
    int at = 0;
    while (at < filled && !beats(h, places[static_cast<std::size_t>(at)][k])) ++at;
    if (at == 3) return;
    for (int i = filled < 3 ? filled : 2; i > at; --i) {
        places[static_cast<std::size_t>(i)][k] = places[static_cast<std::size_t>(i - 1)][k];
    }
    places[static_cast<std::size_t>(at)][k] = h;
}

// The mean of the places the year filled; nothing when it took no level.
bool year_mean(const std::array<std::vector<double>, 3>& places, int taken, std::size_t k, double& mean) {
    // A year with fewer than three levels averages only the levels it took; two levels give their
    // sum over 2.
    const int n = taken < 3 ? taken : 3;
    if (n == 0) return false;
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += places[static_cast<std::size_t>(i)][k];
    mean = sum / n;
    return true;
}

}  // namespace

int groundwater_table_class(double dl, double dh) {
    if (dl < 0.5) return 1;
    if (dl < 0.8) return 2;
    if (dl < 1.2 && dh < 0.4) return 3;
    if (dl < 1.2) return 4;
    if (dh < 0.4) return 5;
    if (dh < 0.8) return 6;
    if (dh < 1.4) return 7;
    return 8;
}

void update_groundwater_level_statistics(Frame& frame, HydroLinkState& link, GroundwaterStatistics& stats) {
    const Switches on = switches_of(link);
    if (!stats.started) start(frame, link, stats, on);
    if (!on.lowest && !on.highest) return;

    const DateTimeParts today = split_datetime_number(get_tim_sim(frame));
    const std::size_t cells = stats.cells;
    // The year is opened before today's level is taken, so the level of 14 April is the first of
    // the new year.
    if (today.month == 4 && today.day == 14) open_year(stats);

    const std::vector<double>& level = link.svat_layers.layers[0].Values;
    // Only the places the year has filled take part, so a level beyond the
    // marks of empty places (9999, -9999) still counts.
    const int filled = stats.levels_taken < 3 ? stats.levels_taken : 3;
    for (std::size_t k = 0; k < cells; ++k) {
        const double h = level[k];
        if (on.lowest) keep_place(stats.lowest, filled, k, h, [](double a, double b) { return a < b; });
        if (on.highest) keep_place(stats.highest, filled, k, h, [](double a, double b) { return a > b; });
    }
    ++stats.levels_taken;

    // Only 28 March closes a year, adding each cell's means to the sums of all years.
    if (!(today.month == 3 && today.day == 28)) return;
    std::vector<double>& gt = link.gxg_layers.layers[kGxgSlotGt - 1].Values;
    std::vector<double>& glg = link.gxg_layers.layers[kGxgSlotGlg - 1].Values;
    std::vector<double>& ghg = link.gxg_layers.layers[kGxgSlotGhg - 1].Values;
    for (std::size_t k = 0; k < cells; ++k) {
        double mean = 0;
        if (on.lowest && year_mean(stats.lowest, stats.levels_taken, k, mean)) glg[k] += mean;
        if (on.highest && year_mean(stats.highest, stats.levels_taken, k, mean)) ghg[k] += mean;
    }

    if (static_cast<int>(today.year) != stats.end_year) return;
    // The divisor counts the calendar years from TimStart to TimEnd, so 2000 to 2010 gives 10.
    // With 0 or fewer years the sums stay as they are.
    const int years = stats.end_year - static_cast<int>(split_datetime_number(get_tim_start(frame)).year);
    if (years > 0) {
        for (std::size_t k = 0; k < cells; ++k) {
            if (on.lowest) glg[k] /= years;
            if (on.highest) ghg[k] /= years;
        }
    }
    if (!on.gt_class) return;
    const std::vector<double>& surface = link.svat_layers.layers[kSlotAreaGl - 1].Values;
    for (std::size_t k = 0; k < cells; ++k) {
        // dl and dh are the surface minus the mean lowest and the mean highest level.
        gt[k] = groundwater_table_class(surface[k] - glg[k], surface[k] - ghg[k]);
    }
}

}  // namespace kelvaro
