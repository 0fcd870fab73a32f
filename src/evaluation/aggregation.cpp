/*
 * Sums and averages the cells of a grid set per district and crop for the yearly and long-term
 * tables. DistrictCropIndex::build gives 1-based indices to the districts and crops found in the
 * set, in ascending order of their identifiers. It also packs the district-crop pairs that hold
 * cells, together with the (0, c), (d, 0) and (0, 0) totals, into one run of element numbers, and
 * stores the elements of each cell. aggregate_by_district_and_crop builds the index on its first
 * use, clears the table of the requested kind and fills it with add_cells. add_cells adds a cell's
 * area, count and weighted values to each of its elements. After that, each aggregate function
 * turns the sums into means, depths, prices or values.
 */
#include "evaluation/aggregation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "crop_damage/crop_of_cell.hpp"
#include "crop_damage/evaluation_cell_sets.hpp"
#include "frame/frame.hpp"
#include "frame/memory_pages.hpp"
#include "frame/worker_team.hpp"
#include "frame/run_log.hpp"
#include "frame/switches.hpp"

namespace kelvaro {

namespace {

// An identifier map holds reals; the identifier is the value truncated
// toward zero, 0 when it is no positive whole number within range.
long long identifier_of(double value, double largest) {
    // Written with negated comparisons so that NaN also gives 0. For example, 3.7 gives 3, while
    // 0.5, -2 and NaN give 0.
    if (!(value >= 1.0) || !(value < largest + 1.0)) return 0;
    return static_cast<long long>(value);
}

// Largest district identifier the index accepts (beyond any zone code).
constexpr double kLargestDistrict = 9.0e15;

template <class T>
int index_in(const std::vector<T>& sorted, long long id) {
    // Binary search over the ascending identifiers. The result is 1-based, so the first identifier
    // has index 1; an identifier not found gives kNoIndex.
    auto it = std::lower_bound(sorted.begin(), sorted.end(), static_cast<T>(id));
    if (it == sorted.end() || static_cast<long long>(*it) != id) return kNoIndex;
    return static_cast<int>(it - sorted.begin()) + 1;
}

// Cell numbers k are 1-based, and the layer values are 0-based.
double value_at(const Layer& layer, int k) { return layer.Values[static_cast<std::size_t>(k - 1)]; }

// Divides a sum by the area it was weighted with; an element without cells
// or without area keeps 0.0.
void to_mean(double& sum, long long cell_count, double area) {
    if (cell_count != 0 && area != 0.0) sum /= area;
}

void to_depth(double& volume, long long cell_count, double sprinkled_area) {
    // Turns a volume summed over the cells back into a depth over the sprinkled area. For one cell
    // of 10000 m2 with a value of 30, the sum is 30 / 1000 x 10000 = 300 and the area 1 ha, so the
    // result is 300 / 10000 x 1000 = 30 again.
    if (cell_count != 0 && sprinkled_area != 0.0) volume = volume / (sprinkled_area * 10000.0) * 1000.0;
}

// Makes the table's `count` elements anew and adds every cell the index
// keeps to the elements `elements_of(k)` names: one more cell, its area in
// hectares (slot `area_slot` holds m2), and what the adder `cell(k, ha)`
// makes weighs in. The adder is made once per cell, so that what it reads of
// the cell is read once, not again for each element.
template <class Table, class ElementsOf, class Cell>
void add_cells(Table& table, const DistrictCropIndex& index, int count, const GridDefinition& set, int area_slot,
               ElementsOf elements_of, Cell cell) {
    // Drops every earlier sum. The table keeps a pointer to the index, so the index must outlive
    // the table.
    table.elements.assign(static_cast<std::size_t>(count), {});
    table.index = &index;
    table.allocated = true;
    const Layer& area = layer_in_slot(set, area_slot);
    for (int k = 1; k <= set.ncell; ++k) {
        // Cells that build left out have district 0 and weigh in nowhere, not even in the totals.
        if (index.cell_district(k) == 0) continue;
        const double ha = value_at(area, k) / 10000.0;
        const auto add = cell(k, ha);
        for (int e : elements_of(k)) {
            auto& x = table.elements[static_cast<std::size_t>(e)];
            x.cell_count += 1;
            x.area += ha;
            add(x);
        }
    }
}

// A cell's elements in the tables per district and crop: its (d, c) and (0, c).
auto district_crop_elements(const DistrictCropIndex& index) {
    return [&index](int k) {
        const auto& el = index.cell_elements(k);
        return std::array<int, 2>{el.dc, el.all_districts};
    };
}

// A cell's element in the tables per crop.
auto crop_element(const DistrictCropIndex& index) {
    // Crop index c goes to vector position c - 1, because crop tables have no all-crops element.
    return [&index](int k) { return std::array<int, 1>{index.cell_crop(k) - 1}; };
}

void aggregate_sprinkling(DistrictCropTable<SprinklingElement>& table, const DistrictCropIndex& index,
                          const GridDefinition& set) {
    namespace s = evaluation_slot;
    const Layer& area = layer_in_slot(set, s::area);
    const Layer& type = layer_in_slot(set, s::sprinkling_type);
    const Layer& surface = layer_in_slot(set, s::sprinkling_surface_water);
    const Layer& ground = layer_in_slot(set, s::sprinkling_groundwater);
    const Layer& labour = layer_in_slot(set, s::labour_cost);
    const Layer& energy = layer_in_slot(set, s::energy_cost);
    const Layer& levies = layer_in_slot(set, s::levies);
    const Layer& fixed = layer_in_slot(set, s::fixed_cost);
    // Sprinkling is the one kind that also fills (d, 0) and (0, 0), so each cell adds to four
    // elements.
    const auto all_four = [&index](int k) {
        const auto& el = index.cell_elements(k);
        return std::array<int, 4>{el.dc, el.all_districts, el.all_crops, el.total};
    };
    add_cells(table, index, index.element_count(), set, s::area, all_four, [&](int k, double ha) {
        const double m2 = value_at(area, k);
        const double t = value_at(type, k);
        return [&, k, ha, m2, t](SprinklingElement& x) {
            // Type 1 counts toward surface water and type 2 toward groundwater; a cell of any
            // other type adds only its area, count and costs.
            if (t == 1.0) {
                x.area_surface_water += ha;
                x.sprinkling_surface_water += value_at(surface, k) / 1000.0 * m2;
            } else if (t == 2.0) {
                x.area_groundwater += ha;
                x.sprinkling_groundwater += value_at(ground, k) / 1000.0 * m2;
            }
            // The costs stay sums over the cells, while the two volumes become depths below.
            x.labour_cost += value_at(labour, k);
            x.energy_cost += value_at(energy, k);
            x.tax += value_at(levies, k);
            x.fixed_cost += value_at(fixed, k);
        };
    });
    for (SprinklingElement& x : table.elements) {
        to_depth(x.sprinkling_surface_water, x.cell_count, x.area_surface_water);
        to_depth(x.sprinkling_groundwater, x.cell_count, x.area_groundwater);
    }
}

double long_term_yield_of(const Layer& long_term, const CropYieldConstants& constants, int crop_id, int k) {
    // When the long-term map was not read, the crop's constant long-term yield stands in for every
    // cell.
    return long_term.Created ? value_at(long_term, k) : crop_table_value(constants.crop_long_term_yield, crop_id);
}

void aggregate_damage_yield(Frame& frame, DistrictCropTable<DamageYieldElement>& table, const DistrictCropIndex& index,
                            const GridDefinition& set, const CropYieldConstants& constants) {
    namespace s = evaluation_slot;
    const Layer& actual = layer_in_slot(set, s::actual_yield);
    const Layer& potential = layer_in_slot(set, s::potential_yield);
    const Layer& long_term = layer_in_slot(set, s::long_term_potential_yield);
    const Layer& total = layer_in_slot(set, s::total_damage);
    const Layer& drought_l = layer_in_slot(set, s::drought_damage);
    const Layer& inundation_l = layer_in_slot(set, s::inundation_damage);
    const Layer& waterlogging_l = layer_in_slot(set, s::waterlogging_damage);
    const Layer& salinity_l = layer_in_slot(set, s::salinity_damage);
    // A fraction counts only while its switch is on, and only from a map that was read.
    const bool drought = drought_damage_enabled(frame) && drought_l.Created;
    const bool inundation = inundation_damage_enabled(frame) && inundation_l.Created;
    const bool waterlogging = waterlogging_damage_enabled(frame) && waterlogging_l.Created;
    const bool salinity = salinity_damage_enabled(frame) && salinity_l.Created;
    add_cells(table, index, index.element_count(), set, s::area, district_crop_elements(index), [&](int k, double ha) {
        // Looked up once per cell, since the adder below runs once for each of the cell's two
        // elements.
        const int crop_id = index.crop_id_of_index(index.cell_crop(k));
        return [&, k, ha, crop_id](DamageYieldElement& x) {
            x.actual_yield += ha * value_at(actual, k);
            x.potential_yield += ha * value_at(potential, k);
            x.long_term_yield += ha * long_term_yield_of(long_term, constants, crop_id, k);
            if (drought) x.drought_damage += ha * value_at(drought_l, k);
            if (inundation) x.inundation_damage += ha * value_at(inundation_l, k);
            if (waterlogging) x.waterlogging_damage += ha * value_at(waterlogging_l, k);
            if (salinity) x.salinity_damage += ha * value_at(salinity_l, k);
            x.total_damage += ha * value_at(total, k);
        };
    });
    for (DamageYieldElement& x : table.elements) {
        for (double* f : {&x.actual_yield, &x.potential_yield, &x.long_term_yield, &x.drought_damage,
                          &x.inundation_damage, &x.waterlogging_damage, &x.salinity_damage, &x.total_damage}) {
            // Each sum weighted by hectares becomes a mean over the element's area.
            to_mean(*f, x.cell_count, x.area);
        }
    }
}

void aggregate_crop_value(CropTable<CropValueElement>& table, const DistrictCropIndex& index, const GridDefinition& set,
                          const CropYieldConstants& constants) {
    namespace s = evaluation_slot;
    const Layer& actual = layer_in_slot(set, s::actual_yield);
    const Layer& potential = layer_in_slot(set, s::potential_yield);
    const Layer& long_term = layer_in_slot(set, s::long_term_potential_yield);
    add_cells(table, index, index.crop_count(), set, s::area, crop_element(index), [&](int k, double ha) {
        return [&, k, ha](CropValueElement& x) {
            x.actual_yield += ha * value_at(actual, k);
            x.potential_yield += ha * value_at(potential, k);
            const int crop_id = index.crop_id_of_index(index.cell_crop(k));
            x.long_term_yield += ha * long_term_yield_of(long_term, constants, crop_id, k);
        };
    });
    // The elements are means only after to_mean, and the price and values are computed from those
    // means.
    for (int c = 1; c <= index.crop_count(); ++c) {
        CropValueElement& x = table.elements[static_cast<std::size_t>(c - 1)];
        for (double* f : {&x.actual_yield, &x.potential_yield, &x.long_term_yield}) to_mean(*f, x.cell_count, x.area);
        const int id = index.crop_id_of_index(c);
        const double base = crop_table_value(constants.crop_base_price, id);
        // The elasticity turns the ratio of potential to long-term yield into a price, as worked
        // out in crop_price.
        x.price = crop_price(base, crop_table_value(constants.crop_price_elasticity, id), x.potential_yield,
                             x.long_term_yield);
        x.potential_value = base * x.potential_yield;
        x.actual_value = base * x.actual_yield;
    }
}

void aggregate_long_term_damage(DistrictCropTable<LongTermDamageElement>& table, const DistrictCropIndex& index,
                                const GridDefinition& set) {
    namespace s = long_term_slot;
    const Layer& drought = layer_in_slot(set, s::drought_damage);
    const Layer& wet = layer_in_slot(set, s::wet_damage);
    const Layer& total = layer_in_slot(set, s::total_damage);
    add_cells(table, index, index.element_count(), set, s::area, district_crop_elements(index), [&](int k, double ha) {
        return [&, k, ha](LongTermDamageElement& x) {
            x.drought_damage += ha * value_at(drought, k);
            x.wet_damage += ha * value_at(wet, k);
            x.total_damage += ha * value_at(total, k);
        };
    });
    for (LongTermDamageElement& x : table.elements) {
        for (double* f : {&x.drought_damage, &x.wet_damage, &x.total_damage}) to_mean(*f, x.cell_count, x.area);
    }
}

void aggregate_long_term_value(CropTable<LongTermValueElement>& table, const DistrictCropIndex& index,
                               const GridDefinition& set, const CropYieldConstants& constants) {
    namespace s = long_term_slot;
    const Layer& actual = layer_in_slot(set, s::actual_yield);
    const Layer& potential = layer_in_slot(set, s::potential_yield);
    add_cells(table, index, index.crop_count(), set, s::area, crop_element(index), [&](int k, double ha) {
        return [&, k, ha](LongTermValueElement& x) {
            x.actual_yield += ha * value_at(actual, k);
            // The potential yield falls back to the DOKA crop yield constant where the map was not
            // read.
            x.potential_yield +=
                ha * (potential.Created ? value_at(potential, k)
                                        : crop_table_value(constants.doka_crop_yield,
                                                           index.crop_id_of_index(index.cell_crop(k))));
        };
    });
    for (int c = 1; c <= index.crop_count(); ++c) {
        LongTermValueElement& x = table.elements[static_cast<std::size_t>(c - 1)];
        for (double* f : {&x.actual_yield, &x.potential_yield}) to_mean(*f, x.cell_count, x.area);
        // The long-term price is the fixed DOKA price, with no elasticity applied.
        x.price = crop_table_value(constants.doka_crop_price, index.crop_id_of_index(c));
        x.potential_value = x.price * x.potential_yield;
        x.actual_value = x.price * x.actual_yield;
    }
}

}  // namespace

int DistrictCropIndex::district_index_of_id(long long id) const { return index_in(district_ids_, id); }

int DistrictCropIndex::crop_index_of_id(long long id) const { return index_in(crop_ids_, id); }

void DistrictCropIndex::build(Frame& frame, const GridDefinition& set, int district_slot, int crop_slot,
                              int last_crop) {
    built = true;
    const std::size_t n = active_cells(set);
    const std::vector<double>& districts = layer_in_slot(set, district_slot).Values;
    const std::vector<double>& crops = layer_in_slot(set, crop_slot).Values;
    // Cells beyond the end of the layer count as having no district, and below as having no crop.
    const auto district_at = [&](std::size_t k) {
        return k < districts.size() ? identifier_of(districts[k], kLargestDistrict) : 0LL;
    };
    // The one answer to which crop grows here, in the set's numbering.
    const auto crop_at = [&](std::size_t k) {
        return k < crops.size() ? crop_number(crops[k], last_crop) : kNoCrop;
    };

    // The districts as the cells name them, each with its crops as bits
    // (crop numbers 1..15 as bits 0..14). Neighbouring cells mostly share a
    // district, so the list is short long before it is sorted.
    std::vector<std::pair<long long, unsigned>> named;
    // Bit c-1 is set for each crop number c found in a cell with a district.
    unsigned crops_present = 0;
    left_out_ = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const long long d = district_at(k);
        const int crop = crop_at(k);
        if (d == 0 || crop == kNoCrop) {
            ++left_out_;
            continue;
        }
        const unsigned bit = 1u << (crop - 1);
        // Merges only runs of adjacent cells. The same district can still appear several times
        // here, and those entries are joined after the sort.
        if (named.empty() || named.back().first != d) named.push_back({d, 0u});
        named.back().second |= bit;
        crops_present |= bit;
    }
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    crop_ids_.clear();
    std::array<int, kModelCropCount + 1> crop_index{};  // by crop number; 0: no crop of the set
    for (int crop = 1; crop <= last_crop; ++crop) {
        if (!(crops_present & (1u << (crop - 1)))) continue;
        crop_ids_.push_back(crop);
        // crop_index maps a crop number to its 1-based index. For example, crops 2 and 7 present
        // give crop 2 index 1 and crop 7 index 2.
        crop_index[static_cast<std::size_t>(crop)] = crop_count();
    }
    // Crop numbers as bits to crop indices as bits.
    const auto index_bits = [&](unsigned numbers) {
        unsigned bits = 0;
        for (int crop = 1; crop <= last_crop; ++crop) {
            if (numbers & (1u << (crop - 1))) bits |= 1u << (crop_index[static_cast<std::size_t>(crop)] - 1);
        }
        return bits;
    };
    district_ids_.clear();
    // Entry 0 stands for all districts and holds every crop index. With no crops at all, the mask
    // is 0.
    crop_mask_.assign(1, (1u << crop_count()) - 1u);  // every crop over all districts
    for (std::size_t i = 0; i < named.size();) {
        const long long d = named[i].first;
        unsigned numbers = 0;
        // ORs the crop bits of every entry for the same district that the sort brought together.
        for (; i < named.size() && named[i].first == d; ++i) numbers |= named[i].second;
        district_ids_.push_back(d);
        crop_mask_.push_back(index_bits(numbers));
    }
    district_ids_.shrink_to_fit();
    row_start_.assign(crop_mask_.size() + 1, 0);
    for (std::size_t d = 0; d < crop_mask_.size(); ++d) {
        // Each district takes 1 element for (d, 0) plus one per crop. For example, masks 0b11,
        // 0b01, 0b11 give row starts 0, 3, 5, 8, so that element_of(1, 1) = 4, element_of(2, 2) =
        // 7 and element_count() = 8.
        row_start_[d + 1] = row_start_[d] + 1 + std::popcount(crop_mask_[d]);
    }

