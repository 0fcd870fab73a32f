// Numeric helpers kept with the run frame for the models: RD grid coordinates
// to WGS84, linear interpolation in an x/y table, and index sorts.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace kelvaro {

class Frame;

// Latitude and longitude (decimal degrees, WGS84) of RD coordinates in metres,
// by the polynomial approximation around the RD origin (155000, 463000).
// No run calls this; it is kept, and RdToWgs84 tests it.
double rd_to_latitude(double x, double y);
// No run calls this; it is kept, and RdToWgs84 tests it.
double rd_to_longitude(double x, double y);

// Points of a piecewise linear function, x increasing; `y` as long as `x`.
struct AfgenTable {
    std::vector<double> x;
    std::vector<double> y;
    bool allocated = false;
};

// Linear interpolation; constant beyond the first and the last point. A table
// that holds no data stops the run.
// No run calls this; it is kept, and Afgen tests it.
double afgen_interpolate(Frame& frame, const AfgenTable& table, double abscissa);

// The 1-based positions of `values` in "increase" or "decrease" order; equal
// values keep their order of appearance. Afterwards every element of `values`
// holds the mark 99999 ("increase") or -99999 ("decrease"). Another order text
// leaves `values` unchanged and gives the positions as they stand (1, 2, ...).
// No run calls this; it is kept, and SortIndex tests it.
std::vector<int> sort_index_real(std::span<double> values, std::string_view order);
// No run calls this; it is kept, and SortIndex tests it.
std::vector<int> sort_index_int(std::span<int> values, std::string_view order);

// Sorts `keys` in place and puts `companions` in the same order. Another order
// text, or arrays of different lengths, leave both unchanged.
// No run calls this; it is kept, and SortPair tests it.
void sort_pair(std::span<double> keys, std::span<double> companions, std::string_view order);

}  // namespace kelvaro
