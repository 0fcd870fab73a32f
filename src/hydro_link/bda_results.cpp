#include "hydro_link/bda_results.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "frame/calendar.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/little_endian.hpp"
#include "frame/memory_pages.hpp"
#include "frame/run_status.hpp"
#include "frame/text_input.hpp"
#include "frame/unit_conversion.hpp"
#include "grids/layer.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"
#include "hydro_link/surface_water_balances.hpp"
#include "frame/table_reading.hpp"

namespace kelvaro {

namespace {

// Records are read in spans of whole units of about this many bytes.
constexpr std::size_t kSpanBytes = SharingPolicy::bda_span_bytes;

// A record widened to a double: an integer one or (the most) a real one.
double record_value(const unsigned char* b, bool integer) {
    return integer ? static_cast<double>(get_i32(b)) : static_cast<double>(get_f32(b));
}

// The slots a domain's reader fills: svat 1-73 (salt comes from elsewhere), vg 1-17.
int last_read_slot(int domain) { return domain == kSvatDomain ? kSlotETpotCalc : kVgPerAreaSlots; }

void open_result_file(Frame& frame, HydroLinkState& link, int domain, BdaReaderState& reader) {
    reader.path = bda_path(link.key_description(domain).data_file);
    // Read only: a missing file is reported, never created.
    reader.unit = open_file(frame, reader.path, "OLD", "UNFORMATTED", "DIRECT");
    reader.first_read = false;
}

// The runs of the span's units (units in a row in key order and in the file
// that lie in one cell) grouped by how they are added: those that start their
// cell (headed by the cell's first unit in key order, starts_cell[u] not 0)
// by their length, then the others in key order.
// The runs go to the end of `runs`, the span's run bounds counted in it;
// `groups` is room to sort them in.
void add_runs_of_span(const BdaReaderState& reader, const std::vector<unsigned char>& starts_cell,
                      std::size_t unit_bytes, BdaSpan& span, std::vector<BdaRun> (&groups)[kRunGroups],
                      std::vector<BdaRun>& runs) {
    const std::vector<std::int64_t>& at = reader.unit_positions;
    for (std::vector<BdaRun>& group : groups) group.clear();
    for (std::size_t u = span.begin; u < span.end;) {
        std::size_t v = u + 1;
        while (v < span.end && reader.unit_cells[v] == reader.unit_cells[u] && at[v] == at[v - 1] + 1) ++v;
        const BdaRun run{static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v - u),
                         static_cast<std::uint32_t>(static_cast<std::size_t>(at[u] - at[span.begin]) * unit_bytes)};
        std::size_t group = kRunGroups - 1;
        if (starts_cell[u] != 0) group = std::min(v - u, kRunGroups - 1) - 1;
        groups[group].push_back(run);
        u = v;
    }
    for (std::size_t g = 0; g < kRunGroups; ++g) {
        span.run_bounds[g] = runs.size();
        runs.insert(runs.end(), groups[g].begin(), groups[g].end());
    }
    span.run_bounds[kRunGroups] = runs.size();
}

// Splits the planned units into parts near equal in size, each split where no
// cell has units on both sides; then each part into spans of one read.
void make_parts(BdaReaderState& reader, const std::vector<unsigned char>& starts_cell, int ncell,
                std::size_t unit_bytes, WorkerTeam& team, const WorkSharing& sharing) {
    reader.spans.clear();
    reader.parts.clear();
    reader.runs.clear();
    reader.threads = 1;
    const std::size_t units = reader.unit_positions.size();
    if (units == 0 || unit_bytes == 0) return;
    const std::size_t threads = sharing.threads(units, team);
    const std::size_t wanted = sharing.parts(threads);
    std::vector<std::size_t> bounds{0};
    if (wanted > 1) {
        // A split may fall where no cell has units on both sides. Key files
        // list a cell's units together as a rule: then that is wherever a
        // unit starts its cell, and no unit's cell needs looking up.
        bool together = true;
        for (std::size_t u = 1; u < units && together; ++u) {
            together = starts_cell[u] != 0 || reader.unit_cells[u] == reader.unit_cells[u - 1];
        }
        std::vector<std::size_t> last_unit(together ? 0 : static_cast<std::size_t>(ncell), 0);
        for (std::size_t u = 0; u < units && !together; ++u) {
            last_unit[static_cast<std::size_t>(reader.unit_cells[u])] = u;
        }
        std::size_t reach = 0;
        std::size_t k = 1;
        for (std::size_t u = 0; u + 1 < units && k < wanted; ++u) {
            const std::size_t split = u + 1;
            if (together) {
                if (starts_cell[split] == 0) continue;
            } else {
                reach = std::max(reach, last_unit[static_cast<std::size_t>(reader.unit_cells[u])]);
                if (reach >= split) continue;
            }
            if (split < k * units / wanted) continue;
            bounds.push_back(split);
            while (k < wanted && k * units / wanted <= split) ++k;
        }
    }
    bounds.push_back(units);

    // Each part's spans and their runs are made on the team, then joined in
    // part order; each part's buffer holds its longest span.
    const std::size_t span_units = std::max<std::size_t>(1, kSpanBytes / unit_bytes);
    struct PartPlan {
        std::vector<BdaSpan> spans;
        std::vector<BdaRun> runs;  // the spans' run bounds count in these
        std::size_t most_bytes = 0;
    };
    // Their room is taken here: a part's units make at most that many runs,
    // and its spans hold span_units units at least, all but its last.
    std::vector<PartPlan> plans(bounds.size() - 1);
    for (std::size_t b = 0; b < plans.size(); ++b) {
        const std::size_t part_units = bounds[b + 1] - bounds[b];
        plans[b].runs.reserve(part_units);
        plans[b].spans.reserve(part_units / span_units + 1);
    }
    for_each_part(&team, threads, static_cast<int>(plans.size()), [&](int b) {
        PartPlan& plan = plans[static_cast<std::size_t>(b)];
        std::vector<BdaRun> groups[kRunGroups];
        const std::size_t end = bounds[static_cast<std::size_t>(b) + 1];
        for (std::size_t i = bounds[static_cast<std::size_t>(b)]; i < end;) {
            const std::int64_t first = reader.unit_positions[i];
            std::size_t j = i + 1;
            while (j < end && reader.unit_positions[j] - first < static_cast<std::int64_t>(span_units)) ++j;
            const std::int64_t last = reader.unit_positions[j - 1];
            BdaSpan span{i, j, first * static_cast<std::int64_t>(unit_bytes),
                         static_cast<std::size_t>(last - first + 1) * unit_bytes, {}};
            add_runs_of_span(reader, starts_cell, unit_bytes, span, groups, plan.runs);
            plan.most_bytes = std::max(plan.most_bytes, span.bytes);
            plan.spans.push_back(span);
            i = j;
        }
    });
    std::size_t runs = 0;
    for (const PartPlan& plan : plans) runs += plan.runs.size();
    make_rooms_on_team_pages(team, threads, runs, reader.runs);
    for (PartPlan& plan : plans) {
        const std::size_t first_span = reader.spans.size();
        const std::size_t base = reader.runs.size();
        for (BdaSpan& span : plan.spans) {
            for (std::size_t& bound : span.run_bounds) bound += base;
            reader.spans.push_back(span);
        }
        reader.runs.insert(reader.runs.end(), plan.runs.begin(), plan.runs.end());
        reader.parts.push_back(BdaPart{first_span, reader.spans.size(), {}});
    }
    reader.threads = std::min(threads, reader.parts.size());
    for_each_part(&team, reader.threads, static_cast<int>(reader.parts.size()), [&](int k) {
        reader.parts[static_cast<std::size_t>(k)].buffer.resize(plans[static_cast<std::size_t>(k)].most_bytes);
    });
}

// Which units of the key file lie in a selected cell and which sources each
// selected slot adds; made once, the factors again when the step length changes.
void make_plan(const HydroLinkState& link, int domain, BdaReaderState& reader, WorkerTeam& team,
               const WorkSharing& sharing) {
    const KeyDescription& key = link.key_description(domain);
    const UnitCellMap& cells = link.unit_cell_maps[static_cast<std::size_t>(domain - 1)];
    const GridDefinition& set = link.layers(domain);
    const OutputVariableCatalogue& catalogue = link.catalogue(domain);
    reader.unit_positions.clear();
    reader.unit_cells.clear();
    reader.unit_areas.clear();
    reader.empty_cells.clear();
    reader.slots.clear();
    reader.factor_days = -1.0;
    // Key files list their units in ascending order as a rule: both look-ups
    // then walk their lists instead of searching them.
    const std::vector<int>& svats = link.svat_attributes.svats();
    // Fresh room is first written on the team.
    const std::size_t threads = sharing.threads(key.ids.size(), team);
    make_rooms_on_team_pages(team, threads, key.ids.size(), reader.unit_positions, reader.unit_cells,
                             reader.unit_areas);
    std::size_t next_unit = 0;
    std::size_t next_svat = 0;
    for (std::size_t w = 0; w < key.ids.size(); ++w) {
        const int id = key.ids[w];
        const int c = cells.cell_of(id, next_unit);
        if (c < 1 || c > set.ncell) continue;
        const int a = index_after(svats, id, next_svat);
        reader.unit_positions.push_back(static_cast<std::int64_t>(w));
        reader.unit_cells.push_back(c - 1);
        reader.unit_areas.push_back(a < 0 ? 0.0 : link.svat_attributes.values()[static_cast<std::size_t>(a)].area);
    }
    std::vector<unsigned char> has_unit(static_cast<std::size_t>(std::max(set.ncell, 0)), 0);
    std::vector<unsigned char> starts_cell;
    starts_cell.reserve(reader.unit_cells.size());
    for (const std::int32_t c : reader.unit_cells) {
        unsigned char& seen = has_unit[static_cast<std::size_t>(c)];
        starts_cell.push_back(seen == 0 ? 1 : 0);
        seen = 1;
    }
    for (std::size_t c = 0; c < has_unit.size(); ++c) {
        if (has_unit[c] == 0) reader.empty_cells.push_back(static_cast<std::int32_t>(c));
    }
    const int integer_position = domain == kVgDomain ? key.find_name("dayvg") : 0;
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
            plan.sources.push_back(BdaSource{p, 1.0, -1, p == integer_position});
        }
        reader.slots.push_back(std::move(plan));
    }
    make_parts(reader, starts_cell, set.ncell, static_cast<std::size_t>(std::max(key.nvar, 0)) * 4, team, sharing);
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
            check_key_unit(frame, key, source.position, to);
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

