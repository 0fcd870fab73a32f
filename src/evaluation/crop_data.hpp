// Per-crop constants of the yearly evaluation (long-term transpiration and
// yield, prices and elasticities, the DOKA crops' yields and prices) and the
// default cost rates of sprinkling: built-in values that four optional crop
// data files replace entry by entry, once per run.
#pragma once

#include <array>

#include "crop_damage/crop_tables.hpp"

namespace kelvaro {

class Frame;

using ModelCropValues = std::array<double, kModelCropCount>;  // crop 1 at index 0
using DokaCropValues = std::array<double, kDokaCropCount>;

struct CropYieldConstants {
    double labour_rate = 0.25;               // Euro per mm per ha
    double energy_rate = 0.78;               // Euro per mm per ha
    double investment_surface_water = 1130.0;  // Euro per ha
    double investment_groundwater = 960.0;
    double write_off_surface_water = 10.0;   // years
    double write_off_groundwater = 10.0;
    double maintenance_surface_water = 2.5;  // percent of the investment per year
    double maintenance_groundwater = 2.5;
    double levy_surface_water = 0.0;         // Euro per m3
    double levy_groundwater = 0.0;
    double interest_rate = 4.0;              // percent

    ModelCropValues crop_long_term_tpot{};   // mm
    ModelCropValues crop_long_term_yield{};  // per ha
    ModelCropValues crop_base_price{};       // Euro per unit
    ModelCropValues crop_price_elasticity{};
    DokaCropValues doka_crop_yield{};
    DokaCropValues doka_crop_price{};

    double sprinkling_reduction = 0.8;

    bool built = false;  // the files are read once per run
};

// The value of a model crop (1-15) or DOKA crop (1-14); 0.0 for any other
// number, so a crop from a map can never index outside the tables.
template <std::size_t N>
double crop_table_value(const std::array<double, N>& values, long long crop) {
    return crop >= 1 && crop <= static_cast<long long>(N) ? values[static_cast<std::size_t>(crop - 1)] : 0.0;
}

// The built-in record: cost rates, per-crop tables, reduction 0.8.
CropYieldConstants default_crop_yield_constants();

// First call of a run: the defaults, then the files of "KELVARO gewasdata
// opbrengst", "DOKA gewasdata opbrengst", "KELVARO gewasdata waarde" and
// "DOKA gewasdata waarde" when named. Later calls do nothing.
void read_crop_data_files(Frame& frame, CropYieldConstants& constants);

}  // namespace kelvaro
