/*
 * These tests cover the daily crop-damage kernel, compute_crop_damage_of_day, which turns one
 * day's hydrological results per cell into survival, per-kind losses, inundation day counts and
 * sprinkling and transpiration sums in twelve damage records. Kernel is a small fixture for worked
 * numbers on a few cells. PlainDay restates the kernel cell by cell from the curves. MixedCells is
 * a 240-cell fixture that reaches every branch, and its results are compared bit for bit with
 * PlainDay for all 32 combinations of damage kinds, with and without the actual-transpiration
 * output, on one thread and on several. Further tests check that thread counts, noting the crops
 * of the cells beforehand, and sharing a team round with other work through DamageDay and
 * run_in_one_round leave records and warnings unchanged. plan_damage_parts must run before a team
 * is passed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "crop_damage/crop_tables.hpp"
#include "crop_damage/daily_damage.hpp"
#include "crop_damage/damage_state.hpp"
#include "hydro_link/output_catalogue.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

namespace rec = damage_record;

// A handful of crop cells over as many cells of the hydrological results,
// land use 1 growing crop 1, the whole crop on the land in decade 10.
struct Kernel {
    // The hydrological inputs, one layer per slot with one value per cell, and the grid the kernel
    // reads each day.
    GridDefinition svat;
    // Holds the twelve damage records, the map from crop cell to input cell, the warnings and the
    // planned thread count.
    DamageState damage;
    CropTables tables;
    // The kinds in order are drought, inundation, waterlogging, salinity and sprinkling costs, as
    // the single-kind cases below show.
    DamageKinds kinds{true, true, true, true, true};
    // The parameters that day() installs for crop 1 in the chosen decade, so a case can edit them
    // before each day.
    CropParameters p;

    explicit Kernel(int cells = 1) {
        svat.ncell = cells;
        svat.layers.assign(kSvatSlotCount, Layer{});
        // Only these twelve slots get a layer of values; the other slots keep an empty Layer.
        for (int s : {kSlotHgw, kSlotPsgw, kSlotPssw, kSlotEic, kSlotTact, kSlotTpot, kSlotTrel, kSlotSalt,
                      kSlotAreaAr, kSlotAreaGl, kSlotAreaLu, kSlotAreaDprz}) {
            create_layer(layer_in_slot(svat, s), "", "", std::nullopt, "", false, svat);
        }
        // Tpot, Tact and salt are compared with this nodata value.
        svat.header.nodata = -9999.0;
        for (int k = 1; k <= cells; ++k) {
            set(kSlotAreaLu, k, 1.0);
            set(kSlotAreaAr, k, 625.0);
            set(kSlotTrel, k, 1.0);  // no transpiration deficit
            set(kSlotAreaGl, k, 1.0);
            set(kSlotAreaDprz, k, 0.5);
            set(kSlotHgw, k, -1.0);  // deep groundwater: dry, drought gate open
        }
        // Records 1 to 12 are given values. The rest of the kDamageRecordCount slots stay empty.
        GridDefinition& set_ = damage.damage_layers;
        set_.ncell = cells;
        set_.layers.assign(kDamageRecordCount, Layer{});
        for (int r = 1; r <= 12; ++r) {
            create_layer(layer_in_slot(set_, r), "", "", std::nullopt, "", r != 1, set_);
        }
        // Survival starts at 1: the whole crop is alive.
        for (double& v : layer_in_slot(set_, rec::survival_state).Values) v = 1.0;
        for (double& v : layer_in_slot(set_, rec::survival).Values) v = 1.0;
        // Crop cell j reads input cell j.
        for (int k = 1; k <= cells; ++k) damage.crop_cell_map.push_back(k);
        tables.set_landuse_crop(1, 1);
        // A remaining crop of 1.0 makes each loss equal to the drop in survival.
        tables.set_remaining_crop(1, 10, 1.0);
        // An inundation count never reaches 1e8 days, so its fraction stays 0.
        p.inundation_threshold = 1e8;  // no inundation damage unless a case asks
        // With waterlogging_lower_threshold at -1, any x from 0 up lies above it. With the default
        // rate of 0, the waterlogging fraction is then 0.
        p.waterlogging_lower_threshold = -1.0;
    }
    // k is 1-based, like the crop-cell map.
    void set(int slot, int k, double v) { layer_in_slot(svat, slot).Values[static_cast<std::size_t>(k - 1)] = v; }
    // Through a string: assigning the pointer trips a false -Wrestrict in g++ 12.
    void unit(int slot, const char* u) { layer_in_slot(svat, slot).ReadUnit = std::string(u); }
    double at(int record, int j = 1) const {
        return layer_in_slot(damage.damage_layers, record).Values[static_cast<std::size_t>(j - 1)];
    }
    // Parameters are reinstalled on each call, so changes to p between days take effect. The
    // previous day's warnings are cleared so each day's warnings can be checked alone.
    void day(int decade = 10) {
        tables.set_crop_parameters(1, decade, p);
        damage.warnings.clear();
        compute_crop_damage_of_day(tables, decade, kinds, damage, svat, team);
    }
    WorkerTeam* team = nullptr;  // the one the plan was made for, if any
};

// Rounds to six decimals, so a value can be compared exactly with the one worked out by hand.
double round6(double v) { return std::round(v * 1e6) / 1e6; }

// The built-in curves and fractions, read with an empty control file, for cases that need real
// crop parameters.
CropTables default_tables() {
    testing::TestFrame t;
    t.use_control_file("");
    t.open_run_files();
    CropTables tables;
    read_crop_parameters(t.frame(), tables);
    read_remaining_crop(t.frame(), tables);
    return tables;
}

// Every worked example of the daily damage in one table: what is computed and
// the value it must give.
TEST(DailyDamage, WorkedExamples) {
    const CropTables defaults = default_tables();
    const CropParameters& crop1_decade10 = defaults.crop_parameters(1, 10);
    CropParameters waterlogged;
    waterlogged.waterlogging_rate = 0.3;
    waterlogged.waterlogging_upper_threshold = 0.6;
    waterlogged.waterlogging_lower_threshold = 0.2;
    const struct {
        const char* name;
        std::function<double()> computed;
        double expected;
    } cases[] = {
        {"drought 0.5 alone: survival", [] {
             // x = 0.5 lies at or below P4 = 0.9, so the drought fraction is P3 = 0.5. Survival is
             // then (1 - 0.5)^0.1 = 0.933033.
             Kernel k;
             k.p.drought_rate_at_lower = 0.5;
             k.p.drought_lower_threshold = 0.9;
             k.set(kSlotTrel, 1, 0.5);
             k.day();
             EXPECT_EQ(round6(k.at(rec::survival_state)), 0.933033);
             return round6(k.at(rec::survival));
         }, 0.933033},
        {"drought 0.5 alone: loss to records 3 and 7", [] {
             Kernel k;
             k.p.drought_rate_at_lower = 0.5;
             k.p.drought_lower_threshold = 0.9;
             k.set(kSlotTrel, 1, 0.5);
             k.day();
             EXPECT_EQ(k.at(rec::drought), k.at(rec::total));
             // The loss is 1 - 0.933033 = 0.066967 times the remaining crop of 1. With one kind
             // active, all of it goes to drought and to the total.
             return round6(k.at(rec::drought));
         }, 0.066967},
        {"drought 0.3 and salinity 0.1: split 3 to 1", [] {
             Kernel k;
             k.p.drought_rate_at_lower = 0.3;
             k.p.drought_lower_threshold = 0.9;
             // The salinity fraction is 0.1 × (1 - 0) = 0.1, since the salt unit is empty and 1.0
             // is taken as held. The loss is split in proportion, 0.3 to 0.1.
             k.p.salinity_slope = 0.1;
             k.set(kSlotTrel, 1, 0.5);
             k.set(kSlotSalt, 1, 1.0);
             k.day();
             EXPECT_NEAR(k.at(rec::drought) + k.at(rec::salinity), k.at(rec::total), 1e-15);
             return round6(k.at(rec::drought) / k.at(rec::salinity));
         }, 3.0},
        {"w at 1e-5 changes nothing", [] {
             Kernel k;
             // The summed fraction of 1e-5 does not exceed the cut-off of 1e-5, so the day leaves
             // every record as it was: 1 for survival_state plus 0 for the total.
             k.p.drought_rate_at_lower = 1e-5;
             k.p.drought_lower_threshold = 0.9;
             k.set(kSlotTrel, 1, 0.5);
             k.day();
             for (int r = rec::survival; r <= rec::salinity; ++r) EXPECT_EQ(k.at(r), r == rec::survival ? 1.0 : 0.0);
             return k.at(rec::survival_state) + k.at(rec::total);
         }, 1.0},
        {"inundation P9 2, P8 0.25: y = 3", [] {
             // The bound is 2 + 1/0.25 = 6. A count of y = 3 lies between 2 and 6 and gives 0.25 ×
             // (3 - 2) = 0.25.
             CropParameters p;
             p.inundation_threshold = 2;
             p.inundation_slope = 0.25;
             return inundation_damage_fraction(p, 3);
         }, 0.25},
        {"inundation P9 2, P8 0.25: y = 6 (the bound)", [] {
             CropParameters p;
             p.inundation_threshold = 2;
             p.inundation_slope = 0.25;
             return inundation_damage_fraction(p, 6);
         }, 1.0},
        {"inundation P8 0: bound 1e8, y = 1e8 - 1", [] {
             // With a slope of 0, the bound becomes 1e8. Counts below it give 0 × (y - 2) = 0, and
             // counts at or above it give 1.
             CropParameters p;
             p.inundation_threshold = 2;
             return inundation_damage_fraction(p, 1e8 - 1);
         }, 0.0},
        {"inundation P8 0: y = 1e8", [] {
             CropParameters p;
             p.inundation_threshold = 2;
             return inundation_damage_fraction(p, 1e8);
         }, 1.0},
        {"waterlogging P5 0.3, P6 0.6, P7 0.2: x = 0.8, above P6",
         [&] { return round6(waterlogging_damage_fraction(waterlogged, 0.8)); }, 0.15},
        {"waterlogging: x = 0.4, between P7 and P6",
         [&] { return round6(waterlogging_damage_fraction(waterlogged, 0.4)); }, 0.65},
        {"waterlogging: x = 0.2, at P7", [&] { return waterlogging_damage_fraction(waterlogged, 0.2); }, 1.0},
        {"waterlogging: x = 1", [&] { return waterlogging_damage_fraction(waterlogged, 1.0); }, 0.0},
        {"drought crop 1 decade 10, x = 0.8", [&] { return round6(drought_damage_fraction(crop1_decade10, 0.8)); },
         0.025},
        {"drought crop 1 decade 10, x = 0.6", [&] { return round6(drought_damage_fraction(crop1_decade10, 0.6)); },
         0.05},
        {"drought crop 1 decade 10, x = 0.3", [&] { return round6(drought_damage_fraction(crop1_decade10, 0.3)); },
         0.375},
        {"drought crop 1 decade 10, x = 0", [&] { return round6(drought_damage_fraction(crop1_decade10, 0.0)); },
         0.7},
        {"salinity 14.8 kg.m-3, crop 1", [&] {
             Kernel k;
             k.kinds = {false, false, false, true, false};
             k.p = crop1_decade10;
             // A kg.m-3 reading is multiplied by 1000: 14.8 becomes 14800. The bound is 4800 +
             // 1/0.00005 = 24800, so the fraction is 0.00005 × 10000 = 0.5.
             k.unit(kSlotSalt, "kg.m-3");
             k.set(kSlotSalt, 1, 14.8);
             k.day();
             EXPECT_EQ(round6(salinity_damage_fraction(crop1_decade10, 14800)), 0.5);
             return round6(k.at(rec::survival));  // (1 - 0.5)^0.1
         }, 0.933033},
        {"625 m2, Tpot -1.25 m3, Eic -0.3125 m3: mm", [] {
             Kernel k;
             // m3 over the 625 m2 cell is converted to mm: -1.25 gives -2 mm and -0.3125 gives
             // -0.5 mm. Both are negated and added, giving 2.5.
             k.unit(kSlotTpot, "m3");
             k.unit(kSlotEic, "m3");
             k.set(kSlotTpot, 1, -1.25);
             k.set(kSlotEic, 1, -0.3125);
             k.day();
             return k.at(rec::potential_transpiration);
         }, 2.5},
        {"Tpot or Tact at nodata adds nothing to records 11 and 12, on one thread and on three", [] {
             // Per cell: Tpot 2 mm, Eic 0.5 mm, Tact 1 mm; cell 2 has neither
             // transpiration, cell 3 no Tact.
             double nodata_cell = -1.0;
             // The one-thread value of cell 2's potential transpiration is kept and then required
             // on three threads. Since Tpot is nodata there, only Eic's 0.5 may be added.
             for (int threads : {1, 3}) {
                 SCOPED_TRACE(threads);
                 Kernel k(3);
                 WorkerTeam team(threads);
                 plan_damage_parts(k.damage, team, WorkSharing{threads, 1});
                 k.team = &team;
                 EXPECT_EQ(k.damage.threads, static_cast<std::size_t>(threads));
                 for (int slot : {kSlotTpot, kSlotEic, kSlotTact}) k.unit(slot, "m3");
                 for (int c = 1; c <= 3; ++c) {
                     k.set(kSlotTpot, c, c == 2 ? -9999.0 : -1.25);
                     k.set(kSlotEic, c, -0.3125);
                     k.set(kSlotTact, c, c >= 2 ? -9999.0 : -0.625);
                 }
                 k.day();
                 EXPECT_EQ(k.at(rec::potential_transpiration, 1), 2.5);
                 // Cell 1: Eic 0.5 + Tact 1 = 1.5. Cells 2 and 3 have Tact at nodata, so they keep
                 // Eic's 0.5 only.
                 EXPECT_EQ(k.at(rec::actual_transpiration, 1), 1.5);
                 EXPECT_EQ(k.at(rec::actual_transpiration, 2), 0.5);
                 EXPECT_EQ(k.at(rec::potential_transpiration, 3), 2.5);
                 EXPECT_EQ(k.at(rec::actual_transpiration, 3), 0.5);
                 if (threads > 1) {
                     EXPECT_EQ(k.at(rec::potential_transpiration, 2), nodata_cell);
                 }
                 nodata_cell = k.at(rec::potential_transpiration, 2);
             }
             return nodata_cell;
         }, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.computed(), c.expected) << c.name;
    }
}

TEST(DailyDamage, InundationCountsConsecutiveDaysAndADryDayResets) {
    Kernel k;
    k.kinds = {false, true, false, false, false};
    k.p.inundation_threshold = 2;
    k.p.inundation_slope = 0.25;
    std::vector<double> counts;
    // The surface is at 1.0, so groundwater at 1.5 gives a depth of -0.5, which counts as
    // inundated. The day at 0.5 is dry and resets the count.
    for (double hgw : {1.5, 1.5, 1.5, 0.5, 1.5}) {  // soil surface at 1.0
        k.set(kSlotHgw, 1, hgw);
        k.day();
        counts.push_back(k.at(rec::inundation_period));
    }
    EXPECT_EQ(counts, (std::vector<double>{1, 2, 3, 0, 1}));
    // Only the third day passed the threshold of 2 days: 0.25 of the crop.
    EXPECT_EQ(round6(k.at(rec::survival_state)), round6(std::pow(0.75, 0.1)));
}

TEST(DailyDamage, GatesBetweenTheKinds) {
    {
        SCOPED_TRACE("groundwater within the root zone: no drought with waterlogging on");
        Kernel k;
        k.p.drought_rate_at_lower = 0.5;
        k.p.drought_lower_threshold = 0.9;
        k.p.waterlogging_rate = 0.2;
        k.p.waterlogging_lower_threshold = -1.0;
        k.p.waterlogging_upper_threshold = 0.0;
        k.set(kSlotTrel, 1, 0.5);
        // With waterlogging on, drought is allowed only when depth exceeds the root zone. Here
        // depth equals it, so drought is 0. Waterlogging at x = 0.5 gives 0.2 × 0.5 / 1 = 0.1.
        k.set(kSlotHgw, 1, 0.5);  // depth 0.5 = root zone 0.5
        k.day();
        EXPECT_EQ(k.at(rec::drought), 0.0);
        EXPECT_GT(k.at(rec::waterlogging), 0.0);
    }
    {
        SCOPED_TRACE("drought suppresses inundation and waterlogging, not salinity");
        Kernel k;
        k.p.drought_rate_at_lower = 0.2;
        k.p.drought_lower_threshold = 0.9;
        k.p.waterlogging_lower_threshold = 0.95;  // would give 1
        k.p.inundation_threshold = 0;
        k.p.inundation_slope = 0.5;
        k.p.salinity_slope = 0.1;
        k.set(kSlotTrel, 1, 0.5);
        k.set(kSlotSalt, 1, 1.0);
        k.set(kSlotHgw, 1, -5.0);
        // The drought fraction of 0.2 is not below 1e-5, so inundation and waterlogging are not
        // evaluated. Salinity is evaluated in any case.
        k.day();
        EXPECT_GT(k.at(rec::drought), 0.0);
        EXPECT_EQ(k.at(rec::inundation), 0.0);
        EXPECT_EQ(k.at(rec::waterlogging), 0.0);
        EXPECT_GT(k.at(rec::salinity), 0.0);
    }
    {
        SCOPED_TRACE("negative relative transpiration: neither drought nor waterlogging");
        Kernel k;
        k.p.drought_rate_at_lower = 0.5;
        k.p.drought_lower_threshold = 0.9;
        k.p.waterlogging_lower_threshold = 0.5;
        // x < 0 turns off both the drought and the waterlogging curves. Nothing else is active, so
        // the total stays 0.
        k.set(kSlotTrel, 1, -0.1);
        k.day();
        EXPECT_EQ(k.at(rec::total), 0.0);
    }
}

TEST(DailyDamage, CellsWithoutCropOrRemainingCropAreLeftAlone) {
    Kernel k(4);
    k.kinds = {true, true, false, false, true};
    k.p.drought_rate_at_lower = 0.5;
    k.p.drought_lower_threshold = 0.9;
    // Crop 2 has no remaining crop set in decade 10.
    k.tables.set_landuse_crop(2, 2);  // crop 2 has no remaining crop in decade 10
    const double landuse[] = {1.0, 2.0, 47.0, 1e300};  // crop, no crop left, outside 1-46 twice
    for (int c = 1; c <= 4; ++c) {
        k.set(kSlotAreaLu, c, landuse[c - 1]);
        k.set(kSlotTrel, c, 0.5);
        k.set(kSlotHgw, c, 1.5);  // inundated
        k.set(kSlotPsgw, c, 2.0);
        k.set(kSlotTpot, c, -1.0);
    }
    k.day();
    EXPECT_GT(k.at(rec::total, 1), 0.0);
    for (int j = 2; j <= 4; ++j) {
        SCOPED_TRACE(j);
        // A skipped cell keeps every record as it was, including the inundation count and the
        // sprinkling and transpiration sums.
        EXPECT_EQ(k.at(rec::total, j), 0.0);
        EXPECT_EQ(k.at(rec::inundation_period, j), 0.0);
        EXPECT_EQ(k.at(rec::sprinkling_groundwater, j), 0.0);
        EXPECT_EQ(k.at(rec::potential_transpiration, j), 0.0);
    }
}

TEST(DailyDamage, SumsOfSprinklingAndTranspirationByUnit) {
    Kernel k;
    k.kinds = {true, false, false, false, true};
    k.unit(kSlotPsgw, "m");
    k.unit(kSlotPssw, "m3.d-1");
    k.unit(kSlotTact, "mm");
    // Psgw in m: 0.002 × 1000 = 2 mm. Pssw in m3.d-1: 1.25 / 625 × 1000 = 2 mm. Actual
    // transpiration: Eic 0.25 + Tact 0.5 = 0.75.
    k.set(kSlotPsgw, 1, 0.002);   // 2 mm
    k.set(kSlotPssw, 1, 1.25);    // 1.25 m3 over 625 m2: 2 mm
    k.set(kSlotTact, 1, -0.5);    // mm as held
    k.set(kSlotEic, 1, -0.25);
    k.day();
    EXPECT_DOUBLE_EQ(k.at(rec::sprinkling_groundwater), 2.0);
    EXPECT_DOUBLE_EQ(k.at(rec::sprinkling_surface_water), 2.0);
    EXPECT_DOUBLE_EQ(k.at(rec::actual_transpiration), 0.75);

    // Without its output item the actual transpiration is not read.
    layer_in_slot(k.damage.damage_layers, rec::actual_transpiration).WriteOutput = false;
    k.day();
    // Potential transpiration still accumulates on this day: Tpot 0 plus Eic 0.25 again.
    EXPECT_DOUBLE_EQ(k.at(rec::actual_transpiration), 0.75);
    // Transpiration only with drought or waterlogging damage on.
    k.kinds.drought = false;
    k.day();
    // With neither drought nor waterlogging on, no transpiration is added, so the potential sum
    // stays at two days of 0.25.
    EXPECT_DOUBLE_EQ(k.at(rec::potential_transpiration), 2 * 0.25);
}

TEST(DailyDamage, SaltAtNodataCountsAsZero) {
    Kernel k;
    k.kinds = {false, false, false, true, false};
    k.p.salinity_threshold = -2.0;
    // At c = 0: -0.1 × (-2) gives 0.2, below the bound -2 + 10 = 8, so survival is 0.8^0.1.
    k.p.salinity_slope = 0.1;  // 0.2 at c = 0
    k.set(kSlotSalt, 1, -9999.0);
    k.day();
    EXPECT_EQ(round6(k.at(rec::survival)), round6(std::pow(0.8, 0.1)));
}

TEST(DailyDamage, FractionsOutsideZeroToOneAreZeroWithAWarning) {
    Kernel k;
    k.kinds = {true, false, false, false, false};
    k.p.drought_rate_at_lower = 1.5;
    k.p.drought_lower_threshold = 0.9;
    k.set(kSlotTrel, 1, 0.5);
    k.day();
    // The drought fraction of 1.5 lies outside [0, 1], so it is replaced by 0 and one drought
    // warning is recorded. The summed fraction is then 0 and the total is untouched.
    EXPECT_EQ(k.damage.warnings, (std::vector<DamageWarning>{DamageWarning::drought}));
    EXPECT_EQ(k.at(rec::total), 0.0);
    // drought_damage_fraction itself also gives 0 for a curve value outside [0, 1].
    EXPECT_EQ(drought_damage_fraction(k.p, 0.5), 0.0);
}

// A day worked out the plain way, cell by cell, straight from the curves: what
// the kernel must give to the last bit for every combination of kinds.
struct PlainDay {
    // m3/m2 and m are scaled by 1000. m3 and m3.d-1 are divided by the cell area, then scaled. Any
    // other unit is taken as held. An area of 0 yields an infinity or NaN here, and the kernel
    // must yield the same bits.
    static double to_mm(const Layer& l, double value, double area) {
        if (l.ReadUnit == "m3/m2" || l.ReadUnit == "m") return value * 1000.0;
        if (l.ReadUnit == "m3.d-1" || l.ReadUnit == "m3") return value / area * 1000.0;
        return value;
    }
    static double linear(double threshold, double slope, double value) {
        // The fraction rises from 0 at the threshold to 1 at the bound. A slope of 0 puts the
        // bound at 1e8. Values at or below the threshold, and NaN, give 0.
        const double bound = slope == 0.0 ? 1e8 : threshold + 1.0 / slope;
        if (threshold < value && value < bound) return slope * (value - threshold);
        return value >= bound ? 1.0 : 0.0;
    }
    // x ≥ 1 gives 0. x ≤ P4 gives P3. Above P2 the fraction falls linearly from P1 at P2 to 0 at
    // 1. Between P4 and P2 it runs linearly from P3 to P1.
    static double drought(const CropParameters& p, double x) {
        if (x >= 1.0) return 0.0;
        if (x <= p.drought_lower_threshold) return p.drought_rate_at_lower;
        if (x > p.drought_upper_threshold) return p.drought_max_rate * (1.0 - x) / (1.0 - p.drought_upper_threshold);
        return p.drought_max_rate + (p.drought_rate_at_lower - p.drought_max_rate) *
                                        (p.drought_upper_threshold - x) /
                                        (p.drought_upper_threshold - p.drought_lower_threshold);
    }
    // This has the drought shape, with 1 at or below P7 and the rate P5 at P6.
    static double waterlogging(const CropParameters& p, double x) {
        if (x >= 1.0) return 0.0;
        if (x <= p.waterlogging_lower_threshold) return 1.0;
        if (x > p.waterlogging_upper_threshold) {
            return p.waterlogging_rate * (1.0 - x) / (1.0 - p.waterlogging_upper_threshold);
        }
        return p.waterlogging_rate + (1.0 - p.waterlogging_rate) * (p.waterlogging_upper_threshold - x) /
                                         (p.waterlogging_upper_threshold - p.waterlogging_lower_threshold);
    }
    // The ends 0 and 1 are written out, so they give exactly 1 and 0.
    static double survival(double f) { return f == 0.0 ? 1.0 : f == 1.0 ? 0.0 : std::pow(1.0 - f, 0.1); }

    // Records 1-12 of `set` are updated.
    static void run(const CropTables& tables, int decade, const DamageKinds& kinds, GridDefinition& set,
                    const std::vector<int>& map, const GridDefinition& svat, std::vector<DamageWarning>& warnings) {
        const auto in = [&](int slot, std::size_t k) { return layer_in_slot(svat, slot).Values[k]; };
        const auto mm = [&](int slot, std::size_t k) {
            return to_mm(layer_in_slot(svat, slot), in(slot, k), in(kSlotAreaAr, k));
        };
        const auto r = [&](int record) -> std::vector<double>& { return layer_in_slot(set, record).Values; };
        // Read once per day: it decides whether actual transpiration is summed at all.
        const bool actual = layer_in_slot(set, rec::actual_transpiration).WriteOutput;
        for (std::size_t j = 0; j < map.size(); ++j) {
            const std::size_t k = static_cast<std::size_t>(map[j] - 1);
            const double lu = in(kSlotAreaLu, k);
            // The negated range test also skips a NaN land use.
            if (!(lu >= 1.0 && lu < 47.0)) continue;
            const int crop = tables.crop_of_landuse(static_cast<int>(lu));
            // !(… > 0.0) also skips a NaN remaining crop.
            if (crop < 1 || !(tables.remaining_crop(crop, decade) > 0.0)) continue;
            const CropParameters& p = tables.crop_parameters(crop, decade);
            // Surface level minus groundwater level. A value below 0 means water above the
            // surface.
            const double depth = in(kSlotAreaGl, k) - in(kSlotHgw, k);
            double x = 0.0;
            // x stays 0 unless drought or waterlogging is on.
            if (kinds.drought || kinds.waterlogging) {
                r(rec::potential_transpiration)[j] += -mm(kSlotTpot, k) + -mm(kSlotEic, k);
                if (actual) r(rec::actual_transpiration)[j] += -mm(kSlotEic, k) + -mm(kSlotTact, k);
                x = in(kSlotTrel, k);
            }
            double y = 0.0;
            if (kinds.inundation) {
                // Consecutive inundated days: a day with depth ≥ 0 resets the count to 0.
                r(rec::inundation_period)[j] = depth < 0.0 ? r(rec::inundation_period)[j] + 1.0 : 0.0;
                y = r(rec::inundation_period)[j];
            }
            double c = 0.0;
            if (kinds.salinity) {
                c = in(kSlotSalt, k) == svat.header.nodata ? 0.0 : in(kSlotSalt, k);
                if (layer_in_slot(svat, kSlotSalt).ReadUnit == "kg.m-3") c *= 1000.0;
            }
            if (kinds.sprinkling_costs) {
                r(rec::sprinkling_groundwater)[j] += mm(kSlotPsgw, k);
                r(rec::sprinkling_surface_water)[j] += mm(kSlotPssw, k);
            }
            // A fraction outside [0, 1], or NaN, becomes 0 and appends a warning of its kind.
            // Warnings come in cell order and then in curve order.
            const auto checked = [&](double f, DamageWarning kind) {
                if (f >= 0.0 && f <= 1.0) return f;
                warnings.push_back(kind);
                return 0.0;
            };
            // With waterlogging on, drought is counted only when the groundwater lies below the
            // root zone.
            const bool gate = !kinds.waterlogging || depth > in(kSlotAreaDprz, k);
            const double v = kinds.drought && gate && x >= 0.0 ? checked(drought(p, x), DamageWarning::drought) : 0.0;
            // The kinds take precedence in order: inundation only when drought is below 1e-5, and
            // waterlogging only when both are. Salinity is always evaluated.
            const double u =
                kinds.inundation && v < 1e-5
                    ? checked(linear(p.inundation_threshold, p.inundation_slope, y), DamageWarning::inundation)
                    : 0.0;
            const double t = kinds.waterlogging && v < 1e-5 && u < 1e-5 && x >= 0.0
                                 ? checked(waterlogging(p, x), DamageWarning::waterlogging)
                                 : 0.0;
            const double o = kinds.salinity
                                 ? checked(linear(p.salinity_threshold, p.salinity_slope, c), DamageWarning::salinity)
                                 : 0.0;
            const double w = v + u + t + o;
            // The negation also skips a NaN sum.
            if (!(w > 1e-5)) continue;
            const double s = r(rec::survival_state)[j];
            // A survival of 0 is kept as it is, so -0.0 keeps its sign. A NaN start carries
            // through the product.
            const double s_new = s == 0.0 ? s : survival(v) * survival(u) * survival(t) * survival(o) * s;
            // The drop in survival is scaled by the remaining-crop fraction of the crop in this
            // decade.
            const double loss = (s - s_new) * tables.remaining_crop(crop, decade);
            r(rec::survival)[j] = s_new;
            r(rec::survival_state)[j] = s_new;
            // The loss is shared out in proportion to each kind's fraction over the sum.
            if (kinds.drought) r(rec::drought)[j] += v * loss / w;
            if (kinds.inundation) r(rec::inundation)[j] += u * loss / w;
            if (kinds.waterlogging) r(rec::waterlogging)[j] += t * loss / w;
            if (kinds.salinity) r(rec::salinity)[j] += o * loss / w;
            r(rec::total)[j] += loss;
        }
    }
};

// Crop cells over every branch of the kernel: cells without crop or without
// remaining crop, every stretch of each curve, fractions outside [0, 1],
// groundwater above the surface and within the root zone, salt at nodata, a
// crop already gone, records starting at -0 or NaN, an area of 0.
struct MixedCells {
    static constexpr int kCells = 240;
    GridDefinition svat;
    DamageState damage;
    CropTables tables;

    MixedCells() {
        svat.ncell = kCells;
        svat.header.nodata = -9999.0;
        svat.layers.assign(kSvatSlotCount, Layer{});
        const std::pair<int, const char*> slots[] = {
            {kSlotHgw, ""},        {kSlotPsgw, "m3"},   {kSlotPssw, "m"},   {kSlotEic, "m3.d-1"},
            {kSlotTact, "mm"},     {kSlotTpot, "m3"},   {kSlotTrel, ""},    {kSlotSalt, "kg.m-3"},
            {kSlotAreaAr, ""},     {kSlotAreaGl, ""},   {kSlotAreaLu, ""},  {kSlotAreaDprz, ""}};
        for (const auto& [slot, unit] : slots) {
            create_layer(layer_in_slot(svat, slot), "", "", std::nullopt, "", false, svat);
            layer_in_slot(svat, slot).ReadUnit = std::string(unit);
        }
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Land use 1.5 is truncated to class 1. Class 4 maps to crop 0, and 47, 0 and NaN lie
        // outside the mapped classes.
        const double landuse[] = {1, 2, 3, 4, 5, 47, 0, nan, 1.5, 2};  // 3: nothing left; 4, 47, 0, NaN: no crop
        const double trel[] = {-0.1, 0.0, 0.1, 0.2, 0.35, 0.5, 0.65, 0.8, 1.0, 1.2, 0.05};
        const double salt[] = {-9999.0, 0.0, 1.0, 1.3, 2.0, 4.0, 5.5};
        const double area[] = {625.0, 100.0, 0.0, 2500.0, 7.0};
        // Each input cycles with a different period (10, 11, 7 cells per salt value, 5, 13, 3, 4),
        // so the cells meet many mixes of branches.
        for (std::size_t k = 0; k < static_cast<std::size_t>(svat.ncell); ++k) {
            const auto v = [&](int slot) -> double& { return layer_in_slot(svat, slot).Values[k]; };
            v(kSlotAreaLu) = landuse[k % 10];
            v(kSlotTrel) = trel[k % 11];
            v(kSlotSalt) = salt[(k / 7) % 7];
            v(kSlotAreaAr) = area[k % 5];
            v(kSlotAreaGl) = 1.0;
            v(kSlotAreaDprz) = 0.3;
            v(kSlotTpot) = -0.001 * static_cast<double>(k % 13);
            v(kSlotEic) = -0.0003 * static_cast<double>(k % 3);
            v(kSlotTact) = -0.7 * static_cast<double>(k % 4);
            v(kSlotPsgw) = k % 4 == 0 ? 0.5 : 0.0;
            v(kSlotPssw) = k % 6 == 0 ? 0.002 : 0.0;
        }
        GridDefinition& set = damage.damage_layers;
        set.ncell = kCells;
        set.layers.assign(kDamageRecordCount, Layer{});
        for (int r = 1; r <= 12; ++r) create_layer(layer_in_slot(set, r), "", "", std::nullopt, "", r != 1, set);
        for (int j = 0; j < kCells; ++j) {
            const std::size_t i = static_cast<std::size_t>(j);
            // Survival starts at 1, 0.5, 0, -0 or NaN, so kept zeros, signed zeros and NaN all
            // reach the records.
            const double start[] = {1.0, 0.5, 0.0, 1.0, -0.0, nan, 1.0, 0.9};
            layer_in_slot(set, rec::survival_state).Values[i] = start[j % 8];
            layer_in_slot(set, rec::survival).Values[i] = 1.0;
            for (int r : {rec::drought, rec::inundation, rec::waterlogging, rec::salinity, rec::total}) {
                // The per-kind records and the total start at -0, 0.1 or 0, so sums onto a signed
                // zero and onto an earlier loss are both compared.
                layer_in_slot(set, r).Values[i] = j % 9 == 0 ? -0.0 : j % 9 == 1 ? 0.1 : 0.0;
            }
            // Crop cell j reads input cell kCells - j, so record and input indices never line up.
            damage.crop_cell_map.push_back(kCells - j);  // the crop cells in reverse order
        }

        // Land use 4 maps to crop 0; the others map to the crop of the same number.
        for (int lu = 1; lu <= 5; ++lu) tables.set_landuse_crop(lu, lu == 4 ? 0 : lu);
        CropParameters p;
        p.drought_max_rate = 0.05;
        p.drought_upper_threshold = 0.6;
        p.drought_rate_at_lower = 0.7;
        p.drought_lower_threshold = 0.1;
        p.waterlogging_rate = 0.1;
        p.waterlogging_upper_threshold = 0.5;
        p.waterlogging_lower_threshold = 0.2;
        p.inundation_slope = 0.25;
        p.inundation_threshold = 1.0;
        p.salinity_threshold = 1200.0;
        p.salinity_slope = 0.0002;
        tables.set_crop_parameters(1, 10, p);
        tables.set_remaining_crop(1, 10, 1.0);
        // Crop 2: fractions outside [0, 1] on every curve that can give them.
        CropParameters q = p;
        // Crop 2 has P3 1.5 and a negative P1, which take the drought curve outside [0, 1], and P5
        // 1.4 for waterlogging.
        q.drought_rate_at_lower = 1.5;
        q.drought_max_rate = -0.2;
        q.waterlogging_rate = 1.4;
        q.inundation_slope = 0.0;
        q.salinity_slope = 0.0;
        q.salinity_threshold = 3000.0;
        tables.set_crop_parameters(2, 10, q);
        tables.set_remaining_crop(2, 10, 0.75);
        tables.set_crop_parameters(3, 10, p);
        // Crop 3 has no remaining crop, so its cells are skipped.
        tables.set_remaining_crop(3, 10, 0.0);
        CropParameters crop5 = p;  // waterlogging from the surface down, salt with a steep slope
        crop5.waterlogging_lower_threshold = 0.4;
        crop5.waterlogging_upper_threshold = 0.9;
        crop5.salinity_slope = 0.5;
        crop5.drought_lower_threshold = 0.0;
        tables.set_crop_parameters(5, 10, crop5);
        tables.set_remaining_crop(5, 10, 0.5);
    }

    // Five days, the groundwater rising and falling between them: a third of
    // the cells flooded on each day, and some cells on every day.
    void days(const std::function<void()>& day) {
        // With the surface at 1, these depths are 2, 0.2, 0.05, -0.5, -0.2, 0.8 and 0.4, against a
        // root zone of 0.3.
        const double hgw[] = {-1.0, 0.8, 0.95, 1.5, 1.2, 0.2, 0.6};  // surface at 1, root zone 0.3
        std::vector<double>& h = layer_in_slot(svat, kSlotHgw).Values;
        for (std::size_t d = 0; d < 5; ++d) {
            // (k + d) % 3 moves the flooded third of the cells each day, so inundation counts both
            // build up and reset.
            for (std::size_t k = 0; k < h.size(); ++k) h[k] = (k + d) % 3 == 0 ? 1.5 : hgw[k % 7];
            day();
        }
    }
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    // memcmp compares the bits, so -0 differs from 0, and equal NaN bit patterns compare equal.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(DailyDamage, EveryCombinationOfKindsGivesThePlainDayToTheBit) {
    // Bits 0 to 4 choose the damage kinds and bit 5 chooses whether actual transpiration is
    // written.
    for (unsigned combination = 0; combination < 64; ++combination) {
        const DamageKinds kinds{(combination & 1) != 0, (combination & 2) != 0, (combination & 4) != 0,
                                (combination & 8) != 0, (combination & 16) != 0};
        const bool actual = (combination & 32) != 0;
        for (int threads : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << "kinds " << (combination & 31) << " actual " << actual << " threads "
                                            << threads);
            // Two identical fixtures are used: one runs through the kernel with a planned team,
            // the other through PlainDay.
            MixedCells kernel;
            MixedCells plain;
            for (MixedCells* m : {&kernel, &plain}) {
                layer_in_slot(m->damage.damage_layers, rec::actual_transpiration).WriteOutput = actual;
            }
            WorkerTeam team(threads);
            // The parts are planned for the team before the first day passes it to the kernel.
            plan_damage_parts(kernel.damage, team, WorkSharing{threads, 1});
            std::vector<DamageWarning> kernel_warnings;
            std::vector<DamageWarning> plain_warnings;
            kernel.days([&] {
                kernel.damage.warnings.clear();
                compute_crop_damage_of_day(kernel.tables, 10, kinds, kernel.damage, kernel.svat, &team);
                kernel_warnings.insert(kernel_warnings.end(), kernel.damage.warnings.begin(),
                                       kernel.damage.warnings.end());
            });
            plain.days([&] {
                PlainDay::run(plain.tables, 10, kinds, plain.damage.damage_layers, plain.damage.crop_cell_map,
                              plain.svat, plain_warnings);
            });
            for (int r = 1; r <= 12; ++r) {
                EXPECT_TRUE(same_bits(layer_in_slot(kernel.damage.damage_layers, r).Values,
                                      layer_in_slot(plain.damage.damage_layers, r).Values))
                    << "record " << r;
            }
            EXPECT_EQ(kernel_warnings, plain_warnings);
        }
    }
}

// The fixture must reach what the comparison above is meant to guard.
TEST(DailyDamage, MixedCellsReachWarningsOfEveryCurveAndEveryDamageKind) {
    MixedCells m;
    const DamageKinds all{true, true, true, true, true};
    std::vector<DamageWarning> warnings;
    m.days([&] {
        m.damage.warnings.clear();
        compute_crop_damage_of_day(m.tables, 10, all, m.damage, m.svat);
        warnings.insert(warnings.end(), m.damage.warnings.begin(), m.damage.warnings.end());
    });
    for (DamageWarning w : {DamageWarning::drought, DamageWarning::waterlogging}) {
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), w), warnings.end()) << static_cast<int>(w);
    }
    for (int r : {rec::drought, rec::inundation, rec::waterlogging, rec::salinity}) {
        const std::vector<double>& v = layer_in_slot(m.damage.damage_layers, r).Values;
        // The value 0.1 is excluded because it is a record's starting value; only new loss counts.
        EXPECT_TRUE(std::any_of(v.begin(), v.end(), [](double d) { return d > 0.0 && d != 0.1; })) << r;
    }
}

// A day shared over several threads gives the records and the warnings of
// one thread, to the bit and in order; so do the crops of the cells noted
// once instead of found every day.
TEST(DailyDamage, ThreadsGiveTheRecordsAndWarningsOfOneThread) {
    const DamageKinds all{true, true, true, true, true};
    // Each run builds its own team and fixture. With crops_noted, the crops of the cells are noted
    // before the parts are planned.
    const auto run = [&](int threads, bool crops_noted = false) {
        WorkerTeam team(threads);
        MixedCells m;
        if (crops_noted) note_crops_of_cells(m.damage, m.tables, m.svat);
        plan_damage_parts(m.damage, team, WorkSharing{threads, 1});
        EXPECT_EQ(m.damage.threads, static_cast<std::size_t>(threads));
        std::vector<DamageWarning> warnings;
        m.days([&] {
            m.damage.warnings.clear();
            compute_crop_damage_of_day(m.tables, 10, all, m.damage, m.svat, &team);
            warnings.insert(warnings.end(), m.damage.warnings.begin(), m.damage.warnings.end());
        });
        std::vector<std::vector<double>> records;
        for (int r = 1; r <= 12; ++r) records.push_back(layer_in_slot(m.damage.damage_layers, r).Values);
        return std::make_pair(records, warnings);
    };
    // The one-thread run without noted crops is the reference. It must produce warnings, so their
    // order is compared.
    const auto one = run(1);
    ASSERT_FALSE(one.second.empty());
    for (const bool crops_noted : {false, true}) {
        for (int threads : {1, 2, 3, 7}) {
            // That combination is the reference itself.
            if (threads == 1 && !crops_noted) continue;
            SCOPED_TRACE(::testing::Message() << threads << " threads, crops noted " << crops_noted);
            const auto several = run(threads, crops_noted);
            for (std::size_t r = 0; r < one.first.size(); ++r) {
                EXPECT_TRUE(same_bits(several.first[r], one.first[r])) << "record " << r + 1;
            }
            EXPECT_EQ(several.second, one.second);
        }
    }
}

// The day's parts share a round of the team with other work: each part of
// the other work runs once a day, whether the kernel computes the day or
// leaves it alone, and the records and warnings stay those of the day alone.
TEST(DailyDamage, ADaySharesItsRoundWithOtherWork) {
    const DamageKinds all{true, true, true, true, true};
    enum class Missing { none, every_record, drought_record };
    const struct {
        const char* name;
        int threads;
        int other_parts;
        Missing missing;
    } cases[] = {
        {"one thread", 1, 3, Missing::none},
        {"three threads", 3, 5, Missing::none},
        {"three threads, more other parts than kernel parts", 3, 40, Missing::none},
        {"no records: the other work alone", 3, 5, Missing::every_record},
        {"a record a kind needs missing: the other work alone", 3, 5, Missing::drought_record},
    };
    // Counts the runs of each part with atomics, since parts may run on different threads.
    struct OtherWork {
        std::vector<std::atomic<int>>* runs;
        std::size_t threads_;
        int parts() const { return static_cast<int>(runs->size()); }
        std::size_t threads() const { return threads_; }
        void run_part(int k) const { (*runs)[static_cast<std::size_t>(k)].fetch_add(1); }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerTeam team(c.threads);
        MixedCells shared;
        MixedCells alone;
        for (MixedCells* m : {&shared, &alone}) {
            plan_damage_parts(m->damage, team, WorkSharing{c.threads, 1});
            // The two fixtures are damaged the same way: one loses its last record slot, the other
            // is left with an empty drought record.
            if (c.missing == Missing::every_record) m->damage.damage_layers.layers.resize(kDamageRecordCount - 1);
            if (c.missing == Missing::drought_record) layer_in_slot(m->damage.damage_layers, rec::drought).Values = {};
        }
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.other_parts));
        const OtherWork other{&runs, static_cast<std::size_t>(c.threads)};
        std::vector<DamageWarning> shared_warnings;
        std::vector<DamageWarning> alone_warnings;
        shared.days([&] {
            shared.damage.warnings.clear();
            DamageDay day(shared.tables, 10, all, shared.damage, shared.svat);
            // The other work's parts and the day's parts run in one round of the team.
            // join_warnings gives the day's warnings afterwards.
            run_in_one_round(&team, other, day);
            const std::vector<DamageWarning>& w = day.join_warnings();
            shared_warnings.insert(shared_warnings.end(), w.begin(), w.end());
        });
        alone.days([&] {
            alone.damage.warnings.clear();
            compute_crop_damage_of_day(alone.tables, 10, all, alone.damage, alone.svat, &team);
            alone_warnings.insert(alone_warnings.end(), alone.damage.warnings.begin(), alone.damage.warnings.end());
        });
        // Five days, so each other part ran five times, whether or not the kernel computed
        // anything.
        for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 5);
        // Records are compared by slot even when the kernel left the day alone, so both fixtures
        // must still hold their starting values.
        for (std::size_t r = 0; r < shared.damage.damage_layers.layers.size(); ++r) {
            EXPECT_TRUE(same_bits(shared.damage.damage_layers.layers[r].Values,
                                  alone.damage.damage_layers.layers[r].Values))
                << "record " << r + 1;
        }
        EXPECT_EQ(shared_warnings, alone_warnings);
    }
}

}  // namespace
}  // namespace kelvaro