// A slot of one real source, or the sum of two, whose factors serve every
// unit: nearly every slot is of this kind. Such slots are added together, in
// one pass over a span's runs.
struct SharedSlot {
    std::size_t at = 0;  // bytes from a unit's first record to the source's
    double factor = 1.0;
    std::size_t second_at = 0;  // of the second source, if any
    double second_factor = 1.0;
    double* out = nullptr;
};

// Shared slots of one source, or of two, the averaged ones first.
struct SharedGroup {
    const SharedSlot* slots = nullptr;
    int count = 0;
    int averaged = 0;
};

// Shared slots added in one pass: each keeps its cell's sum in a register.
constexpr int kMostSharedSlots = 8;

// What the sums of one read need, fixed for the whole read.
struct ReadPlan {
    int fd = -1;
    std::int64_t step_offset = 0;  // bytes to the step's first record
    std::size_t unit_bytes = 0;
    std::size_t units = 0;
    const std::int64_t* positions = nullptr;
    const std::int32_t* cells = nullptr;
    const BdaRun* runs = nullptr;
    const double* areas = nullptr;
    const double* cell_area = nullptr;
    const double* factor_table = nullptr;
    const BdaReaderState* reader = nullptr;
    double* const* slot_values = nullptr;
    // The shared slots of one source and of two; the reader's other slots.
    SharedGroup shared[2];
    const BdaSlotPlan* const* others = nullptr;
    int other_count = 0;
};

