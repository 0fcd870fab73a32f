// A read shared out in parts gives every cell the same bits as a read in one
// piece: each cell's units are summed in key order whichever part takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frame/calendar.hpp"
#include "frame/errors.hpp"
#include "frame/frame.hpp"
#include "hydro_link/bda_results.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

constexpr int kUnits = 60;
constexpr int kCells = 18;

struct Variable {
    const char* name;
    const char* unit;
};
constexpr Variable kVariables[] = {{"Hgw", "m+MSL"}, {"Tact", "m3"}, {"Tpot", "m3/m2"}, {"Trel", "-"}, {"Eic", "m3"}};
constexpr int kVars = 5;

// Slot, its sources (1-based variable positions): one source each of the
// four kinds of slot, and slots of several sources, summed and averaged.
struct SlotSources {
    int slot;
    std::vector<int> sources;
    const char* unit;
};
const std::vector<SlotSources> kSlots = {
    {1, {1}, "m+MSL"},          {22, {2}, "m3.d-1"},  {43, {3}, "m3.d-1"},  {44, {4}, "-"},
    {19, {5}, "m3.d-1"},        {31, {2, 3}, "mm"},   {72, {2, 5, 3}, "m3.d-1"}, {73, {}, "m3.d-1"},
    {23, {2, 5}, "m3.d-1"},     {2, {1, 1}, "m+MSL"}};

std::size_t slot_index(int slot) {
    std::size_t k = 0;
    while (kSlots[k].slot != slot) ++k;
    return k;
}

// Cells of the units in key order: runs of one cell, a cell whose units are
// apart (so no part may split between them), and units in no cell.
int cell_of_unit(int u) {
    if (u % 11 == 10) return 0;
    if (u == 3 || u == 17) return 5;
    return u / 4 + 1 > kCells ? kCells : u / 4 + 1;
}

// Record i of the file (0-based).
float record_value(int i) { return static_cast<float>((i * 37) % 101) * 0.013f - 0.4f; }

std::string records(int steps) {
    std::string bytes;
    for (int i = 0; i < steps * kUnits * kVars; ++i) {
        const float v = record_value(i);
        char b[4];
        std::memcpy(b, &v, 4);
        bytes.append(b, 4);
    }
    return bytes;
}

using CellOf = std::function<int(int)>;

// In the vg domain the fourth variable is "dayvg", whose records hold integers.
struct PartsCase {
    TestFrame t;
    HydroLinkState link;
    const std::vector<SlotSources>& slots;
    int domain;
    const DomainSlots& d;

    explicit PartsCase(int steps, CellOf cell_of = cell_of_unit, const std::vector<SlotSources>& selected = kSlots,
                       int in_domain = kSvatDomain)
        : slots(selected), domain(in_domain), d(*domain_slots(in_domain)) {
        t.use_control_file("PauseError No\n");
        t.open_run_files();
        t.write_file("svat.bda", records(steps));
        KeyDescription& key = link.key_description(domain);
        key.data_file = t.dir() + "/svat.bda";
        key.nvar = kVars;
        key.nid = kUnits;
        key.complete = true;
        for (const Variable& v : kVariables) {
            key.names.push_back(v.name);
            key.units.push_back(v.unit);
            key.descriptions.push_back(v.name);
        }
        if (domain == kVgDomain) key.names[3] = "dayvg";
        std::vector<int> ids;
        std::vector<SvatAttributeValues> attributes;
        for (int u = 0; u < kUnits; ++u) {
            ids.push_back(100 + u);
            attributes.push_back(SvatAttributeValues{10.0 + 7.0 * (u % 5), 1.0, 1, 1, 0.5});
        }
        key.ids = ids;
        link.svat_attributes.assign(ids, attributes);
        UnitCellMap& cells = link.unit_cell_maps[static_cast<std::size_t>(domain - 1)];
        cells.assign(ids);
        for (int u = 0; u < kUnits; ++u) cells.set_cell(100 + u, cell_of(u));

        TimeTable& table = link.time_table(domain);
        table.steps = {make_date_record(20050101.0), make_date_record(20050103.0), make_date_record(20050104.0)};
        table.count = 3;
        table.first = 1;
        table.last = 3;
        table.current_step = 1;

        GridDefinition& set = link.layers(domain);
        set.ncell = kCells;
        set.layers.assign(static_cast<std::size_t>(d.slot_count), Layer{});
        OutputVariableCatalogue& c = link.catalogue(domain);
        c.selected.assign(static_cast<std::size_t>(d.slot_count), false);
        c.links.assign(static_cast<std::size_t>(d.per_area_slots), OutputVariableLink{});
        for (const SlotSources& s : slots) {
            const std::size_t i = static_cast<std::size_t>(s.slot - 1);
            c.selected[i] = true;
            c.links[i] = OutputVariableLink{static_cast<int>(s.sources.size()), s.sources, {s.slot}, true};
            create_layer(set.layers[i], "s", s.unit, std::nullopt, "s", false, set);
        }
        create_layer(set.layers[static_cast<std::size_t>(d.area_slot - 1)], "area", "m2", std::nullopt, "area", false,
                     set);
        std::vector<double>& area = set.layers[static_cast<std::size_t>(d.area_slot - 1)].Values;
        for (int u = 0; u < kUnits; ++u) {
            const int cell = cell_of(u);
            if (cell > 0) area[static_cast<std::size_t>(cell - 1)] += link.svat_attributes.area(100 + u);
        }
    }

