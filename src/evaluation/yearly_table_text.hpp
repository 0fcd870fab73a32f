// The district tables of the evaluation, from its tables per district and
// crop: the yearly ones of the sprinkling costs and of the crop yield and
// value (a head at their first write in a run, a block every year end, a log
// line each time), and the two of the long-term evaluation, once per run.
#pragma once

#include <string>

namespace kelvaro {

class Frame;
struct EvaluationState;
struct AggregationTables;

// The sprinkling amounts and the sprinkling costs table, each when its item
// is present (from the sprinkling table, kind 1).
void write_sprinkling_tables(Frame& frame, EvaluationState& state);
// The damage-fraction table and then the yield table (damage and yield
// table, kind 2), each when its item is present.
void write_damage_and_yield_tables(Frame& frame, EvaluationState& state);
// The value table (crop value table, kind 3) and then the yield-in-Keuro
// table, each when its item is present.
void write_value_tables(Frame& frame, EvaluationState& state);

// The district table of the long-term damage from the kind 6 tables, and the
// value table per DOKA crop from the kind 7 tables.
void write_long_term_damage_table(Frame& frame, const AggregationTables& tables, const std::string& file_name);
void write_long_term_value_table(Frame& frame, const AggregationTables& tables, const std::string& file_name);

}  // namespace kelvaro