// The units of one span, their records in `data`.
struct SpanRecords {
    const ReadPlan& plan;
    const unsigned char* data;
    std::int64_t first;
    std::size_t begin;
    std::size_t end;
    const BdaSpan& span;

    const unsigned char* record(std::size_t u, int position) const {
        return data + static_cast<std::size_t>(plan.positions[u] - first) * plan.unit_bytes +
               static_cast<std::size_t>(position - 1) * 4;
    }
};

// The source's record of unit u, whose records start at `records`.
template <bool Integer, bool PerUnit>
double converted(const unsigned char* records, const BdaSource& s, const double* factors, std::size_t u) {
    const unsigned char* b = records + static_cast<std::size_t>(s.position - 1) * 4;
    const double x = record_value(b, Integer);
    const double f = PerUnit ? factors[u] : s.factor;
    return f * x;
}

// values[From] + ... + values[From + Count - 1], added in halves: a short chain.
template <int From, int Count, int N>
double sum_of(const double (&values)[N]) {
    if constexpr (Count == 1) {
        return values[From];
    } else {
        return sum_of<From, Count / 2>(values) + sum_of<From + Count / 2, Count - Count / 2>(values);
    }
}

// A worked example of the one-pass sums: three units in two cells, two
// shared slots read together, H (a level, averaged over the cell's area) and
// P (a flux, summed), each unit's records H then P (unit_bytes 8), the
// factors 1.
//
//   key order   unit area  cell   H     P        cell  area (its units')
//   u0          100        0      2.0   5.0      0     400
//   u1          300        1      4.0   1.0      1     300
//   u2          300        0      6.0   3.0
//
// The runs: u0 starts cell 0 and u1 starts cell 1, each a run of 1 (group
// 0); u2 does not start cell 0, u0 does, so u2 is a run that adds (group
// 5). Had u2 come right after u0 in the key and the file, u0 and u2 would
// have made one run of 2 (group 1). The passes, group by group:
//
//   group 0, run u0 (offset 0):   H[0] = 0 + 2.0 * 100 / 400 = 0.5   P[0] = 5.0
//   group 0, run u1 (offset 8):   H[1] = 0 + 4.0 * 300 / 300 = 4.0   P[1] = 1.0
//   group 5, run u2 (offset 16):  H[0] = 0.5 + 6.0 * 300 / 400 = 5.0  P[0] = 5.0 + 3.0 = 8.0
//
// Every cell adds its units in key order, u0 before u2, as a unit-by-unit
// loop would, so the bits are the same; no cell with units is zeroed first;
// H and P of a run are added in one pass over its records, and each run
// leaves H + P - (H + P) = 0 in `spread` while both are finite.

