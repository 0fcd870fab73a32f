// Crop tables and translations of the damage model: the fraction of each
// model crop still on the land per decade and the decades the day loop must
// compute, the eleven crop parameters per crop and decade, and the
// translations from land-use class to model crop and DOKA crop and from soil
// unit to DOKA soil. Built once at set-up; every look-up is range-safe, so a
// number from an input file can never index outside a table.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace kelvaro {

class Frame;

inline constexpr int kModelCropCount = 15;
inline constexpr int kDokaCropCount = 14;
inline constexpr int kDecadeCount = 36;
inline constexpr int kLanduseClassCount = 46;
inline constexpr int kNoCrop = -9999;  // also "no DOKA soil"
inline constexpr int kCropParameterCount = 11;

// The response-curve parameters of one crop in one decade, P1..P11 in the
// column order of the crop-parameter file.
struct CropParameters {
    double drought_max_rate = 0.0;              // P1
    double drought_upper_threshold = 0.0;       // P2
    double drought_rate_at_lower = 0.0;         // P3
    double drought_lower_threshold = 0.0;       // P4
    double waterlogging_rate = 0.0;             // P5
    double waterlogging_upper_threshold = 0.0;  // P6
    double waterlogging_lower_threshold = 0.0;  // P7
    double inundation_slope = 0.0;              // P8
    double inundation_threshold = 0.0;          // P9
    double salinity_threshold = 0.0;            // P10
    double salinity_slope = 0.0;                // P11

    // P1..P11 in order, for the tests.
    std::array<double, kCropParameterCount> to_array() const;
};

// What happened to one pair of a translation file.
enum class PairStore {
    stored,
    key_out_of_range,    // class or unit outside its table: nothing stored
    value_out_of_range,  // crop above the crops of the target tables: stored as no crop
};

class CropTables {
public:
    CropTables();

    // ---- remaining crop and update flags ----
    // Fraction of `crop` (1-15) on the land in `decade` (1-36); 0 outside the table.
    double remaining_crop(int crop, int decade) const {
        return in_crop_decade(crop, decade) ? remaining_[index(crop, decade)] : 0.0;
    }
    // Sets one entry; false (nothing stored) when crop or decade is outside the table.
    bool set_remaining_crop(int crop, int decade, double value);
    void clear_remaining_crop();
    // Sets the flag of every decade in which some crop has a value above 0.
    void compute_update_flags();
    // Whether the day loop computes on a day of `decade`; false outside 1-36.
    bool update_flag(int decade) const {
        return decade >= 1 && decade <= kDecadeCount && update_flags_[static_cast<std::size_t>(decade - 1)];
    }
    // Decade 1 at index 0.
    const std::array<bool, kDecadeCount>& update_flags() const { return update_flags_; }

    // ---- crop parameters ----
    // The parameters of `crop` in `decade`; all zero outside the table.
    const CropParameters& crop_parameters(int crop, int decade) const {
        return in_crop_decade(crop, decade) ? parameters_[index(crop, decade)] : no_parameters_;
    }
    bool set_crop_parameters(int crop, int decade, const CropParameters& value);
    void clear_crop_parameters();

    // ---- land-use translations ----
    // Model crop 1-15 of a land-use class, or kNoCrop (class outside 1-46,
    // no crop, or a table not built).
    int crop_of_landuse(int landuse_class) const { return translate(landuse_to_crop_, landuse_class); }
    // DOKA crop 1-14 of a land-use class, or kNoCrop.
    int doka_crop_of_landuse(int landuse_class) const {
        return translate(landuse_to_doka_crop_, landuse_class);
    }
    // A value of 0 or less is stored as no crop; one above 15 (14) too, and
    // reported as value_out_of_range.
    PairStore set_landuse_crop(long long landuse_class, long long crop);
    PairStore set_landuse_doka_crop(long long landuse_class, long long doka_crop);

    bool landuse_to_crop_built = false;
    bool landuse_to_doka_crop_built = false;

    // ---- soil translation ----
    // DOKA soil of a soil unit (1..soil_unit_count()), or kNoCrop when the
    // unit is outside the table or has none. Not checked against 1-72: the
    // number only names DOKA table files.
    int doka_soil_of_unit(int unit) const {
        return unit >= 1 && unit <= soil_unit_count() ? soil_to_doka_soil_[static_cast<std::size_t>(unit - 1)]
                                                      : kNoCrop;
    }
    int soil_unit_count() const { return static_cast<int>(soil_to_doka_soil_.size()); }
    // Creates the table with `count` units, each without a DOKA soil.
    void create_soil_translation(int count) { soil_to_doka_soil_.assign(static_cast<std::size_t>(count), kNoCrop); }
    PairStore set_doka_soil(long long unit, long long doka_soil);

    std::string zireltype_setting;  // "2016" or "2012" once read
    bool zireltype_read = false;
    bool soil_translation_built = false;

private:
    static bool in_crop_decade(int crop, int decade) {
        return crop >= 1 && crop <= kModelCropCount && decade >= 1 && decade <= kDecadeCount;
    }
    static std::size_t index(int crop, int decade) {
        return static_cast<std::size_t>((crop - 1) * kDecadeCount + (decade - 1));
    }
    static int translate(const std::array<int, kLanduseClassCount>& table, int landuse_class) {
        if (landuse_class < 1 || landuse_class > kLanduseClassCount) return kNoCrop;
        int crop = table[static_cast<std::size_t>(landuse_class - 1)];
        return crop > 0 ? crop : kNoCrop;
    }

    std::array<double, kModelCropCount * kDecadeCount> remaining_{};
    std::array<bool, kDecadeCount> update_flags_{};
    std::array<CropParameters, kModelCropCount * kDecadeCount> parameters_{};
    CropParameters no_parameters_{};
    std::array<int, kLanduseClassCount> landuse_to_crop_{};
    std::array<int, kLanduseClassCount> landuse_to_doka_crop_{};
    std::vector<int> soil_to_doka_soil_;
};

// Readers: each fills its table from the built-in defaults or from the file
// the control file names, showing its progress on console row 23.
void read_remaining_crop(Frame& frame, CropTables& tables);       // also the update flags
void read_crop_parameters(Frame& frame, CropTables& tables);
void read_landuse_translation(Frame& frame, CropTables& tables);  // builds the tables that are due and not built
void read_soil_translation(Frame& frame, CropTables& tables);     // only with module d or e on, once per run
// No run calls this; it is kept, and KeptOperations tests it.
int soil_map_unit_count(Frame& frame, CropTables& tables);        // 370 for "2016", 72 for "2012", else 0

}  // namespace kelvaro
