/*
 * Numeric helpers. RD coordinates go to WGS84 by polynomials in the offset from the RD origin.
 * AFGEN tables give linear interpolation. Index sorts work by repeated selection, and sort_pair
 * uses them to put two arrays in the same order.
 */
#include "frame/numeric_utils.hpp"

#include <algorithm>
#include <cstddef>

#include "frame/errors.hpp"
#include "frame/frame.hpp"

namespace kelvaro {

namespace {

struct Term {
    int p;  // power of dx
    int q;  // power of dy
    double coefficient;
};

// Arc seconds per power of (dx, dy) in units of 100 km.
constexpr Term kLatitudeTerms[] = {
    {0, 1, 3235.65389}, {2, 0, -32.58297}, {0, 2, -0.2475},  {2, 1, -0.84978},
    {0, 3, -0.0655},    {2, 2, -0.01709},  {1, 0, -0.00738}, {4, 0, 0.0053},
    {2, 3, -0.00039},   {4, 1, 0.00033},   {1, 1, -0.00012},
};

constexpr Term kLongitudeTerms[] = {
    {1, 0, 5260.52916}, {1, 1, 105.94684}, {1, 2, 2.45656},  {3, 0, -0.81885},
    {1, 3, 0.05594},    {3, 1, -0.05607},  {0, 1, 0.01199},  {3, 2, -0.00256},
    {1, 4, 0.00128},    {0, 2, 0.00022},   {2, 0, -0.00022}, {5, 0, 0.00026},
};

constexpr double kOriginX = 155000.0;
constexpr double kOriginY = 463000.0;
constexpr double kOriginLatitude = 52.15517;
constexpr double kOriginLongitude = 5.387206;
// The scale is the single-precision 1e-5 widened to double; the published
// values were made with it, so it stays.
constexpr double kScale = static_cast<double>(1.0e-5f);

// Power by repeated multiplication; the tables' exponents run from 0 to 5, and an exponent of 0
// gives 1.
double power(double base, int exponent) {
    double r = 1.0;
    for (int k = 0; k < exponent; ++k) r *= base;
    return r;
}

template <std::size_t N>
double arc_seconds(const Term (&terms)[N], double x, double y) {
    // Offsets in units of 100 km: x = 255000 gives dx = 1.
    const double dx = (x - kOriginX) * kScale;
    const double dy = (y - kOriginY) * kScale;
    double sum = 0.0;
    // No term has p and q both 0, so at the origin the sum is 0 and the origin's own latitude and
    // longitude come back.
    for (const Term& t : terms) sum += t.coefficient * power(dx, t.p) * power(dy, t.q);
    return sum;
}

// Selection by passes: every pass takes the greatest (or smallest) value not
// yet taken, the first one on ties. A taken flag, not a value mark, tells
// what is taken, so values beyond the marks sort as well.
template <typename T>
std::vector<int> sort_positions(std::span<T> values, std::string_view order) {
    const std::size_t n = values.size();
    std::vector<int> positions;
    positions.reserve(n);
    const bool decrease = order == "decrease";
    if (!decrease && order != "increase") {
        for (std::size_t k = 0; k < n; ++k) positions.push_back(static_cast<int>(k) + 1);
        return positions;
    }
    std::vector<bool> taken(n, false);
    for (std::size_t pass = 0; pass < n; ++pass) {
        std::size_t best = n;
        for (std::size_t k = 0; k < n; ++k) {
            if (taken[k]) continue;
            // The strict comparison keeps the first of equal values: 5, 3, 5 in decrease order
            // gives positions 1, 3, 2.
            if (best == n || (decrease ? values[k] > values[best] : values[k] < values[best])) best = k;
        }
        taken[best] = true;
        positions.push_back(static_cast<int>(best) + 1);
    }
    std::fill(values.begin(), values.end(), static_cast<T>(decrease ? -99999 : 99999));
    return positions;
}

}  // namespace

double rd_to_latitude(double x, double y) {
    return kOriginLatitude + arc_seconds(kLatitudeTerms, x, y) / 3600.0;
}

double rd_to_longitude(double x, double y) {
    return kOriginLongitude + arc_seconds(kLongitudeTerms, x, y) / 3600.0;
}

double afgen_interpolate(Frame& frame, const AfgenTable& table, double abscissa) {
    const std::size_t n = std::min(table.x.size(), table.y.size());
    if (!table.allocated || n == 0) {
        raise_error(frame, 9901, {}, std::nullopt,
                    "ERROR internal error matrix not allocated for AFGEN function");
    }
    std::size_t i = 0;
    while (i < n && !(table.x[i] > abscissa)) ++i;
    if (i == n) return table.y[n - 1];
    // i = 0 means the abscissa lies before the first point.
    if (i == 0) return table.y[0];
    const double x0 = table.x[i - 1];
    const double y0 = table.y[i - 1];
    return y0 + (abscissa - x0) * (table.y[i] - y0) / (table.x[i] - x0);
}

std::vector<int> sort_index_real(std::span<double> values, std::string_view order) {
    return sort_positions(values, order);
}

std::vector<int> sort_index_int(std::span<int> values, std::string_view order) {
    return sort_positions(values, order);
}

void sort_pair(std::span<double> keys, std::span<double> companions, std::string_view order) {
    if (order != "increase" && order != "decrease") return;
    if (keys.size() != companions.size()) return;
    // The copies are needed because sort_positions overwrites the keys with its marks; both arrays
    // are then rebuilt from them.
    const std::vector<double> key_copy(keys.begin(), keys.end());
    const std::vector<double> companion_copy(companions.begin(), companions.end());
    const std::vector<int> positions = sort_positions(keys, order);
    for (std::size_t k = 0; k < positions.size(); ++k) {
        // Positions are 1-based, hence the minus one.
        const std::size_t from = static_cast<std::size_t>(positions[k] - 1);
        keys[k] = key_copy[from];
        companions[k] = companion_copy[from];
    }
}

}  // namespace kelvaro