// Adds term(j, u, records) of the runs [from, to) of the span to the cells of
// N slots at once, out[j] the values of slot j, the first `averaged` of them
// averaged over the cell's area: runs of `Length` units (any length when 0)
// that start their cell, or (Length -1) runs that add to what the cell's
// earlier units left. A run's sums stay in registers, so one cell's sums do
// not wait on a store and a load per unit, and the run, the cell and the
// areas are loaded once for all the slots; runs of one length take no branch
// on where a cell ends, however the lengths mix. Gives the bits of value -
// value over the runs' cells, or-ed, the value of a cell the sum of its
// slots' values: 0 while every value is finite (value - value is +0 for a
// finite value; a NaN or an infinity carries into the sum, and the sum of
// finite values that grows past a double only makes the caller look).
// `averaged` is an int, or a constant where the caller knows it.
template <int Length, int N, class Averaged, class Term>
std::uint64_t add_runs(const ReadPlan& p, const unsigned char* data, std::size_t from, std::size_t to,
                       double* const (&out)[N], Averaged averaged, const Term& term_of) {
    // A copy of its own, so that no store of a value makes the term's
    // factors load again.
    const Term term = term_of;
    const BdaRun* const runs = p.runs;
    const std::int32_t* const cells = p.cells;
    const double* const areas = p.areas;
    const double* const cell_area = p.cell_area;
    const std::size_t unit_bytes = p.unit_bytes;
    std::uint64_t spread = 0;
    for (std::size_t k = from; k < to; ++k) {
        const BdaRun run = runs[k];
        const std::size_t u = run.first;
        const std::size_t n = Length > 0 ? static_cast<std::size_t>(Length) : run.count;
        const std::size_t c = static_cast<std::size_t>(cells[u]);
        const unsigned char* records = data + run.offset;
        const double area = cell_area[c];
        double value[N];
        for (int j = 0; j < N; ++j) value[j] = Length >= 0 ? 0.0 : out[j][c];
        for (std::size_t i = 0; i < n; ++i, records += unit_bytes) {
            const double unit_area = areas[u + i];
            for (int j = 0; j < N; ++j) {
                if (j < averaged) {
                    value[j] += term(j, u + i, records) * unit_area / area;
                } else if (Length >= 0 && i == 0) {
                    // 0 + term is the term: no term is -0.
                    value[j] = term(j, u, records);
                } else {
                    value[j] += term(j, u + i, records);
                }
            }
        }
        for (int j = 0; j < N; ++j) out[j][c] = value[j];
        const double all = sum_of<0, N>(value);
        spread |= std::bit_cast<std::uint64_t>(all - all);
    }
    return spread;
}

