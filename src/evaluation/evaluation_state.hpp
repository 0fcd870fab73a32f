// What the yearly evaluation keeps from one year end to the next.
#pragma once

#include <array>
#include <string>

#include "evaluation/aggregation.hpp"
#include "evaluation/crop_data.hpp"
#include "evaluation/doka_tables.hpp"

namespace kelvaro {

// The "first write" flags of the yearly district tables: each table gets its
// head at its first write in a run and a block every later year.
struct YearlyTableFlags {
    bool sprinkling_amounts_written = false;
    bool sprinkling_costs_written = false;
    bool damage_fractions_written = false;
    bool crop_yield_written = false;
    bool crop_value_written = false;
    bool crop_yield_euro_written = false;
};

// What the long-term evaluation keeps during its one run: its value formats
// and the DOKA damage tables.
struct LongTermState {
    bool first_call_done = false;
    std::string damage_format = "f12.3";  // "Format schade"
    std::string yield_format = "f12.1";   // "Format opbrengst"
    DokaTables doka;
};

struct EvaluationState {
    // The yearly evaluations before the current one: 0 during the first.
    int year_counter = 0;
    bool first_call_done = false;

    CropYieldConstants constants;
    AggregationTables aggregation;
    YearlyTableFlags tables;
    LongTermState long_term;  // modules d and e

    // Sprinkling costs.
    bool sprinkling_first_call_done = false;
    std::string cost_format = "f12.3";

    // Crop yield and value.
    bool yield_first_call_done = false;
    std::string yield_format = "f12.3";
    std::string value_format = "f12.3";
    bool damage_table_on = false;  // set once "uitv. dervingsfracties tabel" is found
    // Crops whose long-term transpiration divisor was 0 or less, warned once each.
    std::array<bool, kModelCropCount + 1> tpot_divisor_warned{};
};

}  // namespace kelvaro
