/*
 * Reads one time step of surface-water results and turns it into per-area balance values. The link
 * file gives one flow per link, which is summed over each area's inflow and outflow boundary links
 * by link type. The units file gives, for each unit with an area, the key variables the selected
 * slots draw from; these are converted by per-slot factors and then either summed or averaged over
 * the area's outlets. Two total slots are then built as sums of three slots each. The files open
 * on the first call, and the area tables (unit_areas, inflow_links, outflow_links, outlet_counts)
 * must be built before it.
 */
#include "hydro_link/surface_water_balances.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/little_endian.hpp"
#include "frame/run_status.hpp"
#include "frame/text_input.hpp"
#include "frame/unit_conversion.hpp"
#include "grids/layer.hpp"
#include "hydro_link/bda_results.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"
#include "hydro_link/output_catalogue.hpp"

namespace kelvaro {

namespace {

// Slots whose values come from the link file, and the two sums of them.
constexpr int kSlotVusreg = 1;
// Slots 2 to 6 take link flows; slot 1 draws on the units file's sources, as the slots without a
// case do.
constexpr int kSlotVus = 2;
constexpr int kSlotVds = 3;
constexpr int kSlotVdsreg = 4;
constexpr int kSlotVsurv = 5;
constexpr int kSlotVexrv = 6;

// `count` records from `record` on into the reader's buffer.
const unsigned char* read_records(Frame& frame, int file, const std::string& path, std::int64_t record,
                                  std::size_t count, std::vector<unsigned char>& buffer) {
    // Records are 4 bytes each, and record numbers are 1-based: record 11 with count 3 seeks to
    // byte 40 and reads 12 bytes.
    const std::size_t bytes = count * 4;
    // The buffer only grows; the returned pointer stays valid only until a later call resizes it.
    if (buffer.size() < bytes) buffer.resize(bytes);
    std::FILE* f = frame.files.stream(file);
    errno = 0;
    if (f == nullptr || fseeko(f, static_cast<off_t>((record - 1) * 4), SEEK_SET) != 0 ||
        std::fread(buffer.data(), 1, bytes, f) != bytes) {
        // A short read at end of file reports kEndOfFileStatus; other failures report errno,
        // falling back to the end-of-file status when errno was left at 0.
        const int status = f != nullptr && std::feof(f) ? kEndOfFileStatus : (errno != 0 ? errno : kEndOfFileStatus);
        stop_read_error(frame, path, status);
    }
    return buffer.data();
}

void show_reading(Frame& frame, const std::string& path) {
    show_subprocess_on(frame, "reading", file_name_part(path));
}

void open_files(Frame& frame, HydroLinkState& link, SurfaceWaterReader& reader) {
    const KeyDescription& key = link.key_description(kSurfaceWaterDomain);
    reader.units_path = bda_path(key.data_file);
    reader.links_path = bda_path(link.link_key_description.data_file);
    // Read only: a missing file is reported, never created.
    reader.units_file = open_file(frame, reader.units_path, "OLD", "UNFORMATTED", "DIRECT");
    reader.links_file = open_file(frame, reader.links_path, "OLD", "UNFORMATTED", "DIRECT");
    const OutputVariableCatalogue& catalogue = link.catalogue(kSurfaceWaterDomain);
    std::vector<int> positions;
    for (int k = 1; k <= kSwPerAreaSlots; ++k) {
        if (!catalogue.is_selected(k)) continue;
        for (int p : catalogue.link(k).sources) {
            // Positions outside 1..nvar are dropped, so only variables the units file holds are
            // extracted.
            if (p >= 1 && p <= key.nvar) positions.push_back(p);
        }
    }
    std::sort(positions.begin(), positions.end());
    // Sorting and deduplicating means each needed variable is extracted once per unit, even when
    // several slots use it.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    reader.needed_positions = std::move(positions);
    reader.step_values.assign(static_cast<std::size_t>(std::max(0, key.nvar)), 0.0);
    link.surface_water.link_values.assign(link.link_key_description.links.size(), 0.0);
}

}  // namespace

void read_surface_water_step(Frame& frame, HydroLinkState& link) {
    SurfaceWaterState& sw = link.surface_water;
    SurfaceWaterReader& reader = sw.reader;
    // units_file 0 marks the files as not yet opened, so the opening and the list of positions
    // happen on the first call only.
    if (reader.units_file == 0) open_files(frame, link, reader);

    const KeyDescription& key = link.key_description(kSurfaceWaterDomain);
    const LinkKeyDescription& link_key = link.link_key_description;
    TimeTable& table = link.time_table(kSurfaceWaterDomain);
    const int step = table.current_step;
    const double days = step_length_days(table, step);
    const std::vector<SurfaceWaterLink>& links = link_key.links;

    // The flow of every link in this step.
    show_reading(frame, reader.links_path);
    // Cleared each step, so flows stay zero when no links are read.
    std::fill(sw.link_values.begin(), sw.link_values.end(), 0.0);
    const std::int64_t nlinks = static_cast<std::int64_t>(links.size());
    const std::int64_t link_nvar = link_key.nvar;
    if (nlinks > 0 && link_nvar > 0) {
        const unsigned char* records =
            read_records(frame, reader.links_file, reader.links_path, bda_record_number(link_nvar, nlinks, step, 1, 1),
                         static_cast<std::size_t>(link_nvar * nlinks), reader.buffer);
        for (std::int64_t i = 0; i < nlinks; ++i) {
            // Only each link's first variable is used: with link_nvar 2, link i = 3 starts at
            // record offset 6, which is byte 24.
            const double v = get_f32(records + static_cast<std::size_t>(i * link_nvar) * 4);
            if (!std::isfinite(v)) {
                stop_non_finite_record(frame, reader.links_path, link_key.names.empty() ? "" : link_key.names.front(),
                                       links[static_cast<std::size_t>(i)].number, table, step);
            }
            sw.link_values[static_cast<std::size_t>(i)] = v;
        }
    }

    show_reading(frame, reader.units_path);
    std::fill(reader.step_values.begin(), reader.step_values.end(), 0.0);
    GridDefinition& set = link.sw_layers;
    const OutputVariableCatalogue& catalogue = link.catalogue(kSurfaceWaterDomain);
    // The factors of this step: from the units file's and the link file's
    // units into each slot's read unit.
    std::array<double, kSwPerAreaSlots + 1> link_factor{};
    std::array<std::vector<double>, kSwPerAreaSlots + 1> source_factors;
    std::array<bool, kSwPerAreaSlots + 1> selected{};
    const std::string link_unit = link_key.units.empty() ? std::string() : link_key.units.front();
    for (int k = 1; k <= kSwPerAreaSlots; ++k) {
        // A slot beyond the layer set is treated as unselected for the whole step.
        if (!catalogue.is_selected(k) || static_cast<std::size_t>(k) > set.layers.size()) continue;
        selected[static_cast<std::size_t>(k)] = true;
        Layer& layer = layer_in_slot(set, k);
        // Selected layers restart from zero each step, because the unit loop only adds to them.
        zero_layer_values(layer);
        if (k >= kSlotVus && k <= kSlotVexrv) {
            if (!link_key.units.empty()) check_key_unit(frame, link_key, 1, layer.ReadUnit);
            // All link slots convert from the link file's first unit, with a factor that depends
            // on the step length in days.
            link_factor[static_cast<std::size_t>(k)] = unit_conversion_factor(frame, link_unit, layer.ReadUnit, days);
        }
        for (int p : catalogue.link(k).sources) {
            if (p >= 1 && p <= key.nvar) check_key_unit(frame, key, p, layer.ReadUnit);
            const double f = p >= 1 && p <= key.nvar ? unit_conversion_factor(frame, key.units[static_cast<std::size_t>(p - 1)],
                                                                               layer.ReadUnit, days)
                                                     : 0.0;
            source_factors[static_cast<std::size_t>(k)].push_back(f);
        }
    }

    const std::int64_t nvar = key.nvar;
    const std::int64_t nid = key.nid;
    for (std::size_t w = 0; w < key.ids.size(); ++w) {
        const int area = sw.unit_areas.entry(key.ids[w]).id;
        // Units without an area add nothing, and their records are not read.
        if (area == kNoArea || nvar <= 0) continue;
        const std::size_t at = static_cast<std::size_t>(area - 1);
        const unsigned char* records =
            read_records(frame, reader.units_file, reader.units_path,
                         bda_record_number(nvar, nid, step, static_cast<std::int64_t>(w) + 1, 1),
                         static_cast<std::size_t>(nvar), reader.buffer);
        // step_values is not cleared between units; only needed positions are read below, and each
        // one is overwritten for every unit.
        for (int p : reader.needed_positions) {
            const double v = get_f32(records + static_cast<std::size_t>(p - 1) * 4);
            if (!std::isfinite(v)) {
                stop_non_finite_record(frame, reader.units_path, key.names[static_cast<std::size_t>(p - 1)], key.ids[w],
                                       table, step);
            }
            reader.step_values[static_cast<std::size_t>(p - 1)] = v;
        }
        const IdList& in = sw.inflow_links.entry(key.ids[w]);
        const IdList& out = sw.outflow_links.entry(key.ids[w]);
        for (int k = 1; k <= kSwPerAreaSlots; ++k) {
            // The two total slots are filled after the loop, from the other slots.
            if (!selected[static_cast<std::size_t>(k)] || k == kSwSlotVusCalc || k == kSwSlotVdsCalc) continue;
            std::vector<double>& values = set.layers[static_cast<std::size_t>(k - 1)].Values;
            // An area beyond the layer's length is skipped for that slot.
            if (at >= values.size()) continue;
            const double f = link_factor[static_cast<std::size_t>(k)];
            // Sums the converted flows of the entry's boundary links that pass the type filter;
            // positions are 1-based indexes into link_values.
            auto flows = [&](const IdList& entry, auto wanted) {
                double sum = 0;
                for (int position : entry.members) {
                    const SurfaceWaterLink& l = links[static_cast<std::size_t>(position - 1)];
                    if (wanted(l)) sum += f * sw.link_values[static_cast<std::size_t>(position - 1)];
                }
                return sum;
            };
            switch (k) {
                // Inflow through type-1 links is subtracted, while the other link slots add.
                // Type-1 outflow is split by whether the link ends in a unit (to_unit nonzero) or
                // not.
                case kSlotVus: values[at] -= flows(in, [](const SurfaceWaterLink& l) { return l.link_type == 1; }); break;
                case kSlotVsurv: values[at] += flows(in, [](const SurfaceWaterLink& l) { return l.link_type == 2; }); break;
                case kSlotVds:
                    values[at] += flows(out, [](const SurfaceWaterLink& l) { return l.link_type == 1 && l.to_unit != 0; });
                    break;
                case kSlotVdsreg:
                    values[at] += flows(out, [](const SurfaceWaterLink& l) { return l.link_type == 1 && l.to_unit == 0; });
                    break;
                case kSlotVexrv: values[at] += flows(out, [](const SurfaceWaterLink& l) { return l.link_type == 3; }); break;
                default: {
                    double sum = 0;
                    const std::vector<int>& sources = catalogue.link(k).sources;
                    const std::vector<double>& factors = source_factors[static_cast<std::size_t>(k)];
                    for (std::size_t i = 0; i < sources.size() && i < factors.size(); ++i) {
                        const int p = sources[i];
                        if (p >= 1 && p <= key.nvar) sum += factors[i] * reader.step_values[static_cast<std::size_t>(p - 1)];
                    }
                    // Summed slots add every unit's value. Other slots take only units with
                    // outflow and divide by the area's outlet count, so two outlets with 4 and 6
                    // give 5.
                    if (aggregation_kind(kSurfaceWaterDomain, k) == kSummed) {
                        values[at] += sum;
                    } else if (out.count() > 0) {
                        // This unit has outflow links, so the area tables counted it as one of its
                        // area's outlets, and the divisor is at least 1.
                        values[at] += sum / sw.outlet_counts[at];
                    }
                }
            }
        }
    }

    // The two totals of an area, once all its units are in.
    const int areas = static_cast<int>(sw.outlet_counts.size());
    // Adds, per area, the values of three part slots onto a total slot, which was zeroed above if
    // it is selected.
    auto total = [&](int slot, std::array<int, 3> parts) {
        if (!selected[static_cast<std::size_t>(slot)]) return;
        std::vector<double>& values = set.layers[static_cast<std::size_t>(slot - 1)].Values;
        for (int n = 1; n <= areas && static_cast<std::size_t>(n) <= values.size(); ++n) {
            for (int part : parts) {
                const std::vector<double>& v = set.layers[static_cast<std::size_t>(part - 1)].Values;
                if (static_cast<std::size_t>(n) <= v.size()) values[static_cast<std::size_t>(n - 1)] += v[static_cast<std::size_t>(n - 1)];
            }
        }
    };
    // Inflow total is vusreg + vus + vsurv; the outflow total on the next line is vds + vdsreg +
    // vexrv.
    total(kSwSlotVusCalc, {kSlotVusreg, kSlotVus, kSlotVsurv});
    total(kSwSlotVdsCalc, {kSlotVds, kSlotVdsreg, kSlotVexrv});

    // The domain moves to its next step only after every slot is filled.
    advance_result_time_step(frame, link, kSurfaceWaterDomain);
    show_subprocess(frame, "done");
}

}  // namespace kelvaro