// Adds term(j, u, records) of the units of the span to the cells of N slots,
// each cell's in key order; false when a cell's value is no finite number: a
// NaN or an infinity in a term carries into its sum.
template <int N, class Averaged, class Term>
bool add_to_cells(const SpanRecords& r, double* const (&out)[N], Averaged averaged, const Term& term) {
    const ReadPlan& p = r.plan;
    const std::size_t* b = r.span.run_bounds;
    static_assert(kRunGroups == 6);
    // The runs that add to a cell's earlier units come last, in key order.
    std::uint64_t spread = add_runs<1>(p, r.data, b[0], b[1], out, averaged, term);
    spread |= add_runs<2>(p, r.data, b[1], b[2], out, averaged, term);
    spread |= add_runs<3>(p, r.data, b[2], b[3], out, averaged, term);
    spread |= add_runs<4>(p, r.data, b[3], b[4], out, averaged, term);
    spread |= add_runs<0>(p, r.data, b[4], b[5], out, averaged, term);
    spread |= add_runs<-1>(p, r.data, b[5], b[6], out, averaged, term);
    return spread == 0;
}

// One slot, averaged or not, of term(u, records).
template <bool Averaged, class Term>
bool add_slot_of(const SpanRecords& r, double* out, const Term& term) {
    double* const outs[1] = {out};
    return add_to_cells(r, outs, std::integral_constant<int, Averaged ? 1 : 0>{},
                        [&](int, std::size_t u, const unsigned char* records) { return term(u, records); });
}

// The sums (add_shared_slots, add_single_source, add_sources) are kernels of
// their own, their loops inlined whole: else whether they inline into
// read_part swings with any edit to this file or the headers it includes, and
// with it the speed of a one-part read (by up to a fifth, measured).

// N shared slots, the first `averaged` of them averaged, of two sources
// each when Second.
template <int N, bool Second>
[[gnu::noinline, gnu::flatten]] bool add_shared_slots(const SpanRecords& r, const SharedSlot* slots, int averaged) {
    std::size_t at[N];
    double factor[N];
    std::size_t second_at[N];
    double second_factor[N];
    double* out[N];
    for (int j = 0; j < N; ++j) {
        at[j] = slots[j].at;
        factor[j] = slots[j].factor;
        second_at[j] = slots[j].second_at;
        second_factor[j] = slots[j].second_factor;
        out[j] = slots[j].out;
    }
    return add_to_cells(r, out, averaged, [=](int j, std::size_t, const unsigned char* records) {
        const double first = 0.0 + factor[j] * get_f32(records + at[j]);
        if constexpr (Second) return first + second_factor[j] * get_f32(records + second_at[j]);
        return first;
    });
}

// A group of shared slots, kMostSharedSlots at a time.
template <bool Second>
bool add_shared_group(const SpanRecords& r, const SharedGroup& group) {
    bool finite = true;
    for (int first = 0; first < group.count; first += kMostSharedSlots) {
        const int n = std::min(kMostSharedSlots, group.count - first);
        const int averaged = std::clamp(group.averaged - first, 0, n);
        const SharedSlot* slots = group.slots + first;
        static_assert(kMostSharedSlots == 8);
        switch (n) {
            case 1: finite &= add_shared_slots<1, Second>(r, slots, averaged); break;
            case 2: finite &= add_shared_slots<2, Second>(r, slots, averaged); break;
            case 3: finite &= add_shared_slots<3, Second>(r, slots, averaged); break;
            case 4: finite &= add_shared_slots<4, Second>(r, slots, averaged); break;
            case 5: finite &= add_shared_slots<5, Second>(r, slots, averaged); break;
            case 6: finite &= add_shared_slots<6, Second>(r, slots, averaged); break;
            case 7: finite &= add_shared_slots<7, Second>(r, slots, averaged); break;
            default: finite &= add_shared_slots<8, Second>(r, slots, averaged); break;
        }
    }
    return finite;
}

