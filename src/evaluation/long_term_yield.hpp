// Module e of the long-term evaluation: the long-term actual yield of every
// long-term cell, (1 - long-term total damage) x long-term potential yield,
// and the value table per DOKA crop over all districts together.
#pragma once

#include <string>

#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;
struct EvaluationState;
struct AggregationTables;
struct CropYieldConstants;

void update_long_term_yield_and_value(Frame& frame, GridState& grids, GridDefinition& long_term_layers,
                                      EvaluationState& state);

// The value table from the kind 7 tables.
void write_long_term_value_table(Frame& frame, const AggregationTables& tables, const CropYieldConstants& constants,
                                 const std::string& file_name);

}  // namespace kelvaro
