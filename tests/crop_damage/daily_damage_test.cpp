#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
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
    GridDefinition svat;
    DamageState damage;
    CropTables tables;
    DamageKinds kinds{true, true, true, true, true};
    CropParameters p;

    explicit Kernel(int cells = 1) {
        svat.ncell = cells;
        svat.layers.assign(kSvatSlotCount, Layer{});
        for (int s : {kSlotHgw, kSlotPsgw, kSlotPssw, kSlotEic, kSlotTact, kSlotTpot, kSlotTrel, kSlotSalt,
                      kSlotAreaAr, kSlotAreaGl, kSlotAreaLu, kSlotAreaDprz}) {
            create_layer(layer_in_slot(svat, s), "", "", std::nullopt, "", false, svat);
        }
        svat.header.nodata = -9999.0;
        for (int k = 1; k <= cells; ++k) {
            set(kSlotAreaLu, k, 1.0);
            set(kSlotAreaAr, k, 625.0);
            set(kSlotTrel, k, 1.0);  // no transpiration deficit
            set(kSlotAreaGl, k, 1.0);
            set(kSlotAreaDprz, k, 0.5);
            set(kSlotHgw, k, -1.0);  // deep groundwater: dry, drought gate open
        }
        GridDefinition& set_ = damage.damage_layers;
        set_.ncell = cells;
        set_.layers.assign(kDamageRecordCount, Layer{});
        for (int r = 1; r <= 12; ++r) {
            create_layer(layer_in_slot(set_, r), "", "", std::nullopt, "", r != 1, set_);
        }
        for (double& v : layer_in_slot(set_, rec::survival_state).Values) v = 1.0;
        for (double& v : layer_in_slot(set_, rec::survival).Values) v = 1.0;
        for (int k = 1; k <= cells; ++k) damage.crop_cell_map.push_back(k);
        tables.set_landuse_crop(1, 1);
        tables.set_remaining_crop(1, 10, 1.0);
        p.inundation_threshold = 1e8;  // no inundation damage unless a case asks
        p.waterlogging_lower_threshold = -1.0;
    }
    void set(int slot, int k, double v) { layer_in_slot(svat, slot).Values[static_cast<std::size_t>(k - 1)] = v; }
    // Through a string: assigning the pointer trips a false -Wrestrict in g++ 12.
    void unit(int slot, const char* u) { layer_in_slot(svat, slot).ReadUnit = std::string(u); }
    double at(int record, int j = 1) const {
        return layer_in_slot(damage.damage_layers, record).Values[static_cast<std::size_t>(j - 1)];
    }
    void day(int decade = 10) {
        tables.set_crop_parameters(1, decade, p);
        damage.warnings.clear();
        compute_crop_damage_of_day(tables, decade, kinds, damage, svat);
    }
};

double round6(double v) { return std::round(v * 1e6) / 1e6; }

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
    const struct {
        const char* name;
        std::function<double()> computed;
        double expected;
    } cases[] = {
        {"drought 0.5 alone: survival", [] {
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
             return round6(k.at(rec::drought));
         }, 0.066967},
        {"drought 0.3 and salinity 0.1: split 3 to 1", [] {
             Kernel k;
             k.p.drought_rate_at_lower = 0.3;
             k.p.drought_lower_threshold = 0.9;
             k.p.salinity_slope = 0.1;
             k.set(kSlotTrel, 1, 0.5);
             k.set(kSlotSalt, 1, 1.0);
             k.day();
             EXPECT_NEAR(k.at(rec::drought) + k.at(rec::salinity), k.at(rec::total), 1e-15);
             return round6(k.at(rec::drought) / k.at(rec::salinity));
         }, 3.0},
        {"w at 1e-5 changes nothing", [] {
             Kernel k;
             k.p.drought_rate_at_lower = 1e-5;
             k.p.drought_lower_threshold = 0.9;
             k.set(kSlotTrel, 1, 0.5);
             k.day();
             for (int r = rec::survival; r <= rec::salinity; ++r) EXPECT_EQ(k.at(r), r == rec::survival ? 1.0 : 0.0);
             return k.at(rec::survival_state) + k.at(rec::total);
         }, 1.0},
        {"inundation P9 2, P8 0.25: y = 3", [] {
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
             CropParameters p;
             p.inundation_threshold = 2;
             return inundation_damage_fraction(p, 1e8 - 1);
         }, 0.0},
        {"inundation P8 0: y = 1e8", [] {
             CropParameters p;
             p.inundation_threshold = 2;
             return inundation_damage_fraction(p, 1e8);
         }, 1.0},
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
             k.unit(kSlotSalt, "kg.m-3");
             k.set(kSlotSalt, 1, 14.8);
             k.day();
             EXPECT_EQ(round6(salinity_damage_fraction(crop1_decade10, 14800)), 0.5);
             return round6(k.at(rec::survival));  // (1 - 0.5)^0.1
         }, 0.933033},
        {"625 m2, Tpot -1.25 m3, Eic -0.3125 m3: mm", [] {
             Kernel k;
             k.unit(kSlotTpot, "m3");
             k.unit(kSlotEic, "m3");
             k.set(kSlotTpot, 1, -1.25);
             k.set(kSlotEic, 1, -0.3125);
             k.day();
             return k.at(rec::potential_transpiration);
         }, 2.5},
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
    EXPECT_DOUBLE_EQ(k.at(rec::actual_transpiration), 0.75);
    // Transpiration only with drought or waterlogging damage on.
    k.kinds.drought = false;
    k.day();
    EXPECT_DOUBLE_EQ(k.at(rec::potential_transpiration), 2 * 0.25);
}

TEST(DailyDamage, SaltAtNodataCountsAsZero) {
    Kernel k;
    k.kinds = {false, false, false, true, false};
    k.p.salinity_threshold = -2.0;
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
    EXPECT_EQ(k.damage.warnings, (std::vector<DamageWarning>{DamageWarning::drought}));
    EXPECT_EQ(k.at(rec::total), 0.0);
    EXPECT_EQ(drought_damage_fraction(k.p, 0.5), 0.0);
}

}  // namespace
}  // namespace kelvaro