// A slot of one source, of a kind the shared pass does not take.
template <bool Integer, bool PerUnit, bool Averaged>
[[gnu::noinline, gnu::flatten]] bool add_single_source(const SpanRecords& r, const BdaSource& s, const double* factors,
                                                       double* out) {
    const BdaSource source = s;
    return add_slot_of<Averaged>(r, out, [&](std::size_t u, const unsigned char* records) {
        return 0.0 + converted<Integer, PerUnit>(records, source, factors, u);
    });
}

// A slot of several sources (or none): each unit's sum in source order.
template <bool Averaged>
[[gnu::noinline, gnu::flatten]] bool add_sources(const SpanRecords& r, const BdaSlotPlan& slot, double* out) {
    const ReadPlan& p = r.plan;
    const BdaSource* sources = slot.sources.data();
    const std::size_t n = slot.sources.size();
    return add_slot_of<Averaged>(r, out, [&](std::size_t u, const unsigned char* records) {
        double sum = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            const BdaSource& s = sources[k];
            const unsigned char* b = records + static_cast<std::size_t>(s.position - 1) * 4;
            const double x = record_value(b, s.integer);
            const double f = s.column < 0 ? s.factor : p.factor_table[static_cast<std::size_t>(s.column) * p.units + u];
            sum = sum + f * x;
        }
        return sum;
    });
}

bool real_for_all(const BdaSource& s) { return !s.integer && s.column < 0; }

// Whether the shared pass takes the slot.
bool is_shared(const BdaSlotPlan& slot) {
    return (slot.sources.size() == 1 || slot.sources.size() == 2) &&
           std::all_of(slot.sources.begin(), slot.sources.end(), real_for_all);
}

// Adds the sources of a slot the shared pass does not take of the span's
// units to their cells; false when a cell's value is no finite number. A
// single source is integer or has a factor per unit: a real one with a
// factor for every unit is the shared pass's.
bool add_slot(const SpanRecords& r, const BdaSlotPlan& slot, double* out) {
    const ReadPlan& p = r.plan;
    if (slot.sources.size() == 1 && !real_for_all(slot.sources.front())) {
        const BdaSource& s = slot.sources.front();
        const double* f = s.column < 0 ? nullptr : p.factor_table + static_cast<std::size_t>(s.column) * p.units;
        const int kind = (s.integer ? 4 : 0) + (f != nullptr ? 2 : 0) + (slot.averaged ? 1 : 0);
        switch (kind) {
            case 2: return add_single_source<false, true, false>(r, s, f, out);
            case 3: return add_single_source<false, true, true>(r, s, f, out);
            case 4: return add_single_source<true, false, false>(r, s, f, out);
            case 5: return add_single_source<true, false, true>(r, s, f, out);
            case 6: return add_single_source<true, true, false>(r, s, f, out);
            default: return add_single_source<true, true, true>(r, s, f, out);
        }
    }
    return slot.averaged ? add_sources<true>(r, slot, out) : add_sources<false>(r, slot, out);
}

