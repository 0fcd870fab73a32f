/*
 * Writes the hydrological result grids of every domain in use. The first call writes one legend
 * file per domain, listing the period, the print step and each variable written for output. Mode 1
 * then writes the static layers under their slot names. Mode 2 writes each written period variable
 * as a grid whose cells carry their area's period value, converted with the days since the last
 * call and the area's size. Between calls the writer keeps the directory, whether the legends
 * exist, the period number and the start of the current period.
 */
#include "hydro_results/result_layers.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "frame/calendar.hpp"
#include "frame/control_file.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/output_names.hpp"
#include "frame/run_status.hpp"
#include "frame/run_timers.hpp"
#include "frame/unit_conversion.hpp"
#include "frame/worker_team.hpp"
#include "grids/grid_state.hpp"
#include "grids/write_layer.hpp"
#include "hydro_link/area_information.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_results/hydro_results_state.hpp"
#include "hydro_results/result_text.hpp"

namespace kelvaro {

namespace {

// Indexed by domain minus one; each name starts with a backslash because it is appended straight
// to the layers directory.
constexpr std::array<std::string_view, kDomainCount> kLegendFiles{
    "\\meta_layers_svat.inf", "\\meta_layers_swnr.inf", "\\meta_layers_velund.inf"};

// The cell count is that of the domain's period set and the area that of its selection; the period
// dates keep only the first 16 characters of their record text.
std::vector<std::string> legend_file_lines(Frame& frame, const HydroLinkState& link, int domain) {
    std::vector<std::string> lines;
    append_area_lines(lines, date_record_now(frame).text, link.period_layers(domain).ncell,
                      total_area_of_selection(link, domain));
    lines.emplace_back("* Period:");
    lines.push_back("* DateStart           : " + make_date_record(get_tim_start(frame)).text.substr(0, 16));
    lines.push_back("* DateEnd             : " + make_date_record(get_tim_end(frame)).text.substr(0, 16));
    lines.push_back("* DelTimPrn           : " + std::string(trim_right(frame.timers.print_step)));
    lines.push_back("* FacDelTimPrn        : " +
                    zero_padded_number(static_cast<long long>(frame.timers.print_factor), 2));
    lines.emplace_back("*");
    lines.emplace_back("* Legend to layers:");
    for_each_written_slot(link, domain, [&](int s, const Layer& layer) {
        lines.push_back(legend_row(slot_name(domain, s), layer.WriteUnit, layer.Description));
    });
    return lines;
}

void write_legend_file(Frame& frame, const HydroLinkState& link, const std::string& directory, int domain) {
    // The domain must lie in 1 to kDomainCount, because it picks its file name from kLegendFiles.
    const std::string name = directory + std::string(kLegendFiles[static_cast<std::size_t>(domain - 1)]);
    show_process(frame, "writing \"" + file_name_part(name) + "\"");
    close_unit(frame, create_file_with_lines(frame, name, legend_file_lines(frame, link, domain)), true);
    show_process(frame, "done");
}

void write_static_layers(Frame& frame, GridState& grids, HydroLinkState& link, const std::string& directory,
                         int domain) {
    const DomainSlots& d = *domain_slots(domain);
    GridDefinition& set = link.layers(domain);
    // Slots run from the domain's area slot to its slot count, stopping early where the set holds
    // fewer layers; each written layer gets its file name before write_layer reads it.
    for (int s = d.area_slot; s <= d.slot_count && static_cast<std::size_t>(s) <= set.layers.size(); ++s) {
        Layer& layer = layer_in_slot(set, s);
        if (!layer.WriteOutput) continue;
        const std::string base = directory + "\\" + std::string(slot_name(domain, s));
        layer.FileName = make_output_file_name(frame, base, frame.state.output_format);
        write_layer(frame, grids, s, kResultValueFormat, set);
    }
}

// Above this many areas the values of the areas are not kept for every
// variable of a print at once: each variable is written alone.
constexpr std::size_t kMostAreasKept = std::size_t{1} << 14;

void write_period_layers(Frame& frame, GridState& grids, HydroLinkState& link, const ResultLayersWriter& writer,
                         double days, int domain) {
    const DomainSlots& d = *domain_slots(domain);
    GridDefinition& period = link.period_layers(domain);
    const OutputAreas& areas = link.output_areas(domain);
    // The scratch layer in the domain's period_slots slot must exist: without it nothing of the
    // print is written.
    if (period.layers.size() < static_cast<std::size_t>(d.period_slots)) return;
    Layer& work = layer_in_slot(period, d.period_slots);
    const std::size_t count = static_cast<std::size_t>(areas.count());
    const std::size_t cells = active_cells(period);
    WorkerTeam& team = frame.team();
    const std::size_t threads = frame.sharing.cells.threads_or_one(cells, team);
    // Where every cell lies in one area, a cell takes its area's value as it
    // is written, and the variables' grids are written at once unless the
    // areas are too many to keep the values of all. Else the members of each
    // area take its value in the work layer, one area after another.
    const bool cells_know_their_area = areas.area_of_cell.size() == cells;
    // For example, 20000 areas exceed kMostAreasKept, so each grid goes alone even where every
    // cell knows its area.
    const bool at_once = cells_know_their_area && count <= kMostAreasKept;
    std::vector<double> area_sizes;  // once for all slots of the print
    struct PeriodGrid {
        int slot = 0;
        std::string file_name;
        std::vector<double> area_values;
    };
    std::vector<PeriodGrid> grids_of_print;
    std::vector<LayerWrite> writes;
    // Writes the kept grids and forgets them; the work layer is first sized to the active cells,
    // so each write has one value per cell.
    auto write_kept = [&] {
        if (grids_of_print.empty()) return;
        writes.clear();
        work.Values.resize(cells, 0.0);
        for (const PeriodGrid& grid : grids_of_print) {
            LayerWrite& w = writes.emplace_back(layer_write(period, grid.slot, kResultValueFormat));
            w.file_name = grid.file_name;
            // With area_of_cell the writer looks each cell's value up in area_values; otherwise
            // the work layer already holds the cell values filled in below.
            w.values = cells_know_their_area ? CellValues{work.Values, areas.area_of_cell, grid.area_values}
                                             : CellValues{work.Values, {}, {}};
        }
        write_layers(frame, grids, writes);
        grids_of_print.clear();
    };
    for_each_written_slot(link, domain, [&](int s, const Layer& layer) {
        // A unit that stops the run stops it after the grids before it.
        if (count > 0 && unit_conversion_status(layer.ReadUnit, layer.WriteUnit, true, true, false, false) !=
                             UnitConversion::known) {
            write_kept();
        }
        const std::string base =
            writer.directory + "\\" + std::string(slot_name(domain, s)) + "_<DateStart>-<DateEnd>";
        PeriodGrid& grid = grids_of_print.emplace_back();
        grid.slot = s;
        grid.file_name = make_output_file_name(frame, base, frame.state.output_format, true, std::nullopt,
                                               writer.period_number, writer.period_start.date_time);
        // The sizes are found at the first written slot only, so a print with no written slot
        // computes none; k + 1 is the area's 1-based number.
        if (area_sizes.empty()) {
            // Each area's sum in member order, whichever thread takes it.
            area_sizes.resize(count);
            for_each_part(&team, threads, static_cast<int>(count), [&](int k) {
                area_sizes[static_cast<std::size_t>(k)] = area_of_entity(link, domain, k + 1);
            });
        }
        grid.area_values.assign(count, 0.0);
        for (std::size_t k = 0; k < count; ++k) {
            // The factor takes the period's days and this area's size, so areas of different sizes
            // convert the same value differently.
            const double factor = unit_conversion_factor(frame, layer.ReadUnit, layer.WriteUnit, days, area_sizes[k]);
            // Areas past the end of the layer's values are written as 0.
            grid.area_values[k] = k < layer.Values.size() ? layer.Values[k] * factor : 0.0;
        }
        // Kept for the single write after the last slot, or for the write made before a slot whose
        // unit stops the run.
        if (at_once) return;
        if (!cells_know_their_area) {
            work.Values.resize(cells, 0.0);
            for (std::size_t k = 0; k < count; ++k) {
                for (int cell : areas.areas[k].members) {
                    // Members are 1-based cell numbers; any outside 1 to ncell are passed over.
                    if (cell < 1 || cell > period.ncell) continue;
                    work.Values[static_cast<std::size_t>(cell - 1)] = grid.area_values[k];
                }
            }
        }
        // Here the kept list holds only this slot's grid, since every earlier slot was written at
        // the end of its own call.
        write_kept();
    });
    // Writes whatever the at-once path kept.
    write_kept();
}

}  // namespace

void write_model_results_layers(Frame& frame, GridState& grids, HydroLinkState& link, ResultLayersWriter& writer,
                                int mode) {
    if (!writer.legends_written) {
        writer.directory = get_layers_directory(frame);
        link.for_each_domain_in_use([&](int domain) { write_legend_file(frame, link, writer.directory, domain); });
        writer.legends_written = true;
    }
    show_process(frame, "write results VESTRO (layers)");
    if (mode == 1) {
        link.for_each_domain_in_use(
            [&](int domain) { write_static_layers(frame, grids, link, writer.directory, domain); });
    } else if (mode == 2) {
        // A negative period number marks the first print, whose period starts at the run's start
        // rather than at the set-up call.
        if (writer.period_number < 0) writer.period_start = make_date_record(get_tim_start(frame));
        ++writer.period_number;
        // For a period start on day number 100 and a print on day number 131, days is 31.
        const double days = make_date_record(get_tim_sim(frame)).day_number - writer.period_start.day_number;
        link.for_each_domain_in_use([&](int domain) { write_period_layers(frame, grids, link, writer, days, domain); });
    }
    // The next period starts here whatever the mode, so a set-up call also moves the start.
    writer.period_start = make_date_record(get_tim_sim(frame));
    show_process(frame, "done");
}

}  // namespace kelvaro
