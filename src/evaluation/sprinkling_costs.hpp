// Module a of the yearly evaluation: the yearly cost of sprinkling per cell
// (labour, energy, levies on the water, and the fixed cost of the
// installation as an annuity plus maintenance and insurance), written as
// yearly grids and, when asked, as district tables of the sprinkled areas
// and amounts and of the costs.
#pragma once

namespace kelvaro {

class Frame;
class GridState;
struct GridDefinition;
struct YearEnd;
class InputMapCheck;

// The year end's set holds the district, crop and area slots already.
void update_sprinkling_costs(YearEnd& year_end);

// The set-up check of the maps that update_sprinkling_costs reads as inputs
// of the run (InputMapCheck).
void check_sprinkling_cost_maps(InputMapCheck& check);

// The type of sprinkling of every cell of `set` into `slot`: the map or the
// number of "uitv. beregeningstype" while the per-step model runs alongside,
// else of "beregeningstype". A cell the map leaves without data holds the
// set's nodata and, like every type but 1 and 2, counts as not sprinkled.
void read_sprinkling_type(Frame& frame, GridState& grids, GridDefinition& set, int slot);
// The set-up check of that map, while the per-step model does not give it.
void check_sprinkling_type_map(InputMapCheck& check);

// The cost rates of one water source at one cell.
struct SprinklingRates {
    double labour = 0.0;       // Euro per mm per ha
    double energy = 0.0;       // Euro per mm per ha
    double levy = 0.0;         // Euro per m3
    double investment = 0.0;   // Euro per ha
    double write_off = 0.0;    // years
    double maintenance = 0.0;  // percent of the investment per year
    double interest = 0.0;     // percent
};

// r (1 + r)^n / ((1 + r)^n - 1) with r = interest / 100; 1 / n at r = 0.
double annuity_factor(double interest_percent, double write_off_years);

struct SprinklingCosts {
    double labour = 0.0, energy = 0.0, levies = 0.0, fixed = 0.0;  // Euro
};
// The costs of a cell of `area_m2` sprinkled with `depth_mm`.
SprinklingCosts sprinkling_costs(double area_m2, double depth_mm, const SprinklingRates& rates);

}  // namespace kelvaro