// The first record of the span's units, in file order, that a slot reads and
// that holds no finite number; none when none does (a cell's value may
// also have grown past a double from finite records).
std::optional<PartFailure> find_non_finite_record(const SpanRecords& r, const BdaReaderState& reader) {
    std::vector<int> positions;  // of the real records read, in file order
    for (const BdaSlotPlan& slot : reader.slots) {
        for (const BdaSource& s : slot.sources) {
            if (!s.integer) positions.push_back(s.position);
        }
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (std::size_t u = r.begin; u < r.end; ++u) {
        for (const int position : positions) {
            if (std::isfinite(get_f32(r.record(u, position)))) continue;
            return PartFailure{0, kFormatErrorStatus, u, position};
        }
    }
    return std::nullopt;
}

// Reads `bytes` at `offset` whole; 0, or the status of the failure.
int read_whole(int fd, unsigned char* to, std::size_t bytes, std::int64_t offset) {
    int status = 0;
    const std::int64_t got = read_bytes_at(fd, offset, to, bytes, status);
    if (got < 0) return status;
    return static_cast<std::size_t>(got) == bytes ? 0 : kEndOfFileStatus;
}

// One part of a read, on whichever thread takes it; its failure, which the
// caller reports.
std::optional<PartFailure> read_part(const ReadPlan& p, BdaPart& part) {
    const BdaReaderState& reader = *p.reader;
    for (std::size_t k = part.first_span; k < part.end_span; ++k) {
        const BdaSpan& span = reader.spans[k];
        if (const int status = read_whole(p.fd, part.buffer.data(), span.bytes, p.step_offset + span.offset);
            status != 0) {
            return PartFailure{0, status};
        }
        const SpanRecords r{p, part.buffer.data(), reader.unit_positions[span.begin], span.begin, span.end, span};
        bool finite = add_shared_group<false>(r, p.shared[0]);
        finite &= add_shared_group<true>(r, p.shared[1]);
        for (int i = 0; i < p.other_count; ++i) {
            const BdaSlotPlan& slot = *p.others[i];
            finite &= add_slot(r, slot, p.slot_values[slot.slot]);
        }
        // Looked for only when a sum shows it, while the records are at hand.
        if (!finite) {
            if (std::optional<PartFailure> f = find_non_finite_record(r, reader)) return f;
        }
    }
    return std::nullopt;
}

// What a read's plan points into: where each slot's values lie, the shared
// slots of one source and of two (the averaged ones first), and the others.
struct ReadSlots {
    double* values[kSvatSlotCount + 1] = {};
    SharedSlot shared[kSvatSlotCount];
    const BdaSlotPlan* others[kSvatSlotCount];
};

// The plan of the read of step `step` from the file on `fd` into the layers
// of `set`, fixed for the whole read; it points into `slots`.
ReadPlan plan_read(const BdaReaderState& reader, GridDefinition& set, const KeyDescription& key, int domain, int fd,
                   int step, ReadSlots& slots) {
    for (const BdaSlotPlan& plan : reader.slots) slots.values[plan.slot] = layer_in_slot(set, plan.slot).Values.data();
    ReadPlan p;
    for (const BdaSlotPlan& plan : reader.slots) {
        if (!is_shared(plan)) slots.others[p.other_count++] = &plan;
    }
    auto at = [](const BdaSource& s) { return static_cast<std::size_t>(s.position - 1) * 4; };
    int shared_count = 0;
    for (std::size_t g = 0; g < 2; ++g) {
        SharedGroup& group = p.shared[g];
        group.slots = slots.shared + shared_count;
        for (const bool averaged : {true, false}) {
            for (const BdaSlotPlan& plan : reader.slots) {
                if (plan.averaged != averaged || !is_shared(plan) || plan.sources.size() != g + 1) continue;
                const BdaSource& s = plan.sources.front();
                const BdaSource& t = plan.sources.back();
                slots.shared[shared_count++] = SharedSlot{at(s), s.factor, at(t), t.factor, slots.values[plan.slot]};
                ++group.count;
            }
            if (averaged) group.averaged = group.count;
        }
    }
    p.fd = fd;
    p.step_offset = 4 * (bda_record_number(key.nvar, key.nid, step, 1, 1) - 1);
    p.unit_bytes = static_cast<std::size_t>(key.nvar) * 4;
    p.units = reader.unit_positions.size();
    p.positions = reader.unit_positions.data();
    p.cells = reader.unit_cells.data();
    p.runs = reader.runs.data();
    p.areas = reader.unit_areas.data();
    p.cell_area = layer_in_slot(set, domain_slots(domain)->area_slot).Values.data();
    p.factor_table = reader.factor_table.data();
    p.reader = &reader;
    p.slot_values = slots.values;
    p.others = slots.others;
    return p;
}

}  // namespace

std::string bda_path(std::string_view data_file) { return with_extension(data_file, ".bda"); }

