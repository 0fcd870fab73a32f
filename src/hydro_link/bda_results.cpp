#include "hydro_link/bda_results.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>

#include "frame/calendar.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/unit_conversion.hpp"
#include "grids/layer.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/surface_water_balances.hpp"

namespace kelvaro {

namespace {

constexpr int kEndOfFileStatus = -1;
// Records are read in spans of whole units of about this many bytes.
constexpr std::size_t kBlockBytes = std::size_t{1} << 22;

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::uint32_t word_at(const unsigned char* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

double real_at(const unsigned char* b) {
    const std::uint32_t bits = word_at(b);
    float v = 0;
    std::memcpy(&v, &bits, 4);
    return static_cast<double>(v);
}

double int_at(const unsigned char* b) { return static_cast<double>(static_cast<std::int32_t>(word_at(b))); }

// The slots a domain's reader fills: svat 1-73 (salt comes from elsewhere), vg 1-17.
int last_read_slot(int domain) { return domain == kSvatDomain ? kSlotETpotCalc : kVgPerAreaSlots; }

void open_result_file(Frame& frame, HydroLinkState& link, int domain, BdaReaderState& reader) {
    reader.path = std::string(trim_right(link.key_description(domain).data_file));
    if (!ends_with(reader.path, ".bda")) reader.path += ".bda";
    // Read only: a missing file is reported, never created.
    reader.unit = open_file(frame, reader.path, "OLD", "UNFORMATTED", "DIRECT");
    build_needed_bda_variable_list(link, domain);
    reader.first_read = false;
}

// Which units of the key file lie in a selected cell and which sources each
// selected slot adds; made once, the factors again when the step length changes.
void make_plan(const HydroLinkState& link, int domain, BdaReaderState& reader) {
    const KeyDescription& key = link.key_description(domain);
    const UnitCellMap& cells = link.unit_cell_maps[static_cast<std::size_t>(domain - 1)];
    const GridDefinition& set = link.layers(domain);
    const OutputVariableCatalogue& catalogue = link.catalogue(domain);
    for (std::size_t w = 0; w < key.ids.size(); ++w) {
        const int c = cells.cell_of(key.ids[w]);
        if (c < 1 || c > set.ncell) continue;
        reader.unit_positions.push_back(static_cast<std::int64_t>(w));
        reader.unit_cells.push_back(c - 1);
        reader.unit_areas.push_back(link.svat_attributes.area(key.ids[w]));
    }
    for (int k = 1; k <= last_read_slot(domain); ++k) {
        if (!catalogue.is_selected(k)) continue;
        BdaSlotPlan plan;
        plan.slot = k;
        if (domain == kVgDomain) {
            const std::string& unit = layer_in_slot(set, k).ReadUnit;
            plan.averaged = unit != "kg" && unit != "m2";
        } else {
            plan.averaged = aggregation_kind(domain, k) != kSummed;
        }
        const OutputVariableLink& l = catalogue.link(k);
        for (int i = 0; i < l.count; ++i) {
            const int p = l.sources[static_cast<std::size_t>(i)];
            if (p < 1 || p > key.nvar) continue;
            plan.sources.push_back(BdaSource{p, 1.0, false});
        }
        reader.slots.push_back(std::move(plan));
    }
    reader.planned = true;
}

void make_factors(Frame& frame, const HydroLinkState& link, int domain, BdaReaderState& reader, double days) {
    const KeyDescription& key = link.key_description(domain);
    const GridDefinition& set = link.layers(domain);
    const std::size_t units = reader.unit_positions.size();
    reader.factor_days = days;
    reader.factor_table.clear();
    if (units == 0) return;
    std::optional<double> n_days;
    if (domain != kVgDomain) n_days = days;
    int columns = 0;
    for (BdaSlotPlan& plan : reader.slots) {
        const std::string& to = layer_in_slot(set, plan.slot).ReadUnit;
        for (BdaSource& source : plan.sources) {
            const std::string& from = key.units[static_cast<std::size_t>(source.position - 1)];
            // Most pairs of units convert without the svat's area: one factor
            // serves every unit; the others get a factor per unit.
            const double f1 = unit_conversion_factor(frame, from, to, n_days, 1.0);
            const double f2 = unit_conversion_factor(frame, from, to, n_days, 2.0);
            source.factor = f1;
            source.column = -1;
            if (f1 == f2) continue;
            source.column = columns++;
            reader.factor_table.resize(static_cast<std::size_t>(columns) * units);
            double* column = reader.factor_table.data() + static_cast<std::size_t>(source.column) * units;
            for (std::size_t u = 0; u < units; ++u) {
                column[u] = unit_conversion_factor(frame, from, to, n_days, reader.unit_areas[u]);
            }
        }
    }
}

[[noreturn]] void stop_reading(Frame& frame, const BdaReaderState& reader, std::FILE* f) {
    const int status = f != nullptr && std::feof(f) ? kEndOfFileStatus : (errno != 0 ? errno : kEndOfFileStatus);
    stop_read_error(frame, reader.path, status);
}

}  // namespace

double step_length_days(const TimeTable& table, int step) {
    const int n = static_cast<int>(table.steps.size());
    if (step >= 1 && step < n) return table.step(step + 1).day_number - table.step(step).day_number;
    if (step == n && n >= 2) return table.step(n).day_number - table.step(n - 1).day_number;
    return 1.0;
}

void build_needed_bda_variable_list(HydroLinkState& link, int domain) {
    const DomainSlots* slots_of_domain = domain_slots(domain);
    if (slots_of_domain == nullptr) return;
    BdaReaderState& reader = link.bda_readers[static_cast<std::size_t>(domain - 1)];
    const OutputVariableCatalogue& catalogue = link.catalogue(domain);
    const int last = domain == kSvatDomain ? kSlotETpotCalc : slots_of_domain->per_area_slots;
    std::vector<int> positions;
    for (int k = 1; k <= last; ++k) {
        if (!catalogue.is_selected(k)) continue;
        for (int p : catalogue.link(k).sources) {
            if (p >= 1) positions.push_back(p);
        }
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    reader.needed_positions = std::move(positions);
    reader.built = true;
}

void advance_result_time_step(Frame& frame, HydroLinkState& link, int domain) {
    TimeTable& table = link.time_table(domain);
    ++table.current_step;
    if (domain != kSvatDomain || frame.state.run_mode != 2) return;
    // Only the steps on the 14th and the 28th count; the table's end ends the search.
    while (table.current_step <= table.count) {
        const double day = table.step(table.current_step).day;
        if (day == 14 || day == 28) break;
        ++table.current_step;
    }
}

void read_bda_results_for_timestep(Frame& frame, HydroLinkState& link, int domain) {
    if (domain == kSurfaceWaterDomain) {
        read_surface_water_step(frame, link);
        return;
    }
    if (domain != kSvatDomain && domain != kVgDomain) return;
    BdaReaderState& reader = link.bda_readers[static_cast<std::size_t>(domain - 1)];
    if (reader.first_read) open_result_file(frame, link, domain, reader);
    frame.console.show_console_line(" Subprocess         : reading \"" + file_name_part(reader.path) + "\"", 23);
    if (!reader.planned) make_plan(link, domain, reader);

    const KeyDescription& key = link.key_description(domain);
    TimeTable& table = link.time_table(domain);
    const int step = table.current_step;
    const double days = step_length_days(table, step);
    if (days != reader.factor_days) make_factors(frame, link, domain, reader, days);

    GridDefinition& set = link.layers(domain);
    const OutputVariableCatalogue& catalogue = link.catalogue(domain);
    const int zero_last = domain == kSvatDomain ? kSlotSalt : kVgPerAreaSlots;
    for (int k = 1; k <= zero_last; ++k) {
        if (catalogue.is_selected(k)) zero_layer_values(layer_in_slot(set, k));
    }

    const std::int64_t nvar = key.nvar;
    const std::int64_t nid = key.nid;
    const std::size_t units = reader.unit_positions.size();
    const std::size_t unit_bytes = static_cast<std::size_t>(nvar) * 4;
    const double* cell_area = layer_in_slot(set, domain_slots(domain)->area_slot).Values.data();
    const int integer_position = domain == kVgDomain ? key.find_name("dayvg") : 0;
    std::FILE* f = frame.files.stream(reader.unit);
    const std::size_t span_units = std::max<std::size_t>(1, kBlockBytes / std::max<std::size_t>(1, unit_bytes));
    const double* factor_table = reader.factor_table.data();
    // Where each slot's values lie, fixed for the whole read.
    double* slot_values[kSvatSlotCount + 1] = {};
    for (const BdaSlotPlan& plan : reader.slots) slot_values[plan.slot] = layer_in_slot(set, plan.slot).Values.data();

    for (std::size_t i = 0; i < units && nvar > 0;) {
        // The units of one span: from the i-th planned unit to the last one
        // within span_units places of it; one read for all of them.
        const std::int64_t first = reader.unit_positions[i];
        std::size_t j = i + 1;
        while (j < units && reader.unit_positions[j] - first < static_cast<std::int64_t>(span_units)) ++j;
        const std::int64_t last = reader.unit_positions[j - 1];
        const std::size_t bytes = static_cast<std::size_t>(last - first + 1) * unit_bytes;
        if (reader.buffer.size() < bytes) reader.buffer.resize(bytes);
        const std::int64_t record = bda_record_number(nvar, nid, step, first + 1, 1);
        errno = 0;
        if (f == nullptr || fseeko(f, static_cast<off_t>((record - 1) * 4), SEEK_SET) != 0 ||
            std::fread(reader.buffer.data(), 1, bytes, f) != bytes) {
            stop_reading(frame, reader, f);
        }
        for (std::size_t u = i; u < j; ++u) {
            const unsigned char* block =
                reader.buffer.data() + static_cast<std::size_t>(reader.unit_positions[u] - first) * unit_bytes;
            const std::size_t c = static_cast<std::size_t>(reader.unit_cells[u]);
            const double area = reader.unit_areas[u];
            for (const BdaSlotPlan& plan : reader.slots) {
                double sum = 0.0;
                for (const BdaSource& s : plan.sources) {
                    const double factor = s.column < 0 ? s.factor : factor_table[static_cast<std::size_t>(s.column) * units + u];
                    const unsigned char* b = block + static_cast<std::size_t>(s.position - 1) * 4;
                    sum = sum + factor * (s.position == integer_position ? int_at(b) : real_at(b));
                }
                double& value = slot_values[plan.slot][c];
                if (plan.averaged) {
                    value += sum * area / cell_area[c];
                } else {
                    value += sum;
                }
            }
        }
        i = j;
    }
    advance_result_time_step(frame, link, domain);
    frame.console.show_console_line(" Subprocess         : done", 23);
}

}  // namespace kelvaro
