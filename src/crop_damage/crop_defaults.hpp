// The built-in tables the readers fall back on when the control file names
// no input file for them.
#pragma once

#include <span>

namespace kelvaro {

// One value of one crop over a run of decades.
struct DecadeRun {
    int crop;
    int first_decade;
    int last_decade;
    double value;
};

// The decade-constant parameters of one crop.
struct CropConstants {
    int crop;
    double drought_upper_threshold;  // P2
    double salinity_threshold;       // P10
    double salinity_slope;           // P11
};

struct LanduseDefault {
    int landuse_class;
    int crop;
    int doka_crop;
};

// Inundation threshold P9 of every crop and decade (eight nines, not 1.0E8).
inline constexpr double kDefaultInundationThreshold = 99999999.0;

std::span<const DecadeRun> default_remaining_crop();   // every other entry 0
std::span<const CropConstants> default_crop_constants();  // crops not listed: 0
std::span<const DecadeRun> default_drought_max_rate();    // P1; other decades 0
std::span<const DecadeRun> default_drought_rate_at_lower();  // P3; other decades 0
std::span<const LanduseDefault> default_landuse_pairs();  // every other class none
std::span<const int> default_soil_translation_2016();     // units 1-370
std::span<const int> default_soil_translation_2012();     // units 1-72

}  // namespace kelvaro
