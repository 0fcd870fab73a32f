// Districts and crops numbered in ascending order, kept sparse, and the
// tables per district and crop with their sums, means and the price step.
#include "evaluation/aggregation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "evaluation/evaluation_test_support.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::fill_slot;
using testing::make_cell_set;
using testing::TestFrame;
namespace s = evaluation_slot;

// build numbers the distinct district identifiers 1.. in ascending order, whatever order the cells
// come in: 7, 3, 12, 4.9→4 and 7.2→7 give 3, 4, 7, 12. Crops are numbered the same way: 2, 2, 1,
// 15.5→15, 2 give 1, 2, 15.
TEST(DistrictCropIndex, NumbersIdentifiersInAscendingOrder) {
    TestFrame t;
    t.use_control_file("*\n");
    t.open_run_files();
    // Five cells, each carrying every evaluation slot.
    GridDefinition set = make_cell_set(5, kEvaluationSlotCount);
    fill_slot(set, s::district, {7, 3, 12, 4.9, 7.2});
    fill_slot(set, s::crop, {2, 2, 1, 15.5, 2});
    DistrictCropIndex index;
    index.build(t.frame(), set, s::district, s::crop, kModelCropCount);

    ASSERT_EQ(index.district_count(), 4);
    const long long ids[] = {3, 4, 7, 12};
    for (int d = 1; d <= 4; ++d) EXPECT_EQ(index.district_id_of_index(d), ids[d - 1]);
    struct Lookup {
        long long id;
        int index;
    };
    // Identifiers absent from the set answer kNoIndex, whether they lie below the first
    // identifier, between two present ones, beyond the last, or are 0.
    for (Lookup l : {Lookup{3, 1}, {4, 2}, {7, 3}, {12, 4}, {1, kNoIndex}, {5, kNoIndex}, {13, kNoIndex},
                     {0, kNoIndex}}) {
        EXPECT_EQ(index.district_index_of_id(l.id), l.index) << l.id;
    }
    ASSERT_EQ(index.crop_count(), 3);
    EXPECT_EQ(index.crop_id_of_index(1), 1);
    EXPECT_EQ(index.crop_id_of_index(2), 2);
    EXPECT_EQ(index.crop_id_of_index(3), 15);
    // cell_district takes a 1-based cell number and returns the district's index, not its
    // identifier.
    EXPECT_EQ(index.cell_district(4), 2);  // 4.9 counts as 4
    EXPECT_EQ(index.cell_district(5), 3);  // 7.2 as 7
    // Every cell has a district of at least 1 and a crop of 1-15, so none is left out.
    EXPECT_EQ(index.cells_left_out(), 0);
}

TEST(DistrictCropIndex, WorkedExampleSevenThreeTwelve) {
    TestFrame t;
    t.use_control_file("*\n");
    GridDefinition set = make_cell_set(3, kEvaluationSlotCount);
    fill_slot(set, s::district, {7, 3, 12});
    fill_slot(set, s::crop, {1, 1, 1});
    DistrictCropIndex index;
    index.build(t.frame(), set, s::district, s::crop, kModelCropCount);
    // | identifier | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11 | 12 |
    // | index      | - | - | 1 | - | - | - | 2 | - | - | -  | -  | 3  |
    const int expected[13] = {kNoIndex, kNoIndex, kNoIndex, 1, kNoIndex, kNoIndex, kNoIndex,
                               2,        kNoIndex, kNoIndex, kNoIndex, kNoIndex, 3};
    EXPECT_EQ(index.district_count(), 3);
    // Slot 0 of expected is padding, so the array is indexed directly by identifier.
    for (int id = 1; id <= 12; ++id) EXPECT_EQ(index.district_index_of_id(id), expected[id]) << id;
    EXPECT_EQ(index.district_id_of_index(1), 3);
    EXPECT_EQ(index.district_id_of_index(2), 7);
    EXPECT_EQ(index.district_id_of_index(3), 12);
}

TEST(DistrictCropIndex, NineDigitCodesStaySparse) {
    TestFrame t;
    t.use_control_file("*\n");
    GridDefinition set = make_cell_set(3, kEvaluationSlotCount);
    fill_slot(set, s::district, {987654321, 123456789, 987654321});
    fill_slot(set, s::crop, {1, 2, 2});
    DistrictCropIndex index;
    index.build(t.frame(), set, s::district, s::crop, kModelCropCount);
    // The repeated 987654321 counts once, and the index sorts it after 123456789 even though it
    // appears first.
    EXPECT_EQ(index.district_count(), 2);
    EXPECT_EQ(index.district_id_of_index(1), 123456789);
    EXPECT_EQ(index.district_index_of_id(987654321), 2);
    // (0,0), (1,0), (2,0), (0,1), (0,2), (1,2), (2,1), (2,2): nothing near the identifiers' size.
    EXPECT_EQ(index.element_count(), 8);
}