    BdaReaderState& reader() { return link.bda_readers[static_cast<std::size_t>(domain - 1)]; }
    std::vector<Layer>& layers() { return link.layers(domain).layers; }

    // Every selected layer's values after one step.
    std::vector<std::vector<double>> read_step() {
        read_bda_results_for_timestep(t.frame(), link, domain);
        std::vector<std::vector<double>> values;
        for (const SlotSources& s : slots) {
            values.push_back(layers()[static_cast<std::size_t>(s.slot - 1)].Values);
        }
        return values;
    }

    // Every selected layer after each of two steps, as bytes.
    std::vector<std::string> read_two_steps(int max_threads) {
        testing::share_on_threads(t.frame(), max_threads);
        std::vector<std::string> seen;
        for (int step = 0; step < 2; ++step) {
            // What the previous day left must not show through.
            for (const SlotSources& s : slots) {
                for (double& v : layers()[static_cast<std::size_t>(s.slot - 1)].Values) v = 7.0;
            }
            read_bda_results_for_timestep(t.frame(), link, domain);
            for (const SlotSources& s : slots) {
                const std::vector<double>& v = layers()[static_cast<std::size_t>(s.slot - 1)].Values;
                seen.emplace_back(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
                // Cells 16-18 hold no unit; a slot without sources is 0 everywhere.
                for (std::size_t c = 0; c < v.size(); ++c) {
                    if (c >= 15 || s.sources.empty()) {
                        EXPECT_EQ(v[c], 0.0) << "slot " << s.slot << " cell " << c + 1;
                    }
                }
            }
        }
        return seen;
    }
};

// Cells of seven units in a row and cells whose units a unit in no cell parts.
int cell_of_unit_in_sevens(int u) { return u % 11 == 10 ? 0 : u / 7 + 1; }

// How the key lays the units of a cell out.
struct Layout {
    const char* what;
    CellOf cell_of;
};
const Layout kLayouts[] = {{"runs of one to four units, a cell's units apart (cell 5 holds units 3 and 16-19)",
                            cell_of_unit},
                           {"runs of seven units, every cell's units together", cell_of_unit_in_sevens}};

// Parts split where no cell has units on both sides: found by the cells'
// last units, or, where every cell's units stand together, where a unit
// starts its cell.
TEST(BdaResultsParts, EveryCellHasTheBitsOfAReadInOnePiece) {
    for (const Layout& c : kLayouts) {
        SCOPED_TRACE(c.what);
        PartsCase whole(3, c.cell_of);
        const std::vector<std::string> expected = whole.read_two_steps(1);
        ASSERT_EQ(whole.reader().parts.size(), 1u);
        for (int threads : {2, 3, 7}) {
            PartsCase shared(3, c.cell_of);
            EXPECT_EQ(shared.read_two_steps(threads), expected) << threads << " threads";
            EXPECT_GT(shared.reader().parts.size(), 1u) << threads << " threads";
            // No cell lies in two parts.
            std::vector<int> part_of_cell(kCells, -1);
            for (std::size_t k = 0; k < shared.reader().parts.size(); ++k) {
                const BdaPart& part = shared.reader().parts[k];
                for (std::size_t u = shared.reader().spans[part.first_span].begin;
                     u < shared.reader().spans[part.end_span - 1].end; ++u) {
                    int& owner = part_of_cell[static_cast<std::size_t>(shared.reader().unit_cells[u])];
                    EXPECT_TRUE(owner == -1 || owner == static_cast<int>(k)) << threads << " threads, unit " << u;
                    owner = static_cast<int>(k);
                }
            }
        }
    }
}

// A cell's value is what each of its units gives alone in the cell, added in
// key order: however its units lie in the key (in a row or apart, runs of
// any length), none is lost, none counts twice, and the order holds.
TEST(BdaResultsParts, ACellAddsWhatEachOfItsUnitsGivesAloneInKeyOrder) {
    for (const Layout& c : kLayouts) {
        SCOPED_TRACE(c.what);
        PartsCase whole(3, c.cell_of);
        const std::vector<std::vector<double>> got = whole.read_step();
        const std::vector<double>& cell_area = whole.link.svat_layers.layers[kSlotAreaAr - 1].Values;
        std::vector<std::vector<double>> expected(got.size(), std::vector<double>(kCells, 0.0));
        for (int u = 0; u < kUnits; ++u) {
            if (c.cell_of(u) == 0) continue;
            PartsCase alone(3, [&](int v) { return v == u ? c.cell_of(v) : 0; });
            alone.link.svat_layers.layers[kSlotAreaAr - 1].Values = cell_area;
            const std::vector<std::vector<double>> one = alone.read_step();
            const std::size_t cell = static_cast<std::size_t>(c.cell_of(u) - 1);
            for (std::size_t k = 0; k < one.size(); ++k) expected[k][cell] += one[k][cell];
            // Alone, a slot of several sources is the sum of the slots of
            // each of them, in source order.
            auto of = [&](int slot) { return one[slot_index(slot)][cell]; };
            EXPECT_EQ(of(23), of(22) + of(19)) << "unit " << u;
            EXPECT_EQ(of(72), of(22) + of(19) + of(43)) << "unit " << u;
        }
        for (std::size_t k = 0; k < got.size(); ++k) {
            for (std::size_t cell = 0; cell < static_cast<std::size_t>(kCells); ++cell) {
                EXPECT_EQ(got[k][cell], expected[k][cell]) << "slot " << kSlots[k].slot << " cell " << cell + 1;
            }
        }
        // A source taken twice gives twice the value, in every cell.
        for (std::size_t cell = 0; cell < static_cast<std::size_t>(kCells); ++cell) {
            EXPECT_EQ(got[slot_index(2)][cell], 2 * got[slot_index(1)][cell]) << "cell " << cell + 1;
        }
    }
}

// More slots than one pass over the runs adds at once: averaged ones in both
// passes, summed ones of one and of two sources, averaged ones of two, and
// slots of other kinds (factors per unit, three sources, none) between them.
const std::vector<SlotSources> kManySlots = {
    {1, {1}, "m+MSL"},      {3, {1}, "m+MSL"},  {4, {1}, "m+MSL"},      {5, {1}, "m+MSL"},  {6, {1}, "m+MSL"},
    {7, {1}, "m+MSL"},      {8, {1}, "m+MSL"},  {34, {4}, "-"},         {35, {4}, "-"},     {44, {4}, "-"},
    {9, {2}, "m3.d-1"},     {10, {5}, "m3.d-1"}, {11, {2}, "m3.d-1"},   {19, {5}, "m3.d-1"}, {12, {2}, "m3.d-1"},
    {2, {1, 1}, "m+MSL"},   {36, {1, 1}, "m+MSL"}, {23, {2, 5}, "m3.d-1"}, {72, {5, 2}, "m3.d-1"},
    {43, {3}, "m3.d-1"},    {31, {2, 3}, "mm"}, {73, {}, "m3.d-1"},     {13, {2, 5, 2}, "m3.d-1"}};

// Vg slots of integer records ("dayvg"), of one source and of two, beside real ones.
const std::vector<SlotSources> kVgSlots = {{1, {4}, "-"}, {2, {4, 4}, "-"}, {3, {1}, "m+MSL"}, {4, {2}, "m3"}};

// The bits of the record of variable `position` of unit u in the first step.
double first_step_record(int u, int position, bool integer) {
    const float v = record_value(u * kVars + position - 1);
    if (!integer) return static_cast<double>(v);
    std::int32_t i = 0;
    std::memcpy(&i, &v, 4);
    return static_cast<double>(i);
}

// A slot's values in the first step, as its plan has them: each cell's
// units' terms added in key order from 0, a unit's term the sum of its
// sources' factors times their records in source order from 0, times the
// unit's area over the cell's in an averaged slot.
std::vector<double> terms_added_in_key_order(PartsCase& read, const CellOf& cell_of, int slot) {
    const BdaReaderState& reader = read.reader();
    const auto plan = std::find_if(reader.slots.begin(), reader.slots.end(),
                                   [&](const BdaSlotPlan& p) { return p.slot == slot; });
    EXPECT_NE(plan, reader.slots.end()) << "slot " << slot;
    if (plan == reader.slots.end()) return {};
    const std::vector<double>& cell_area = read.layers()[static_cast<std::size_t>(read.d.area_slot - 1)].Values;
    const std::size_t units = reader.unit_positions.size();
    std::vector<double> values(kCells, 0.0);
    std::size_t planned = 0;  // the unit's place among the units read
    for (int u = 0; u < kUnits; ++u) {
        const int cell = cell_of(u);
        if (cell == 0) continue;
        double term = 0.0;
        for (const BdaSource& s : plan->sources) {
            const std::size_t column = static_cast<std::size_t>(s.column);
            const double f = s.column < 0 ? s.factor : reader.factor_table[column * units + planned];
            term = term + f * first_step_record(u, s.position, s.integer);
        }
        const std::size_t c = static_cast<std::size_t>(cell - 1);
        values[c] += plan->averaged ? term * read.link.svat_attributes.area(100 + u) / cell_area[c] : term;
        ++planned;
    }
    return values;
}

// Every slot's value of a cell has those bits, whichever way the read adds
// the slot, however many slots it adds together, on any number of threads.
TEST(BdaResultsParts, EverySlotAddsItsUnitsTermsInKeyOrder) {
    struct Table {
        int domain;
        const std::vector<SlotSources>* slots;
    };
    const Table tables[] = {{kSvatDomain, &kSlots}, {kSvatDomain, &kManySlots}, {kVgDomain, &kVgSlots}};
    for (const Layout& c : kLayouts) {
        for (const Table& table : tables) {
            for (int threads : {1, 3}) {
                SCOPED_TRACE(std::string(c.what) + ", domain " + std::to_string(table.domain) + ", " +
                             std::to_string(table.slots->size()) + " slots, " + std::to_string(threads) + " threads");
                PartsCase read(3, c.cell_of, *table.slots, table.domain);
                testing::share_on_threads(read.t.frame(), threads);
                const std::vector<std::vector<double>> got = read.read_step();
                for (std::size_t k = 0; k < table.slots->size(); ++k) {
                    const int slot = (*table.slots)[k].slot;
                    EXPECT_EQ(got[k], terms_added_in_key_order(read, c.cell_of, slot)) << "slot " << slot;
                }
            }
        }
    }
}

TEST(BdaResultsParts, AShortFileStopsTheReadWhicheverPartMeetsItsEnd) {
    PartsCase shared(1);
    testing::share_on_threads(shared.t.frame(), 4);
    read_bda_results_for_timestep(shared.t.frame(), shared.link, kSvatDomain);
    EXPECT_GT(shared.reader().parts.size(), 1u);
    shared.t.expect_stop([&] { read_bda_results_for_timestep(shared.t.frame(), shared.link, kSvatDomain); });
    EXPECT_EQ(shared.t.frame().errors.message_lines[0], "ERROR while reading file: " + shared.t.dir() + "/svat.bda");
    EXPECT_EQ(shared.t.frame().errors.message_lines[1], "ERROR iostat:   -1");
}

// A record that holds no finite number means the model's run broke: the read
// stops naming the file and, for the first such record in file order among
// those it reads, the variable, the unit and the step. Records of units in no
// cell are not read and stop nothing.
TEST(BdaResultsParts, ARecordWithoutAFiniteNumberStopsTheReadAtItsPlace) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Bad {
        int unit;  // 0-based place in the key
        int position;
        float value;
    };
    struct Case {
        const char* what;
        std::vector<Bad> bad;
        const char* told;  // empty: the read goes on
    };
    const Case cases[] = {
        {"a NaN", {{20, 2, nan}}, "variable Tact of unit 120"},
        {"infinities in two parts, the first in file order told", {{40, 1, -inf}, {7, 5, inf}},
         "variable Eic of unit 107"},
        {"an infinity in a variable of several slots", {{33, 3, inf}}, "variable Tpot of unit 133"},
        {"an infinity in a variable only a slot added together with others reads", {{12, 4, inf}},
         "variable Trel of unit 112"},
        {"a unit in no cell", {{21, 2, nan}}, ""},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            PartsCase read(3);
            std::string bytes = records(3);
            for (const Bad& b : c.bad) {
                const std::int64_t record = bda_record_number(kVars, kUnits, 2, b.unit + 1, b.position);
                std::memcpy(bytes.data() + 4 * (record - 1), &b.value, 4);
            }
            read.t.write_file("svat.bda", bytes);
            read.t.frame().sharing.share_all_on(threads);
            read_bda_results_for_timestep(read.t.frame(), read.link, kSvatDomain);
            if (*c.told == '\0') {
                read_bda_results_for_timestep(read.t.frame(), read.link, kSvatDomain);
                continue;
            }
            read.t.expect_stop([&] { read_bda_results_for_timestep(read.t.frame(), read.link, kSvatDomain); });
            EXPECT_EQ(read.t.frame().errors.message_lines[0], "ERROR while reading file: " + read.t.dir() + "/svat.bda");
            EXPECT_EQ(read.t.frame().errors.message_lines[1],
                      std::string("ERROR no finite number for ") + c.told + " in step 2 (2005-01-03 00:00:00)");
        }
    }
}

}  // namespace
}  // namespace kelvaro
