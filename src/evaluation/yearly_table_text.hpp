// The yearly district tables of the sprinkling costs and of the crop yield
// and value: their heads, the block of each year and their log lines, from
// the tables per district and crop of the same year end.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

class Frame;
struct EvaluationState;

// The label of a model crop 1-15 ("-  1: gras"); empty for any other number.
std::string_view model_crop_label(int crop);

// The sprinkling amounts and the sprinkling costs table, each when its item
// is present (from the sprinkling table, kind 1).
void write_sprinkling_tables(Frame& frame, EvaluationState& state);
// The damage-fraction table and then the yield table (damage and yield
// table, kind 2), each when its item is present.
void write_damage_and_yield_tables(Frame& frame, EvaluationState& state);
// The value table (crop value table, kind 3) and then the yield-in-Keuro
// table, each when its item is present.
void write_value_tables(Frame& frame, EvaluationState& state);

}  // namespace kelvaro
