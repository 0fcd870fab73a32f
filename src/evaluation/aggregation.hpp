// Results per district and crop: the districts and crops of a cell set
// numbered in ascending order of their identifiers, and the tables of one
// kind built from the set's slots (counts, areas in hectares, sums and
// area-weighted means). District index 0 is all districts, crop index 0
// (sprinkling only) all crops.
//
// District identifiers are zone codes of any size: the index keeps them in
// sorted vectors and the tables hold only the district-crop pairs that occur,
// so nothing is ever as large as the largest identifier.
#pragma once

#include <bit>
#include <vector>

#include "evaluation/crop_data.hpp"
#include "grids/layer.hpp"

namespace kelvaro {

class Frame;

inline constexpr int kNoIndex = -9999;

class DistrictCropIndex {
public:
    bool built = false;

    int district_count() const { return static_cast<int>(district_ids_.size()); }
    int crop_count() const { return static_cast<int>(crop_ids_.size()); }
    // 1-based index of an identifier, or kNoIndex.
    int district_index_of_id(long long id) const;
    int crop_index_of_id(long long id) const;
    long long district_id_of_index(int d) const { return district_ids_[static_cast<std::size_t>(d - 1)]; }
    int crop_id_of_index(int c) const { return crop_ids_[static_cast<std::size_t>(c - 1)]; }

    // The element number of (d, c), or -1 when no table has that element:
    // every (d, c) that holds cells, every (0, c), (d, 0) and (0, 0), numbered
    // in ascending order of (d, c).
    int element_of(int d, int c) const {
        if (d < 0 || d > district_count() || c < 0 || c > crop_count()) return -1;
        const std::size_t i = static_cast<std::size_t>(d);
        if (c == 0) return row_start_[i];
        const unsigned bit = 1u << (c - 1);
        if ((crop_mask_[i] & bit) == 0) return -1;
        return row_start_[i] + 1 + std::popcount(crop_mask_[i] & (bit - 1));
    }
    int element_count() const { return row_start_.empty() ? 0 : row_start_.back(); }

    // Per cell k (1-based): its district and crop index, 0 when the cell is
    // left out (no district, or no crop of the set's numbering).
    int cell_district(int k) const { return cell_district_[static_cast<std::size_t>(k - 1)]; }
    int cell_crop(int k) const { return cell_crop_[static_cast<std::size_t>(k - 1)]; }
    int cells_left_out() const { return left_out_; }

    // Numbers the districts (slot `district_slot`) and crops (`crop_slot`,
    // valid 1..`last_crop`) of the set's cells. A district identifier below 1
    // (after truncation toward zero) or a crop outside 1..`last_crop` leaves
    // the cell out of every table; one log warning gives their count.
    void build(Frame& frame, const GridDefinition& set, int district_slot, int crop_slot, int last_crop);

    // The element numbers of a cell's (d, c), (0, c), (d, 0) and (0, 0).
    struct CellElements {
        int dc = -1, all_districts = -1, all_crops = -1, total = -1;
    };
    const CellElements& cell_elements(int k) const { return cell_elements_[static_cast<std::size_t>(k - 1)]; }

private:
    std::vector<long long> district_ids_;  // ascending
    std::vector<int> crop_ids_;            // ascending
    // Per district index 0..district_count: the crop indices with cells as
    // bits (crops number at most 15), and the number of its (d, 0) element.
    std::vector<unsigned> crop_mask_;
    std::vector<int> row_start_;  // one more than districts: the end
    std::vector<int> cell_district_;
    std::vector<int> cell_crop_;
    std::vector<CellElements> cell_elements_;
    int left_out_ = 0;
};

struct SprinklingElement {
    long long cell_count = 0;
    double area = 0.0;  // ha
    double area_surface_water = 0.0;
    double sprinkling_surface_water = 0.0;  // mm over the sprinkled area
    double area_groundwater = 0.0;
    double sprinkling_groundwater = 0.0;
    double labour_cost = 0.0;  // Euro
    double energy_cost = 0.0;
    double tax = 0.0;
    double fixed_cost = 0.0;
};

struct DamageYieldElement {
    long long cell_count = 0;
    double area = 0.0;
    double actual_yield = 0.0;
    double potential_yield = 0.0;
    double long_term_yield = 0.0;
    double drought_damage = 0.0;
    double inundation_damage = 0.0;
    double waterlogging_damage = 0.0;
    double salinity_damage = 0.0;
    double total_damage = 0.0;
};

struct CropValueElement {
    long long cell_count = 0;
    double area = 0.0;
    double actual_yield = 0.0;
    double potential_yield = 0.0;
    double long_term_yield = 0.0;
    double price = 0.0;
    double potential_value = 0.0;
    double actual_value = 0.0;
};

struct LongTermDamageElement {
    long long cell_count = 0;
    double area = 0.0;
    double drought_damage = 0.0;
    double wet_damage = 0.0;
    double total_damage = 0.0;
};

struct LongTermValueElement {
    long long cell_count = 0;
    double area = 0.0;
    double actual_yield = 0.0;
    double potential_yield = 0.0;
    double price = 0.0;
    double potential_value = 0.0;
    double actual_value = 0.0;
};

// A table over the elements of an index; an element the index does not
// have reads as all zero.
template <class Element>
struct DistrictCropTable {
    std::vector<Element> elements;
    bool allocated = false;
    const DistrictCropIndex* index = nullptr;

    const Element& at(int d, int c) const {
        static const Element none{};
        const int e = index ? index->element_of(d, c) : -1;
        return e < 0 ? none : elements[static_cast<std::size_t>(e)];
    }
};

// A table per crop index 1..crop_count.
template <class Element>
struct CropTable {
    std::vector<Element> elements;
    bool allocated = false;
    const DistrictCropIndex* index = nullptr;

    const Element& at(int c) const { return elements[static_cast<std::size_t>(c - 1)]; }
};

struct AggregationTables {
    DistrictCropIndex evaluation_index;  // kinds 1-3, over `evaluation_layers`
    DistrictCropIndex long_term_index;   // kinds 6 and 7, over `long_term_layers`

    DistrictCropTable<SprinklingElement> sprinkling;        // kind 1
    DistrictCropTable<DamageYieldElement> damage_yield;     // kind 2
    CropTable<CropValueElement> crop_value;                 // kind 3
    DistrictCropTable<LongTermDamageElement> long_term_damage;  // kind 6
    CropTable<LongTermValueElement> long_term_value;        // kind 7
};

// Builds the tables of `kind` (1, 2, 3 from `set` = evaluation_layers; 6, 7
// from `set` = long_term_layers) from the slots the caller filled; any other
// kind does nothing. The set's index is built at its first use.
void aggregate_by_district_and_crop(Frame& frame, AggregationTables& tables, const GridDefinition& set,
                                    const CropYieldConstants& constants, int kind);
void release_aggregation_tables(AggregationTables& tables, int kind);

// The price of a crop from its base price P, elasticity e and the mean
// potential and long-term yields: P x (potential / long-term)^(1/e) capped at
// 9999.0 when e < 0 (a ratio that is no number, 0 / 0, gives the cap; a
// long-term yield of 0 under a positive potential one gives 0.0), P when
// e >= 0.
double crop_price(double base_price, double elasticity, double potential_yield, double long_term_yield);

inline constexpr double kPriceCap = 9999.0;

}  // namespace kelvaro