TEST(DistrictCropIndex, CellsWithoutDistrictOrCropAreLeftOutWithOneWarning) {
    TestFrame t;
    t.use_control_file("*\n");
    t.open_run_files();
    GridDefinition set = make_cell_set(7, kEvaluationSlotCount);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // District 0.5 truncates to 0, and 0, -3 and NaN are all below 1; crops 16 and 0 fall outside
    // 1-15. That leaves six of the seven cells out.
    fill_slot(set, s::district, {5, 0, 0.5, -3, 5, 5, nan});
    fill_slot(set, s::crop, {1, 1, 1, 1, 16, 0, 1});
    DistrictCropIndex index;
    index.build(t.frame(), set, s::district, s::crop, kModelCropCount);
    EXPECT_EQ(index.district_count(), 1);
    EXPECT_EQ(index.crop_count(), 1);
    EXPECT_EQ(index.cells_left_out(), 6);
    // A left-out cell reports district index 0.
    for (int k = 2; k <= 7; ++k) EXPECT_EQ(index.cell_district(k), 0) << k;
    // The six cells produce a single warning carrying the count, not one warning per cell.
    EXPECT_NE(t.log_text().find("WARNING yearly evaluation: 6 cells without a district (identifier below 1) or "
                                "without a crop of 1-15 are left out of the district tables"),
              std::string::npos);
}

// Four cells in two districts: two grass cells sprinkled from surface water
// and groundwater, one maize cell of type 1 and a cell without sprinkling.
GridDefinition sprinkling_set() {
    // Areas are in m², so 20000 is 2 ha. A cell of sprinkling type 1 contributes only its
    // surface-water depth and type 2 only its groundwater depth; type 0 contributes area and costs
    // alone, as the rows below show.
    GridDefinition set = make_cell_set(4, kEvaluationSlotCount);
    fill_slot(set, s::district, {20, 20, 10, 10});
    fill_slot(set, s::crop, {1, 1, 2, 1});
    fill_slot(set, s::area, {20000, 10000, 5000, 10000});
    fill_slot(set, s::sprinkling_type, {1, 2, 1, 0});
    fill_slot(set, s::sprinkling_surface_water, {100, 50, 40, 70});
    fill_slot(set, s::sprinkling_groundwater, {30, 60, 20, 80});
    fill_slot(set, s::labour_cost, {50, 15, 5, 0});
    fill_slot(set, s::energy_cost, {156, 46.8, 15.6, 0});
    fill_slot(set, s::levies, {1, 2, 3, 0});
    fill_slot(set, s::fixed_cost, {335.14, 123, 80, 0});
    return set;
}

