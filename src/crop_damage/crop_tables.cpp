/*
 * Implements the setters of CropTables and the two readers that fill the remaining-crop fraction
 * and the crop parameters per crop and decade. Both readers go through read_decade_crop_table.
 * When table_file_name names a file, it reads fixed-column records (decade, crop, then values from
 * column 21) and stores through a member-function pointer. Otherwise it calls the built-in default
 * setter. Each reader clears its table first, and read_remaining_crop recomputes the update flags
 * last, so the flags always match what was just loaded.
 */
#include "crop_damage/crop_tables.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "crop_damage/crop_defaults.hpp"
#include "crop_damage/table_files.hpp"
#include "frame/frame.hpp"
#include "frame/run_status.hpp"
#include "frame/table_reading.hpp"

namespace kelvaro {

// ---- CropTables ----

std::array<double, kCropParameterCount> CropParameters::to_array() const {
    // Same order as the struct members; the aggregate initialisation in read_crop_parameters
    // relies on that order too, so columns, members and this array must change together.
    return {drought_max_rate,      drought_upper_threshold,      drought_rate_at_lower,
            drought_lower_threshold, waterlogging_rate,           waterlogging_upper_threshold,
            waterlogging_lower_threshold, inundation_slope,       inundation_threshold,
            salinity_threshold,    salinity_slope};
}

// Every land-use class starts as no crop, so a class that no translation pair names translates to
// kNoCrop.
CropTables::CropTables() {
    landuse_to_crop_.fill(kNoCrop);
    landuse_to_doka_crop_.fill(kNoCrop);
}

// A crop or decade outside the table stores nothing and returns false, so numbers taken from an
// input file never index outside remaining_.
bool CropTables::set_remaining_crop(int crop, int decade, double value) {
    if (!in_crop_decade(crop, decade)) return false;
    remaining_[index(crop, decade)] = value;
    return true;
}

void CropTables::clear_remaining_crop() { remaining_.fill(0.0); }

// Rebuilt from scratch each call. For example, crop 3 with 0.5 in decade 10 sets the flag at index
// 9. Values of 0, negative values or NaN set no flag because they fail the > 0 test.
void CropTables::compute_update_flags() {
    update_flags_.fill(false);
    for (int crop = 1; crop <= kModelCropCount; ++crop) {
        for (int decade = 1; decade <= kDecadeCount; ++decade) {
            if (remaining_[index(crop, decade)] > 0.0) update_flags_[static_cast<std::size_t>(decade - 1)] = true;
        }
    }
}

bool CropTables::set_crop_parameters(int crop, int decade, const CropParameters& value) {
    if (!in_crop_decade(crop, decade)) return false;
    parameters_[index(crop, decade)] = value;
    return true;
}

void CropTables::clear_crop_parameters() { parameters_.fill(CropParameters{}); }

namespace {

// The class is checked first, so an out-of-range class stores nothing. A crop above crop_count
// overwrites the entry with kNoCrop and reports it. For example, class 5 with crop 16 (count 15)
// sets entry 4 to kNoCrop and returns value_out_of_range. A crop of 0 or less is stored as kNoCrop
// but still counts as stored.
PairStore store_crop(std::array<int, kLanduseClassCount>& table, long long landuse_class, long long crop,
                     int crop_count) {
    if (landuse_class < 1 || landuse_class > kLanduseClassCount) return PairStore::key_out_of_range;
    int& entry = table[static_cast<std::size_t>(landuse_class - 1)];
    if (crop > crop_count) {
        entry = kNoCrop;
        return PairStore::value_out_of_range;
    }
    entry = crop > 0 ? static_cast<int>(crop) : kNoCrop;
    return PairStore::stored;
}

}  // namespace

PairStore CropTables::set_landuse_crop(long long landuse_class, long long crop) {
    return store_crop(landuse_to_crop_, landuse_class, crop, kModelCropCount);
}

PairStore CropTables::set_landuse_doka_crop(long long landuse_class, long long doka_crop) {
    return store_crop(landuse_to_doka_crop_, landuse_class, doka_crop, kDokaCropCount);
}

// Units are checked against the current table size, so create_soil_translation must run first;
// with an empty table every unit is key_out_of_range.
PairStore CropTables::set_doka_soil(long long unit, long long doka_soil) {
    if (unit < 1 || unit > soil_unit_count()) return PairStore::key_out_of_range;
    soil_to_doka_soil_[static_cast<std::size_t>(unit - 1)] = static_cast<int>(doka_soil);
    return PairStore::stored;
}

// ---- readers of the fixed-column tables ----

namespace {

// Whether a record has a place in the tables; one warning when it has not.
bool placed_in_tables(TableFile& file, long long decade, long long crop) {
    // The message names whichever numbers are bad. For example, decade 40 and crop 0 give "decade
    // 40 outside 1-36, crop 0 outside 1-15, record skipped".
    bool decade_ok = decade >= 1 && decade <= kDecadeCount;
    bool crop_ok = crop >= 1 && crop <= kModelCropCount;
    if (decade_ok && crop_ok) return true;
    std::string what;
    if (!decade_ok) what = "decade " + std::to_string(decade) + " outside 1-36";
    if (!crop_ok) what += (what.empty() ? "crop " : ", crop ") + std::to_string(crop) + " outside 1-15";
    file.warn(file.line_number(), what + ", record skipped");
    return false;
}

// The table file the optional item names, else the built-in table that
// `set_defaults` sets. Every record of the file: its decade and crop
// (columns 1-10 and 11-20), then the values `read_values(file, line)` reads
// from column 21 on, set by `set` where the record has a place in the tables.
template <class ReadValues, class Value>
void read_decade_crop_table(Frame& frame, std::string_view item, CropTables& tables, void (*set_defaults)(CropTables&),
                            ReadValues read_values, bool (CropTables::*set)(int crop, int decade, Value)) {
    const std::optional<std::string> name = table_file_name(frame, item, "O");
    if (!name) {
        set_defaults(tables);
        show_subprocess(frame, "done");
        return;
    }
    TableFile file(frame, *name);
    std::string line;
    while (file.next_line(line)) {
        long long decade = 0;
        long long crop = 0;
        if (!read_int_field(line, 1, 10, decade) || !read_int_field(line, 11, 10, crop)) file.stop_bad_record();
        // The value columns are read before the placement check, so an unreadable value reaches
        // stop_bad_record even in a record that would be skipped.
        const auto values = read_values(file, line);
        if (placed_in_tables(file, decade, crop)) {
            (tables.*set)(static_cast<int>(crop), static_cast<int>(decade), values);
        }
    }
    file.close();
}

// Only the decades inside the runs are set; every other entry keeps the 0 that read_remaining_crop
// cleared in.
void set_default_remaining_crop(CropTables& tables) {
    for (const DecadeRun& r : kRemainingCrop) {
        for (int decade = r.first_decade; decade <= r.last_decade; ++decade) {
            tables.set_remaining_crop(r.crop, decade, r.value);
        }
    }
}

// A local table is built with the default inundation threshold everywhere. Per-crop constants are
// then applied across all 36 decades, and the runs add P1 and P3. Every parameter not named here
// stays zero. The result is copied into tables afterwards.
void set_default_crop_parameters(CropTables& tables) {
    CropParameters base;
    base.inundation_threshold = kDefaultInundationThreshold;
    std::array<CropParameters, kModelCropCount * kDecadeCount> table;
    table.fill(base);
    auto at = [&](int crop, int decade) -> CropParameters& {
        // Same crop-major layout as CropTables::index: crop 2, decade 1 lands at index 36.
        return table[static_cast<std::size_t>((crop - 1) * kDecadeCount + decade - 1)];
    };
    for (const CropConstants& c : kCropConstants) {
        for (int decade = 1; decade <= kDecadeCount; ++decade) {
            CropParameters& p = at(c.crop, decade);
            p.drought_upper_threshold = c.drought_upper_threshold;
            p.salinity_threshold = c.salinity_threshold;
            p.salinity_slope = c.salinity_slope;
        }
    }
    // The pointer to a member lets one loop write whichever parameter a run table is for.
    const auto set_runs = [&](std::span<const DecadeRun> runs, double CropParameters::*parameter) {
        for (const DecadeRun& r : runs) {
            for (int decade = r.first_decade; decade <= r.last_decade; ++decade) {
                at(r.crop, decade).*parameter = r.value;
            }
        }
    };
    set_runs(kDroughtMaxRate, &CropParameters::drought_max_rate);
    set_runs(kDroughtRateAtLower, &CropParameters::drought_rate_at_lower);
    for (int crop = 1; crop <= kModelCropCount; ++crop) {
        for (int decade = 1; decade <= kDecadeCount; ++decade) {
            tables.set_crop_parameters(crop, decade, at(crop, decade));
        }
    }
}

}  // namespace

void read_remaining_crop(Frame& frame, CropTables& tables) {
    // Clearing first leaves 0 for each crop and decade that the file does not list.
    tables.clear_remaining_crop();
    const auto read_fraction = [](TableFile& file, const std::string& line) {
        double value = 0.0;
        // "(2I10, F10.0)": a fraction written without a point is whole.
        if (!read_real_field(line, 21, 10, 0, value)) file.stop_bad_record();
        return value;
    };
    read_decade_crop_table(frame, "resterend gewas", tables, set_default_remaining_crop, read_fraction,
                           &CropTables::set_remaining_crop);
    // Must follow the read, whichever source filled the table, or the day loop would skip or
    // compute decades by stale flags.
    tables.compute_update_flags();
}

void read_crop_parameters(Frame& frame, CropTables& tables) {
    // Pairs that the file does not list stay all zero.
    tables.clear_crop_parameters();
    const auto read_parameters = [](TableFile& file, const std::string& line) {
        // "(2I10, 11F10.0)"
        std::array<double, kCropParameterCount> p{};
        for (int i = 0; i < kCropParameterCount; ++i) {
            // Parameter i sits in columns 21+10i to 30+10i; for example P11 (i = 10) starts at
            // column 121.
            if (!read_real_field(line, 21 + 10 * i, 10, 0, p[static_cast<std::size_t>(i)])) file.stop_bad_record();
        }
        // Expands the eleven reals into the members in declaration order.
        return std::apply([](auto... value) { return CropParameters{value...}; }, p);
    };
    read_decade_crop_table(frame, "gewasparameters", tables, set_default_crop_parameters, read_parameters,
                           &CropTables::set_crop_parameters);
}

}  // namespace kelvaro