    WorkerTeam& team = frame.team();
    const std::size_t threads = frame.sharing.cells.threads_or_one(n, team);
    make_rooms_on_team_pages(team, threads, n, cell_district_, cell_crop_, cell_elements_);
    cell_district_.assign(n, 0);
    cell_crop_.assign(n, 0);
    cell_elements_.assign(n, CellElements{});
    const int total = element_of(0, 0);
    long long last_id = 0;
    int last_index = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const long long id = district_at(k);
        const int crop = crop_at(k);
        if (id == 0 || crop == kNoCrop) continue;
        // Adjacent cells mostly share a district, so the binary search runs only when the
        // identifier changes. Since every valid identifier is at least 1, the first cell always
        // searches.
        if (id != last_id) {
            last_id = id;
            // The search always finds the identifier, because the loop above recorded every
            // district that holds a kept cell.
            last_index = district_index_of_id(id);
        }
        const int d = last_index;
        const int c = crop_index[static_cast<std::size_t>(crop)];
        cell_district_[k] = d;
        cell_crop_[k] = c;
        // Stores the cell's four element numbers once, so the tables do not recompute them per
        // cell.
        cell_elements_[k] = {element_of(d, c), element_of(0, c), element_of(d, 0), total};
    }

    if (left_out_ > 0) {
        log_xml_line(frame, "WARNING yearly evaluation: " + std::to_string(left_out_) +
                                " cells without a district (identifier below 1) or without a crop of 1-" +
                                std::to_string(last_crop) + " are left out of the district tables");
    }
}