TEST(Aggregation, SprinklingTableWorkedNumbers) {
    TestFrame t;
    t.use_control_file("*\n");
    GridDefinition set = sprinkling_set();
    AggregationTables tables;
    // Kind 1 builds the sprinkling table.
    aggregate_by_district_and_crop(t.frame(), tables, set, default_crop_yield_constants(), 1);
    const auto& idx = tables.evaluation_index;
    ASSERT_TRUE(tables.sprinkling.allocated);
    // District 10 gets index 1 and district 20 index 2.
    ASSERT_EQ(idx.district_count(), 2);  // 10, 20
    ASSERT_EQ(idx.crop_count(), 2);      // 1, 2

    // Hand-worked: surface water depth = volume (mm / 1000 x m2) / (ha x 10000) x 1000.
    struct Row {
        int d, c;
        long long cells;
        double area, area_sw, depth_sw, area_gw, depth_gw, labour, energy, tax, fixed;
    };
    // Index 0 stands for "all" in either position. Depths are area-weighted means over the
    // sprinkled area, while costs are sums: labour for district 20 grass is 50 + 15 = 65, and
    // fixed cost is 335.14 + 123 = 458.14.
    const Row rows[] = {
        // district 20, grass: (100 mm on 2 ha) and (60 mm gw on 1 ha)
        {2, 1, 2, 3.0, 2.0, 100.0, 1.0, 60.0, 65, 202.8, 3, 458.14},
        // district 10, grass: unsprinkled cell adds only area and costs
        {1, 1, 1, 1.0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0},
        {1, 2, 1, 0.5, 0.5, 40.0, 0.0, 0.0, 5, 15.6, 3, 80},
        // all districts, grass
        {0, 1, 3, 4.0, 2.0, 100.0, 1.0, 60.0, 65, 202.8, 3, 458.14},
        // district 10, all crops: 0.5 ha at 40 mm
        {1, 0, 2, 1.5, 0.5, 40.0, 0.0, 0.0, 5, 15.6, 3, 80},
        // everything: surface water (2 ha x 100 + 0.5 ha x 40) / 2.5 ha = 88 mm
        {0, 0, 4, 4.5, 2.5, 88.0, 1.0, 60.0, 70, 218.4, 6, 538.14},
    };
    for (const Row& r : rows) {
        const SprinklingElement& x = tables.sprinkling.at(r.d, r.c);
        SCOPED_TRACE(::testing::Message() << "(" << r.d << ", " << r.c << ")");
        EXPECT_EQ(x.cell_count, r.cells);
        EXPECT_NEAR(x.area, r.area, 1e-12);
        EXPECT_NEAR(x.area_surface_water, r.area_sw, 1e-12);
        EXPECT_NEAR(x.sprinkling_surface_water, r.depth_sw, 1e-9);
        EXPECT_NEAR(x.area_groundwater, r.area_gw, 1e-12);
        EXPECT_NEAR(x.sprinkling_groundwater, r.depth_gw, 1e-9);
        EXPECT_NEAR(x.labour_cost, r.labour, 1e-9);
        EXPECT_NEAR(x.energy_cost, r.energy, 1e-9);
        EXPECT_NEAR(x.tax, r.tax, 1e-9);
        EXPECT_NEAR(x.fixed_cost, r.fixed, 1e-9);
    }
    // District 20 grows no maize: no element, all zero.
    EXPECT_EQ(idx.element_of(2, 2), -1);
    EXPECT_EQ(tables.sprinkling.at(2, 2).cell_count, 0);

    // A second call without a release rebuilds the table afresh.
    aggregate_by_district_and_crop(t.frame(), tables, set, default_crop_yield_constants(), 1);
    EXPECT_EQ(tables.sprinkling.at(0, 0).cell_count, 4);
    // Release takes the same kind number, so kind 1 frees only the sprinkling table.
    release_aggregation_tables(tables, 1);
    EXPECT_FALSE(tables.sprinkling.allocated);
    EXPECT_TRUE(tables.sprinkling.elements.empty());
}

TEST(Aggregation, EmptySetHasTheSingleTotalElement) {
    TestFrame t;
    t.use_control_file("*\n");
    GridDefinition set = make_cell_set(0, kEvaluationSlotCount);
    // The slots exist but hold no cells, so the index builds with zero districts and zero crops.
    for (int slot : {s::district, s::crop, s::area}) fill_slot(set, slot, {});
    AggregationTables tables;
    for (int kind : {1, 2, 3}) {
        aggregate_by_district_and_crop(t.frame(), tables, set, default_crop_yield_constants(), kind);
    }
    EXPECT_EQ(tables.evaluation_index.district_count(), 0);
    EXPECT_EQ(tables.evaluation_index.crop_count(), 0);
    EXPECT_TRUE(tables.sprinkling.allocated);
    EXPECT_EQ(tables.sprinkling.elements.size(), 1u);
    // The sprinkling table keeps a single (all, all) element even when empty, while the crop-value
    // table, indexed by crop alone, has no elements at all.
    EXPECT_EQ(tables.sprinkling.at(0, 0).area, 0.0);
    EXPECT_TRUE(tables.crop_value.allocated);
    EXPECT_TRUE(tables.crop_value.elements.empty());
    // Kinds 4 and 5 do nothing.
    aggregate_by_district_and_crop(t.frame(), tables, set, default_crop_yield_constants(), 4);
    release_aggregation_tables(tables, 5);
}

