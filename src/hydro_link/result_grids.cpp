/*
 * Reads one step of the svat domain's results, one grid file per variable, into the svat layer
 * set. get_model_layer_directory reads the grids' directory from the control file once and keeps
 * it in the link state. read_result_layers_from_grid_files builds a date stamp from the current
 * step's end and zeroes the selected slots. It then reads each source slot's grid once, converts
 * its cells' units, and sums slots fed by several sources cell by cell. Last, it moves the svat
 * time table on one step.
 */
#include "hydro_link/result_grids.hpp"

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "frame/calendar.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/file_formats.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/unit_conversion.hpp"
#include "grids/grid_state.hpp"
#include "grids/read_layer.hpp"
#include "hydro_link/bda_results.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"

namespace kelvaro {

namespace {

// Slots whose grids may hold nodata: the transpirations and the salt.
bool nodata_allowed(int slot) {
    return slot == kSlotTact || slot == kSlotTpot || slot == kSlotTrel || slot == kSlotSalt;
}

// The extension of the grids read in `format`: ".asc" for ESRI ASCII grids,
// ".idf" for any other.
std::string_view grid_extension(HydroFormat format) {
    return extension_of(format == HydroFormat::esri_ascii ? GridFormat::esri_ascii : GridFormat::idf);
}

// The first of the four places a result grid may lie in; empty when none exists.
std::string find_result_grid(Frame& frame, const std::string& dir, std::string_view var, const std::string& date,
                             std::string_view suffix, std::string_view ext) {
    const std::string v(var);
    // For date "45000", suffix "_L1" and extension ".idf", the tail is "_45000_L1.idf".
    const std::string tail = "_" + date + std::string(suffix) + std::string(ext);
    const std::string tries[] = {
        dir + "\\" + v + tail,
        dir + "\\" + v + "\\" + v + tail,
        dir + "\\qnd_" + v + "\\qnd_" + v + tail,
        dir + "\\bdg" + v + "\\bdg" + v + tail,
    };
    // The candidates are tried in the order listed, so a grid directly in the directory wins over
    // the same grid in a subdirectory.
    for (const std::string& name : tries) {
        if (file_exists(frame, name, false)) return name;
    }
    return {};
}

// Multiplies every cell that holds data by the factor from `from` to `to`;
// nodata stays nodata.
void convert_cells(Frame& frame, HydroLinkState& link, std::vector<double>& values, const std::string& from,
                   const std::string& to, double days, double nodata) {
    // If the factors for unit areas 1 and 2 agree, the conversion does not depend on area and f1
    // serves every cell. Otherwise each cell gets its own factor from its svat's unit area (cell c
    // is svat c+1).
    const double f1 = unit_conversion_factor(frame, from, to, days, 1.0);
    const double f2 = unit_conversion_factor(frame, from, to, days, 2.0);
    for (std::size_t c = 0; c < values.size(); ++c) {
        if (values[c] == nodata) continue;
        const double f = f1 == f2 ? f1
                                  : unit_conversion_factor(frame, from, to, days,
                                                           link.get_unit_area(kSvatDomain, static_cast<int>(c) + 1));
        values[c] *= f;
    }
}

}  // namespace

const std::string& get_model_layer_directory(Frame& frame, HydroLinkState& link) {
    ResultGridReaderState& r = link.grid_reader;
    // The control item is read on the first call only; later calls return the stored string.
    if (!r.directory_read) {
        r.directory = strip_trailing_separator(optional_control_item(frame, "DirLayersVESTRO").value_or("."));
        r.directory_read = true;
    }
    return r.directory;
}

void read_result_layers_from_grid_files(Frame& frame, GridState& grids, HydroLinkState& link, int domain) {
    const std::string& directory = get_model_layer_directory(frame, link);
    // Other domains stop here, but only after the directory has been read and stored.
    if (domain != kSvatDomain) return;

    TimeTable& table = link.time_table(kSvatDomain);
    const int i = table.current_step;
    const double days = step_length_days(table, i);
    // The step ends at the next step's time when the table holds step i+1; for the last step it
    // ends at its start plus its length in days.
    const double end = i + 1 <= static_cast<int>(table.steps.size())
                           ? table.step(i + 1).date_time
                           : add_time_interval(table.step(i).date_time, days);
    // The stamp is the step's last day: an end of 45001.5 gives 45000.5, truncated to "45000".
    const std::string date = std::to_string(static_cast<long long>(std::trunc(add_time_interval(end, -1.0))));

    GridDefinition& set = link.svat_layers;
    const OutputVariableCatalogue& catalogue = link.catalogue(kSvatDomain);
    const KeyDescription& key = link.key_description(kSvatDomain);
    // As the driver read them; the results' is ascii or idf here.
    const HydroFormats& formats = link.formats;
    const bool salt_grids = formats.salt == HydroFormat::esri_ascii || formats.salt == HydroFormat::idf;
    // The salt table's last block holds until its next one, however many
    // steps lie between: only salt read from grids is emptied with each step.
    const auto read_here = [&](int k) { return (k != kSlotSalt || salt_grids) && catalogue.is_selected(k); };
    for (int k = 1; k <= kSvatPerAreaSlots; ++k) {
        // Zeroing gives the sums below a start of 0, so a summed slot never keeps values from the
        // previous step.
        if (read_here(k)) zero_layer_values(layer_in_slot(set, k));
    }
    // Marks source slots already read in this call, so a slot shared by several selected slots is
    // read and converted only once.
    std::array<bool, kSvatPerAreaSlots + 1> slot_read{};
    const double nodata = set.header.nodata;

    for (int k = 1; k <= kSvatPerAreaSlots; ++k) {
        if (!read_here(k)) continue;
        const OutputVariableLink& l = catalogue.link(k);
        for (int e = 0; e < l.count; ++e) {
            const int E = l.slots[static_cast<std::size_t>(e)];
            const int F = l.sources[static_cast<std::size_t>(e)];
            if (E < 1 || E > kSvatPerAreaSlots || slot_read[static_cast<std::size_t>(E)]) continue;
            const bool salt = E == kSlotSalt;
            const std::string name =
                find_result_grid(frame, directory, slot_name(kSvatDomain, E), date, salt ? "" : "_L1",
                                 grid_extension(salt ? formats.salt : formats.result));
            // The error names the selected slot k, not the source slot E whose file was missing.
            if (name.empty()) raise_error(frame, 1013, slot_name(kSvatDomain, k));
            Layer& layer = layer_in_slot(set, E);
            read_layer(frame, grids, layer,
                       ReadLayerArgs{.FileName = name, .NoDataError = !nodata_allowed(E), .SameGrid = true,
                                     .grid = &set, .Create = false});
            // A source index within the key's variables takes its unit from the key file, after
            // that unit is checked against the grid's. Any other index converts from the read unit
            // to itself.
            const bool from_key = F >= 1 && F <= key.nvar;
            if (from_key) check_key_unit(frame, key, F, layer.ReadUnit);
            const std::string from = from_key ? key.units[static_cast<std::size_t>(F - 1)] : layer.ReadUnit;
            convert_cells(frame, link, layer.Values, from, layer.ReadUnit, days, nodata);
            slot_read[static_cast<std::size_t>(E)] = true;
        }
        // A slot fed by several sources becomes their sum. Each source is first converted from its
        // own unit into slot k's unit.
        if (l.count > 1) {
            std::vector<double>& target = layer_in_slot(set, k).Values;
            for (int e = 0; e < l.count; ++e) {
                const Layer& source = layer_in_slot(set, l.slots[static_cast<std::size_t>(e)]);
                std::vector<double> part = source.Values;
                convert_cells(frame, link, part, source.ReadUnit, layer_in_slot(set, k).ReadUnit, days, nodata);
                for (std::size_t c = 0; c < target.size(); ++c) {
                    // A missing source leaves the sum missing.
                    if (target[c] == nodata || part[c] == nodata) {
                        target[c] = nodata;
                    } else {
                        target[c] += part[c];
                    }
                }
            }
        }
    }
    // The step moves on only after every selected slot has been read.
    advance_result_time_step(frame, link, kSvatDomain);
}

}  // namespace kelvaro