double crop_price(double base_price, double elasticity, double potential_yield, double long_term_yield) {
    // An elasticity of 0 or more, or one that is NaN, leaves the base price unchanged. For
    // example, base 100, elasticity -2, potential 8 and long-term 2 give 100 x 4^-0.5 = 50.
    if (!(elasticity < 0.0)) return base_price;
    // A long-term yield of 0 under a positive yield makes the ratio infinite
    // and its negative power 0; only 0 / 0, no number at all, gets the cap.
    const double price = base_price * std::pow(potential_yield / long_term_yield, 1.0 / elasticity);
    if (std::isnan(price) || price > kPriceCap) return kPriceCap;
    return price;
}

void aggregate_by_district_and_crop(Frame& frame, AggregationTables& tables, const GridDefinition& set,
                                    const CropYieldConstants& constants, int kind) {
    const bool long_term = kind == 6 || kind == 7;
    // Kinds 4, 5 and any others return before an index is built.
    if (!long_term && (kind < 1 || kind > 3)) return;
    // Kinds 1 to 3 share one index and kinds 6 and 7 the other; each index is built once and then
    // kept for later calls.
    DistrictCropIndex& index = long_term ? tables.long_term_index : tables.evaluation_index;
    if (!index.built) {
        if (long_term) {
            index.build(frame, set, long_term_slot::district, long_term_slot::doka_crop, kDokaCropCount);
        } else {
            index.build(frame, set, evaluation_slot::district, evaluation_slot::crop, kModelCropCount);
        }
    }
    release_aggregation_tables(tables, kind);
    switch (kind) {
        case 1: aggregate_sprinkling(tables.sprinkling, index, set); break;
        case 2: aggregate_damage_yield(frame, tables.damage_yield, index, set, constants); break;
        case 3: aggregate_crop_value(tables.crop_value, index, set, constants); break;
        case 6: aggregate_long_term_damage(tables.long_term_damage, index, set); break;
        case 7: aggregate_long_term_value(tables.long_term_value, index, set, constants); break;
        default: break;
    }
}

// Resets the kind's table to empty and unallocated with no index, so its at() then reads as zero
// for a district-crop table.
void release_aggregation_tables(AggregationTables& tables, int kind) {
    switch (kind) {
        case 1: tables.sprinkling = {}; break;
        case 2: tables.damage_yield = {}; break;
        case 3: tables.crop_value = {}; break;
        case 6: tables.long_term_damage = {}; break;
        case 7: tables.long_term_value = {}; break;
        default: break;
    }
}

}  // namespace kelvaro