TEST(Aggregation, DamageAndYieldMeansFollowTheSwitches) {
    TestFrame t;
    // Drought damage is switched on and salinity damage off, so the salinity means stay 0 despite
    // the 0.9 in every cell.
    t.use_control_file("droogteschade = ja\nzoutschade = nee\n");
    GridDefinition set = make_cell_set(3, kEvaluationSlotCount);
    fill_slot(set, s::district, {1, 1, 2});
    fill_slot(set, s::crop, {1, 1, 1});
    fill_slot(set, s::area, {30000, 10000, 10000});
    fill_slot(set, s::potential_yield, {10000, 6000, 8000});
    fill_slot(set, s::actual_yield, {8000, 6000, 4000});
    fill_slot(set, s::total_damage, {0.2, 0.0, 0.5});
    fill_slot(set, s::drought_damage, {0.1, 0.3, 0.5});
    fill_slot(set, s::salinity_damage, {0.9, 0.9, 0.9});
    AggregationTables tables;
    const CropYieldConstants constants = default_crop_yield_constants();
    aggregate_by_district_and_crop(t.frame(), tables, set, constants, 2);
    const DamageYieldElement& d1 = tables.damage_yield.at(1, 1);
    EXPECT_EQ(d1.cell_count, 2);
    EXPECT_DOUBLE_EQ(d1.area, 4.0);
    // Means are area-weighted in ha: cells of 3 ha and 1 ha give (3 × 10000 + 6000) / 4 = 9000.
    EXPECT_DOUBLE_EQ(d1.potential_yield, (3 * 10000 + 6000) / 4.0);
    EXPECT_DOUBLE_EQ(d1.actual_yield, (3 * 8000 + 6000) / 4.0);
    EXPECT_DOUBLE_EQ(d1.long_term_yield, 10500);  // no slot 22: the crop's constant
    EXPECT_DOUBLE_EQ(d1.drought_damage, (3 * 0.1 + 0.3) / 4.0);
    EXPECT_DOUBLE_EQ(d1.salinity_damage, 0.0);
    // Total damage is (3 × 0.2 + 1 × 0.0) / 4 = 0.15.
    EXPECT_DOUBLE_EQ(d1.total_damage, 0.6 / 4.0);
    const DamageYieldElement& all = tables.damage_yield.at(0, 1);
    EXPECT_EQ(all.cell_count, 3);
    EXPECT_DOUBLE_EQ(all.total_damage, (0.6 + 0.5) / 5.0);

    // With slot 22 present its values are the long-term yield.
    fill_slot(set, s::long_term_potential_yield, {9000, 9000, 12000});
    aggregate_by_district_and_crop(t.frame(), tables, set, constants, 2);
    // The cells weigh 3, 1 and 1 ha: (3 × 9000 + 1 × 9000 + 1 × 12000) / 5 = 9600.
    EXPECT_DOUBLE_EQ(tables.damage_yield.at(0, 1).long_term_yield, (4 * 9000 + 12000) / 5.0);
}

TEST(Aggregation, PriceStep) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // | base | elasticity | mean potential | mean long-term | price  |
    struct Row {
        double base, e, potential, long_term, price;
    };
    const Row rows[] = {
        {2.0, -1.0, 50, 100, 4.0},      // 2.0 x 0.5^-1
        {2.0, -1.0, 100, 50, 1.0},      // a good year lowers the price
        {2.0, -0.5, 50, 100, 8.0},      // 2.0 x 0.5^-2
        {2.0, 0.0, 50, 100, 2.0},       // elasticity 0: the base price
        {2.0, 0.0, 0, 0, 2.0},          // ... whatever the yields
        {2.0, -1.0, 0.0001, 100, 9999.0},  // above the cap
        {2.0, -1.0, 0, 100, 9999.0},    // 0 to a negative power
        {2.0, -1.0, 0, 0, 9999.0},      // 0 / 0
        {2.0, -1.0, 50, 0, 0.0},        // an infinite ratio to a negative power
        {2.0, -0.5, 50, 0, 0.0},
        {2.0, -1.0, inf, 100, 0.0},
        {2.0, -1.0, inf, inf, 9999.0},  // no number
        {2.0, -1.0, nan, 100, 9999.0},
        {2.0, nan, 50, 100, 2.0},
    };
    // The rows fit base × (potential / long-term)^(1 / elasticity). Elasticity 0 or NaN returns
    // the base price; results above the cap, 0/0 and non-numbers return 9999; an infinite ratio to
    // a negative power returns 0.
    for (const Row& r : rows) {
        EXPECT_DOUBLE_EQ(crop_price(r.base, r.e, r.potential, r.long_term), r.price)
            << r.base << " " << r.e << " " << r.potential << " " << r.long_term;
    }
}