void stop_non_finite_record(Frame& frame, std::string_view path, std::string_view variable, long long unit,
                            const TimeTable& table, int step) {
    std::string where = "ERROR no finite number for variable " + std::string(variable) + " of unit " +
                        std::to_string(unit) + " in step " + std::to_string(step);
    if (step >= 1 && step <= static_cast<int>(table.steps.size())) where += " (" + table.step(step).text + ")";
    stop_with_lines(frame, catalogue_lines(2001, path, std::nullopt, {})[0], where);
}

double step_length_days(const TimeTable& table, int step) {
    const int n = static_cast<int>(table.steps.size());
    if (step >= 1 && step < n) return table.step(step + 1).day_number - table.step(step).day_number;
    if (step == n && n >= 2) return table.step(n).day_number - table.step(n - 1).day_number;
    return 1.0;
}

bool step_is_read(const Frame& frame, const TimeTable& table, int domain, int step) {
    if (domain != kSvatDomain || frame.state.run_mode != 2) return true;
    // The hydrological-year statistics take levels on the 14th and the 28th.
    const double day = table.step(step).day;
    return day == 14 || day == 28;
}

void advance_result_time_step(Frame& frame, HydroLinkState& link, int domain) {
    TimeTable& table = link.time_table(domain);
    ++table.current_step;
    // The table's end ends the search.
    while (table.current_step <= table.count && !step_is_read(frame, table, domain, table.current_step)) {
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
    show_subprocess_on(frame, "reading", file_name_part(reader.path));
    if (!reader.planned) make_plan(link, domain, reader, frame.team(), frame.sharing.result_units);

    const KeyDescription& key = link.key_description(domain);
    TimeTable& table = link.time_table(domain);
    const int step = table.current_step;
    const double days = step_length_days(table, step);
    if (days != reader.factor_days) make_factors(frame, link, domain, reader, days);

    GridDefinition& set = link.layers(domain);
    const OutputVariableCatalogue& catalogue = link.catalogue(domain);
    // A read in parts sets the cells that have units itself; only the others
    // are emptied here. The salt slot is emptied too unless the salt table
    // fills it, whose blocks may come fewer than the steps: its last block
    // holds until the next.
    const bool salt_from_table = domain == kSvatDomain && link.formats.salt == HydroFormat::csv;
    const int zero_last = domain == kSvatDomain ? (salt_from_table ? kSlotSalt - 1 : kSlotSalt) : kVgPerAreaSlots;
    for (int k = 1; k <= zero_last; ++k) {
        if (!catalogue.is_selected(k)) continue;
        Layer& layer = layer_in_slot(set, k);
        if (reader.parts.empty() || k > last_read_slot(domain) ||
            layer.Values.size() != static_cast<std::size_t>(set.ncell)) {
            zero_layer_values(layer);
            continue;
        }
        for (const std::int32_t c : reader.empty_cells) layer.Values[static_cast<std::size_t>(c)] = 0.0;
    }

    if (!reader.parts.empty()) {
        std::FILE* f = frame.files.stream(reader.unit);
        if (f == nullptr) stop_read_error(frame, reader.path, kEndOfFileStatus);
        ReadSlots slots;
        const ReadPlan p = plan_read(reader, set, key, domain, fileno(f), step, slots);
        reader.failures.reset(reader.parts.size());
        auto part = [&](int k) {
            const auto n = static_cast<std::size_t>(k);
            if (std::optional<PartFailure> f = read_part(p, reader.parts[n])) reader.failures.fail(n, *f);
        };
        for_each_part(&frame.team(), reader.threads, static_cast<int>(reader.parts.size()), part);
        // The first failure in file order is the one a read in one piece meets.
        if (const PartFailure* f = reader.failures.first()) {
            if (f->detail > 0) {
                const std::size_t place = static_cast<std::size_t>(reader.unit_positions[f->at]);
                stop_non_finite_record(frame, reader.path, key.names[static_cast<std::size_t>(f->detail - 1)],
                                       key.ids[place], table, step);
            }
            stop_read_error(frame, reader.path, f->status);
        }
    }
    advance_result_time_step(frame, link, domain);
    show_subprocess(frame, "done");
}

}  // namespace kelvaro