TEST(Aggregation, CropValueTableUsesTheBasePriceForValues) {
    TestFrame t;
    t.use_control_file("*\n");
    GridDefinition set = make_cell_set(2, kEvaluationSlotCount);
    fill_slot(set, s::district, {1, 2});
    fill_slot(set, s::crop, {4, 4});
    fill_slot(set, s::area, {10000, 10000});
    fill_slot(set, s::potential_yield, {40, 60});
    fill_slot(set, s::actual_yield, {20, 40});
    fill_slot(set, s::long_term_potential_yield, {100, 100});
    CropYieldConstants constants = default_crop_yield_constants();
    // Crop 4 is element 3 of the constants arrays, which are indexed from zero.
    constants.crop_base_price[3] = 2.0;
    constants.crop_price_elasticity[3] = -1.0;
    AggregationTables tables;
    aggregate_by_district_and_crop(t.frame(), tables, set, constants, 3);
    ASSERT_EQ(tables.crop_value.elements.size(), 1u);
    // The one crop present has crop index 1.
    const CropValueElement& x = tables.crop_value.at(1);
    EXPECT_EQ(x.cell_count, 2);
    EXPECT_DOUBLE_EQ(x.area, 2.0);
    EXPECT_DOUBLE_EQ(x.potential_yield, 50);
    // The price uses the means: potential (40 + 60) / 2 = 50 against long-term 100 gives 2.0 ×
    // 0.5^-1 = 4.0.
    EXPECT_DOUBLE_EQ(x.price, 4.0);
    EXPECT_DOUBLE_EQ(x.potential_value, 100.0);
    // Values use the base price rather than the computed price: 2.0 × 50 = 100 and 2.0 × (20 + 40)
    // / 2 = 60.
    EXPECT_DOUBLE_EQ(x.actual_value, 60.0);
}

TEST(Aggregation, LongTermKindsUseTheirOwnIndex) {
    TestFrame t;
    t.use_control_file("*\n");
    namespace l = long_term_slot;
    GridDefinition set = make_cell_set(3, kLongTermSlotCount);
    fill_slot(set, l::district, {5, 5, 6});
    fill_slot(set, l::doka_crop, {13, 1, 1});
    fill_slot(set, l::area, {10000, 30000, 10000});
    fill_slot(set, l::drought_damage, {0.1, 0.2, 0.3});
    fill_slot(set, l::wet_damage, {0.0, 0.4, 0.0});
    fill_slot(set, l::total_damage, {0.1, 0.6, 0.3});
    fill_slot(set, l::actual_yield, {8, 7000, 9000});
    AggregationTables tables;
    const CropYieldConstants constants = default_crop_yield_constants();
    // Kinds 6 and 7 read the long-term slots and build long_term_index from the district and DOKA
    // crop slots, leaving the evaluation index unbuilt.
    aggregate_by_district_and_crop(t.frame(), tables, set, constants, 6);
    aggregate_by_district_and_crop(t.frame(), tables, set, constants, 7);
    EXPECT_FALSE(tables.evaluation_index.built);
    const auto& idx = tables.long_term_index;
    ASSERT_EQ(idx.crop_count(), 2);
    EXPECT_EQ(idx.crop_id_of_index(2), 13);
    // DOKA crops 1 and 13 get indices 1 and 2. The (all, crop 1) element weighs cells of 3 ha and
    // 1 ha: (3 × 0.6 + 0.3) / 4 = 0.525.
    EXPECT_DOUBLE_EQ(tables.long_term_damage.at(0, 1).total_damage, (3 * 0.6 + 0.3) / 4.0);
    EXPECT_DOUBLE_EQ(tables.long_term_damage.at(1, 2).drought_damage, 0.1);
    const LongTermValueElement& grass = tables.long_term_value.at(1);
    EXPECT_DOUBLE_EQ(grass.potential_yield, 10500);  // no slot 9: the DOKA crop's yield
    EXPECT_DOUBLE_EQ(grass.actual_yield, (3 * 7000 + 9000) / 4.0);
    // Each expected value multiplies the crop's mean yield by a per-crop factor from the default
    // constants.
    EXPECT_DOUBLE_EQ(grass.potential_value, 0.113 * 10500);
    EXPECT_DOUBLE_EQ(tables.long_term_value.at(2).actual_value, 4570.0 * 8);
}

}  // namespace
}  // namespace kelvaro
