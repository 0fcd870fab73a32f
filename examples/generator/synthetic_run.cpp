/*
 * Builds a synthetic KELVARO run from a SyntheticRunPlan. check_plan refuses any plan the run
 * could not accept. build_region lays svats on a grid with seeded attributes, and build_weather
 * derives one region-wide weather value per day. write_synthetic_run then writes the zone grid,
 * key, svat tables, timer and binary results, the optional salt table and finally the control
 * file. Every random value comes from hashing the seed with a fixed tag and coordinates, so one
 * plan yields the same values regardless of drawing order. Region and weather are built whole,
 * while results are streamed one model step at a time through BdaWriter.
 */
#include "synthetic_run.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>

#include "run_files.hpp"

namespace kelvaro::example {

namespace {

namespace fs = std::filesystem;

// ---- Deterministic noise: a hash of the seed and a few coordinates, so a
// value never depends on the order in which values are drawn.

std::uint64_t mix(std::uint64_t x) {
    // Unsigned arithmetic wraps modulo 2^64, so these multiplications are well defined. Each
    // xor-shift folds high bits into low ones before the next multiply.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Each argument enters at a different depth of mix, so a, b and c are not interchangeable. Callers
// pass a small tag as `a` (101, 50, 60 …) to keep their draws apart, and cell, day or svat numbers
// as b and c.
std::uint64_t hash(std::uint64_t seed, std::uint64_t a, std::uint64_t b = 0, std::uint64_t c = 0) {
    return mix(mix(mix(seed ^ mix(a)) ^ b) ^ (c * 0x2545f4914f6cdd1dULL));
}

// Uniform in [0, 1).
double unit(std::uint64_t h) { return static_cast<double>(h >> 11) * 0x1.0p-53; }

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// ---- Calendar of the generated days.

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
int year_length(int year) { return leap(year) ? 366 : 365; }

// A day as a year plus a 0-based offset within it; day_at normalises any non-negative offset into
// this form.
struct Day {
    int year = 0;
    int day_of_year = 0;  // 0-based
};

// Walks whole years forward, one iteration per year: offset 365 from 2023 becomes 2024 day 0, and
// offset 731 becomes 2025 day 0, since 2024 has 366 days.
Day day_at(int first_year, int day) {
    Day d{first_year, day};
    while (d.day_of_year >= year_length(d.year)) {
        d.day_of_year -= year_length(d.year);
        ++d.year;
    }
    return d;
}

struct MonthDay {
    int month = 0;         // 1-12
    int day = 0;           // 1-31
    int month_length = 0;  // days
};

// Subtracts month lengths until the remainder fits. Day 59 of 2024 passes January's 31, leaving
// 28, which fits leap February's 29, giving 29 February. The fallback after the loop is not
// reached for a day normalised by day_at.
MonthDay month_day(const Day& d) {
    static constexpr std::array<int, 12> kMonth{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int rest = d.day_of_year;
    for (int month = 0; month < 12; ++month) {
        const int length = kMonth[static_cast<std::size_t>(month)] + (month == 1 && leap(d.year) ? 1 : 0);
        if (rest < length) return {month + 1, rest + 1, length};
        rest -= length;
    }
    return {12, 31, 31};
}

// yyyymmdd of a day.
long long date_number(const Day& d) {
    // 29 February 2024 gives 2024*10000 + 2*100 + 29 = 20240229.
    const MonthDay md = month_day(d);
    return d.year * 10000LL + md.month * 100LL + md.day;
}

// yyyy-mm-dd of a day, for messages.
std::string iso_date(const Day& d) {
    const MonthDay md = month_day(d);
    char text[40];
    // %04d is a minimum width, and the buffer leaves room beyond ten characters.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, md.month, md.day);
    return text;
}

// ---- The print steps kelvaro takes. It refuses a run whose last day ends no
// print period (the runs generated here all start on 1 January, which
// starts every period).

struct PrintStep {
    const char* name;
    // A decade ends on day 10, day 20 or the month's last day.
    const char* period;  // what the last day must end; empty: any day does
};
// Names are compared exactly, so print_step is case-sensitive.
constexpr std::array<PrintStep, 4> kPrintSteps{{
    {"OneDay", ""}, {"OneDecade", "decade"}, {"OneMonth", "month"}, {"OneYear", "year"}}};
constexpr const char* kPrintStepNames = "OneDay, OneDecade, OneMonth or OneYear";

// Returns a pointer into the static table, or null for a name the table lacks.
const PrintStep* print_step_of(const std::string& name) {
    for (const PrintStep& p : kPrintSteps) {
        if (name == p.name) return &p;
    }
    return nullptr;
}

// The last decade of a month runs to its last day, so it spans 8 to 11 days; an empty period falls
// through to true.
bool ends_period(const PrintStep& step, const Day& last) {
    const MonthDay md = month_day(last);
    const std::string_view period = step.period;
    if (period == "decade") return md.day == 10 || md.day == 20 || md.day == md.month_length;
    if (period == "month") return md.day == md.month_length;
    if (period == "year") return md.month == 12 && md.day == 31;
    return true;
}

// Tests the day on which `days` days end, offset days - 1: days=31 from 2023 ends on 31 January,
// which ends a month.
bool days_fit(const PrintStep& step, int first_year, int days) {
    return ends_period(step, day_at(first_year, days - 1));
}

// The refusal of a run that ends inside a print period, with the nearest
// numbers of days that end one.
std::string misaligned_days(const SyntheticRunPlan& s, const PrintStep& step) {
    std::string text = "days=" + std::to_string(s.days) + " from 1 January " + std::to_string(s.first_year) +
                       " ends the run on " + iso_date(day_at(s.first_year, s.days - 1)) +
                       ", which ends no " + step.period + " (print_step=" + step.name + "): take ";
    // With OneMonth and days=40 from 2023 (ending 9 February), this finds fewer=31 (31 January)
    // and the next search finds more=59 (28 February).
    int fewer = s.days - 1;
    while (fewer >= 1 && !days_fit(step, s.first_year, fewer)) --fewer;
    // This search needs no bound: each period ends on 31 December at the latest, within a year.
    int more = s.days + 1;
    while (!days_fit(step, s.first_year, more)) ++more;
    // fewer drops below 1 when no shorter run fits, e.g. OneYear with days=100, and is then left
    // out of the advice.
    if (fewer >= 1) text += "days=" + std::to_string(fewer) + " or ";
    text += "days=" + std::to_string(more) + ", or print_step=OneDay";
    return text;
}

// ---- The region.

constexpr double kNodata = -9999.0;

// Land use 1 is grass in the built-in classes.
constexpr bool is_grass(int land_use) { return land_use == 1; }
// Glasshouses (8) and built-up land (18): never sprinkled, and evaporating at 0.4 of the potential
// rate in day_values.
constexpr bool is_built_up(int land_use) { return land_use == 8 || land_use == 18; }

// Roulette choice over the weights, with grass scaled by 1 + 2.5 * wetness: at wetness 1 the
// default grass weight 30 becomes 105. u in [0, 1) is scaled to the total, and the first share
// whose running weight passes it wins.
int pick_land_use(const std::vector<LandUseShare>& uses, double wetness, double u) {
    // The wet part is mostly grassland, the dry part arable.
    double total = 0.0;
    for (const LandUseShare& s : uses) total += s.weight * (is_grass(s.land_use) ? 1.0 + 2.5 * wetness : 1.0);
    double at = u * total;
    for (const LandUseShare& s : uses) {
        at -= s.weight * (is_grass(s.land_use) ? 1.0 + 2.5 * wetness : 1.0);
        if (at < 0.0) return s.land_use;
    }
    // Reached when all weights are zero or rounding leaves `at` at zero; `uses` is never empty
    // here, as build_region substitutes the default table.
    return uses.back().land_use;
}

// Grass 0.30 m, potatoes and bulbs 0.35, tree nursery, orchards and small fruit 0.60, forest 0.80,
// every other class 0.45.
double root_zone_of(int land_use) {
    switch (land_use) {
        case 1: return 0.30;
        case 3: case 10: return 0.35;
        case 7: case 9: case 21: return 0.60;
        case 11: return 0.80;
        default: return 0.45;
    }
}

// number is 1-based in creation order and is the key in every written file. The fields from
// wetness on only shape the generated results and the sprinkling table.
struct Svat {
    int number = 0;
    int cell = 0;  // zone-grid cell, row by row from 1
    double area = 0.0;
    double elevation = 0.0;
    int soil_unit = 0;
    int land_use = 0;
    double root_zone = 0.0;
    double wetness = 0.0;    // 1 wet, 0 dry
    double mean_depth = 0.0;  // groundwater below the surface, m
    double amplitude = 0.0;   // seasonal swing of the depth, m
    double drought_weight = 0.0;  // how hard a dried-out root zone hits it
    double salinity = 0.0;    // relative salt load
    // scap_svat_line gives a capacity of 2.5 mm/d for exactly this source and 0 for the other.
    int source = 0;           // of sprinkling water: 1 surface water, 2 groundwater
    bool sprinkles = false;   // has an installation and uses it in dry spells
};

// district holds 1-based district numbers as doubles so it can be written directly as a grid with
// nodata. active_cells counts cells, each holding one or two svats.
struct Region {
    GridShape shape;
    std::vector<double> district;  // per grid cell, nodata outside
    std::vector<Svat> svats;
    int active_cells = 0;
};

// Districts are bands of columns, so there are at most as many as columns.
std::string districts_outside_columns(const SyntheticRunPlan& s) {
    // districts=12 with cols=8 proposes districts=1 to districts=8, or cols=12 or more.
    std::string text = "districts=" + std::to_string(s.districts) + " with cols=" + std::to_string(s.cols) +
                       ": a district is a band of columns, so districts must be 1 to cols: take ";
    text += s.cols == 1 ? std::string("districts=1") : "districts=1 to districts=" + std::to_string(s.cols);
    if (s.districts > s.cols) text += ", or cols=" + std::to_string(s.districts) + " or more";
    return text;
}

// The inputs of a run lie in input/ beside its control file, and its
// results in folders beside them: a second run written into the folder of
// another would replace the first one's inputs under it.
void refuse_used_folder(const std::string& dir) {
    // Query errors go into ec and stop the checks: a directory that cannot be listed yields no
    // names.
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    std::vector<std::string> held;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        std::string extension = e.path().extension().string();
        // Lower-casing makes ".INP" count as well.
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".inp") held.push_back(e.path().filename().string());
    }
    std::sort(held.begin(), held.end());
    // input/ is added after sorting, so it is listed last.
    if (fs::exists(fs::path(dir) / "input", ec)) held.emplace_back("input/");
    if (!held.empty()) {
        std::string found;
        for (const std::string& name : held) found += (found.empty() ? "" : ", ") + name;
        throw UsedFolder(dir + " already holds a run (" + found +
                         "): a run written there would replace its inputs; write each run into a folder "
                         "of its own (a new or empty one)");
    }
}

}  // namespace

// Throws on the first broken rule in this order, so a message names one problem; only the
// print-step and district messages suggest values.
void check_plan(const SyntheticRunPlan& s) {
    const auto fail = [](const std::string& what) { throw std::invalid_argument(what); };
    if (s.rows < 1 || s.cols < 1) fail("rows and cols must be at least 1");
    // The product is taken in long long so two large ints cannot overflow before the comparison.
    if (static_cast<long long>(s.rows) * s.cols > 400'000'000LL) fail("grid too large");
    // Written as !(x > 0) so NaN fails too; the share and weight checks below use the same form.
    if (!(s.cell_size > 0.0)) fail("cell size must be above 0");
    // The area of a svat fills ten columns of area_svat, one of them a decimal.
    if (!(s.cell_size * s.cell_size < 99'999'999.95)) fail("cell size must be below 10000 m");
    if (s.days < 1) fail("days must be at least 1");
    if (s.first_year < 1901 || s.first_year > 9000) fail("first year outside 1901-9000");
    // The end year is tested separately because yyyymmdd dates are written with four-digit years.
    if (day_at(s.first_year, s.days - 1).year > 9999) fail("the run must end before the year 10000");
    const PrintStep* step = print_step_of(s.print_step);
    if (step == nullptr) fail("print_step=" + s.print_step + ": kelvaro prints " + kPrintStepNames);
    // step is not null here, because fail throws.
    if (!days_fit(*step, s.first_year, s.days)) fail(misaligned_days(s, *step));
    if (s.output_format != "ascii" && s.output_format != "idf") fail("format=" + s.output_format + ": kelvaro writes ascii or idf");
    if (s.model_step_days < 1) fail("model step must be at least one day");
    if (s.salt_step_days < 1) fail("salt step must be at least one day");
    if (!(s.two_svat_share >= 0.0 && s.two_svat_share <= 1.0)) fail("two-svat share outside 0-1");
    if (!(s.wet_share >= 0.0 && s.wet_share <= 1.0)) fail("wet share outside 0-1");
    if (!(s.sprinkling_share >= 0.0 && s.sprinkling_share <= 1.0)) fail("sprinkling share outside 0-1");
    if (s.districts < 1 || s.districts > s.cols) fail(districts_outside_columns(s));
    for (const LandUseShare& u : s.land_uses) {
        if (u.land_use < 1 || u.land_use > 46 || !(u.weight >= 0.0)) fail("land use outside 1-46 or negative weight");
    }
    // The id also names the control file, run_id + ".inp".
    if (s.run_id.empty() || s.run_id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
                                std::string::npos) {
        fail("run id must be letters, digits and underscores");
    }
}

namespace {

// Inside the region: a blob whose edge wobbles with the seed.
bool inside(const SyntheticRunPlan& s, int r, int c) {
    // Maps the cell centre to [-1, 1] on both axes and keeps it when its radius is below an edge
    // of 0.93 ± 0.10 that varies with angle. The phases depend only on the seed, so one run has
    // one outline; on a non-square grid the blob is stretched, and a 1x1 grid's centre (0, 0) is
    // always inside.
    if (s.whole_grid_active) return true;
    const double x = (c + 0.5) / s.cols * 2.0 - 1.0;
    const double y = (r + 0.5) / s.rows * 2.0 - 1.0;
    const double angle = std::atan2(y, x);
    const double p1 = unit(hash(s.seed, 101)) * 2.0 * std::numbers::pi;
    const double p2 = unit(hash(s.seed, 102)) * 2.0 * std::numbers::pi;
    const double edge = 0.93 + 0.06 * std::sin(3.0 * angle + p1) + 0.04 * std::sin(5.0 * angle + p2);
    return x * x + y * y < edge * edge;
}

// Cells are visited in grid order, so svat numbers rise row by row and the two svats of a cell are
// consecutive.
Region build_region(const SyntheticRunPlan& s) {
    Region region;
    region.shape = GridShape{s.rows, s.cols, s.x_lower_left, s.y_lower_left, s.cell_size, kNodata};
    const std::vector<LandUseShare> uses = s.land_uses.empty() ? default_land_uses() : s.land_uses;
    const std::size_t cells = static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(s.cols);
    region.district.assign(cells, kNodata);
    const double cell_area = s.cell_size * s.cell_size;
    int number = 0;
    for (int r = 0; r < s.rows; ++r) {
        for (int c = 0; c < s.cols; ++c) {
            if (!inside(s, r, c)) continue;
            const std::size_t k = static_cast<std::size_t>(r) * static_cast<std::size_t>(s.cols) +
                                  static_cast<std::size_t>(c);
            // Districts are bands from west to east whose borders meander.
            const double wobble = 0.6 * std::sin(r * 0.35 + unit(hash(s.seed, 103)) * 6.0);
            // With districts=3, cols=9 and no wobble, column 4 gives 4.5*3/9 = 1.5, i.e. district
            // 2. The wobble of at most 0.6 of a column shifts borders row by row, and the clamp
            // keeps edge columns within 1 to districts.
            const double band = (c + 0.5 + wobble) * s.districts / s.cols;
            region.district[k] = std::clamp(static_cast<int>(band), 0, s.districts - 1) + 1;
            ++region.active_cells;

            // A logistic step from west to east across x = wet_share: with wet_share 0.5, x=0.4
            // gives 1/(1+e^-3) ≈ 0.95 before ±0.06 of noise.
            const double x = (c + 0.5) / s.cols;
            const double wet = clamp01(1.0 / (1.0 + std::exp((x - s.wet_share) * 30.0)) +
                                       0.12 * (unit(hash(s.seed, 1, k)) - 0.5));
            // Fields of about 2 x 3 cells share their land use.
            const double field = unit(hash(s.seed, 2, static_cast<std::uint64_t>(r / 2),
                                           static_cast<std::uint64_t>(c / 3)));
            // A two-svat cell splits its area 0.7 and 0.3.
            const bool two = unit(hash(s.seed, 3, k)) < s.two_svat_share;
            const int count = two ? 2 : 1;
            for (int n = 0; n < count; ++n) {
                Svat v;
                v.number = ++number;
                // The cell number is 1-based; the 400 million cell limit keeps it within int.
                v.cell = static_cast<int>(k) + 1;
                v.area = two ? (n == 0 ? 0.7 : 0.3) * cell_area : cell_area;
                v.wetness = wet;
                // The first svat uses the field's shared draw, so cells in one field agree; the
                // second draws per cell.
                v.land_use = n == 0 ? pick_land_use(uses, wet, field) : pick_land_use(uses, wet, unit(hash(s.seed, 4, k)));
                v.root_zone = root_zone_of(v.land_use);
                const double u5 = unit(hash(s.seed, 5, k, static_cast<std::uint64_t>(n)));
                // Wet ground lies near 0.2 m and dry ground up to about 13.2 m, ±0.3 m. The same
                // u5 picks the soil unit next: 1 to 8 where wet, 9 to 20 where dry.
                v.elevation = 0.2 + 13.0 * std::pow(1.0 - wet, 1.5) + 0.6 * (u5 - 0.5);
                // Clay and peat in the wet part, sand in the dry part.
                v.soil_unit = wet > 0.5 ? 1 + static_cast<int>(u5 * 8.0) : 9 + static_cast<int>(u5 * 12.0);
                const double u6 = unit(hash(s.seed, 6, k, static_cast<std::uint64_t>(n)));
                // About 0.35 m below the surface where wet and 2.65 m where dry, ±0.15 m.
                v.mean_depth = 0.35 + 2.3 * (1.0 - wet) + 0.3 * (u6 - 0.5);
                v.amplitude = 0.35 + 0.6 * (1.0 - wet);
                const double sensitivity = 0.7 + 0.6 * unit(hash(s.seed, 7, k, static_cast<std::uint64_t>(n)));
                // Zero at wetness 1, at most 0.35 * 1.3 = 0.455 where fully dry.
                v.drought_weight = 0.35 * std::pow(1.0 - wet, 1.2) * sensitivity;
                // Hashed per cell only, so both svats of a cell share it.
                v.salinity = wet * wet * (0.5 + unit(hash(s.seed, 8, k)));
                // Every svat has a source the sprinkling table names (ditches
                // in the wet part, wells mostly in the dry part); only some
                // in the dry part sprinkle.
                const double u9 = unit(hash(s.seed, 9, k, static_cast<std::uint64_t>(n)));
                // Wet svats always use surface water; dry ones draw groundwater when u9 < 0.6,
                // i.e. with chance 0.6.
                v.source = wet >= 0.5 || u9 >= 0.6 ? 1 : 2;
                v.sprinkles = wet < 0.5 && !is_built_up(v.land_use) &&
                              unit(hash(s.seed, 10, k, static_cast<std::uint64_t>(n))) < s.sprinkling_share;
                region.svats.push_back(v);
            }
        }
    }
    // Reached when no cell lies inside the outline.
    if (region.svats.empty()) throw std::invalid_argument("the region holds no cell");
    return region;
}

// ---- The weather of the region, one value per day, and the moisture of
// the root zone it leaves behind.

struct Weather {
    std::vector<double> rain;         // mm/d
    std::vector<double> etp;          // potential evapotranspiration, mm/d
    std::vector<double> season;       // -1 mid-winter, +1 mid-summer
    std::vector<double> lagged;       // the season of the groundwater, a month and a half later
    std::vector<double> moisture;     // 1 moist, 0 dried out
    std::vector<double> dryness;      // (1 - moisture)^1.5
};

// A daily bucket: moisture starts full, gains rain minus etp over a 90 mm store and is clamped to
// 0 to 1, so 3 mm of etp on a dry day lowers it by 1/30. Weather depends only on the day, so every
// svat sees the same weather.
Weather build_weather(const SyntheticRunPlan& s, int days) {
    Weather w;
    const auto n = static_cast<std::size_t>(days);
    w.rain.resize(n);
    w.etp.resize(n);
    w.season.resize(n);
    w.lagged.resize(n);
    w.moisture.resize(n);
    w.dryness.resize(n);
    double moisture = 1.0;
    for (int d = 0; d < days; ++d) {
        const Day day = day_at(s.first_year, d);
        const double doy = day.day_of_year;
        const auto i = static_cast<std::size_t>(d);
        // Both curves restart with each year's day_of_year, using a period of 365.25 days.
        w.season[i] = -std::cos(2.0 * std::numbers::pi * (doy - 15.0) / 365.25);
        w.lagged[i] = -std::cos(2.0 * std::numbers::pi * (doy - 60.0) / 365.25);
        // Two dry spells in summer, rain otherwise on about half the days.
        const bool spell = (doy >= 140 && doy < 170) || (doy >= 195 && doy < 232);
        const double chance = spell ? 0.12 : 0.5;
        const std::uint64_t h = hash(s.seed, 50, static_cast<std::uint64_t>(d));
        // A wet day's amount is exponential with a mean of 4 mm; mix(h) gives a second draw from
        // the same hash, and 1 - unit lies in (0, 1], keeping the log finite.
        w.rain[i] = unit(h) < chance ? -4.0 * std::log(1.0 - unit(mix(h))) : 0.0;
        const double cloud = 0.75 + 0.45 * unit(hash(s.seed, 51, static_cast<std::uint64_t>(d)));
        // From 0.2 mm in mid-winter to 2.9 mm in mid-summer, scaled by 0.8 on rainy days and by
        // the day's cloud draw of 0.75 to 1.2 otherwise.
        w.etp[i] = (0.2 + 2.7 * std::pow(0.5 + 0.5 * w.season[i], 1.5)) * (w.rain[i] > 0.0 ? 0.8 : cloud);
        moisture = clamp01(moisture + (w.rain[i] - w.etp[i]) / 90.0);
        w.moisture[i] = moisture;
        w.dryness[i] = std::pow(1.0 - moisture, 1.5);
    }
    return w;
}

// ---- The hydrological model's results.

const std::vector<KeyVariable>& variables() {
    // day_values fills its output in this order, and kVariables must equal the list's length.
    static const std::vector<KeyVariable> v{
        {"Hgw", "m+MSL", "groundwater level"},
        {"Pm", "m3", "precipitation"},
        {"Psgw", "m3", "sprinkling from groundwater"},
        {"Pssw", "m3", "sprinkling from surface water"},
        {"Eic", "m3", "interception evaporation"},
        {"Tact", "m3", "actual transpiration"},
        {"Tpot", "m3", "potential transpiration"},
        {"Trel", "-", "relative transpiration"},
    };
    return v;
}
constexpr std::size_t kVariables = 8;

// The results of one svat on one day, in key order; fluxes out of the svat
// are negative.
void day_values(const Svat& v, const Weather& w, std::size_t d, std::uint64_t seed, std::array<double, kVariables>& out) {
    // Per svat and day, in [-0.5, 0.5).
    const double noise = unit(hash(seed, 60, static_cast<std::uint64_t>(v.number), d)) - 0.5;
    // Heavy rain lifts the groundwater for a day; in the wet part it may
    // stand above the surface.
    const double depth = v.mean_depth + v.amplitude * w.lagged[d] - 0.25 * (w.moisture[d] - 0.5) -
                         0.015 * w.rain[d] + 0.05 * noise;
    // Sprinkling starts only in the summer half when stress exceeds 0.05, and cuts stress to 40%.
    // With drought_weight 0.4 and dryness 0.5, stress 0.2 becomes 0.08 and trel about 0.92.
    double stress = v.drought_weight * w.dryness[d];
    double sprinkled = 0.0;
    if (v.sprinkles && stress > 0.05 && w.season[d] > 0.0) {
        sprinkled = 2.5;
        stress *= 0.4;
    }
    const double trel = std::clamp(1.0 - stress + 0.02 * noise, 0.2, 1.0);
    const double etp = w.etp[d] * (is_built_up(v.land_use) ? 0.4 : 1.0);
    // Interception is at most 20% of etp, 0.6 mm, and the day's rain.
    const double eic = w.rain[d] > 0.0 ? std::min({0.2 * etp, 0.6, w.rain[d]}) : 0.0;
    const double tpot = etp - eic;
    // m2 times mm divided by 1000 gives m3: 4 mm on 625 m2 is 2.5 m3.
    const double m3 = v.area / 1000.0;  // mm to m3 over the svat
    // A negative depth puts the level above the surface.
    out[0] = v.elevation - depth;
    out[1] = w.rain[d] * m3;
    // A sprinkled amount appears only in the column of the svat's source.
    out[2] = v.source == 2 ? sprinkled * m3 : 0.0;
    out[3] = v.source == 1 ? sprinkled * m3 : 0.0;
    out[4] = -eic * m3;
    out[5] = -tpot * trel * m3;
    out[6] = -tpot * m3;
    out[7] = trel;
}

// Chloride in the root zone, kg/m3 (the unit of the salt slot): brackish
// seepage in the wet part that concentrates over summer.
double salt_value(const Svat& v, const Weather& w, std::size_t d, std::uint64_t seed) {
    // A background of 40 to 70 mg/l plus up to 550 * salinity mg/l as lagged peaks. Since 1 mg/l
    // is 1 g/m3, dividing by 1000 yields kg/m3.
    const double noise = unit(hash(seed, 70, static_cast<std::uint64_t>(v.number), d));
    const double mg_per_litre = 40.0 + 30.0 * noise + 550.0 * v.salinity * (0.5 + 0.5 * std::max(0.0, w.lagged[d]));
    return mg_per_litre / 1000.0;
}

// Steps of `step` days from day 0; the last one at or after `days`, where
// the run's end time falls.
int step_count(int days, int step) { return (days + step - 1) / step + 1; }

// Returns only the binary file's size, steps × svats × 8 × 4 bytes: 366 steps of 1000 svats give
// 11,712,000 bytes. The timer file is written directly and not counted.
std::uint64_t write_results(const std::string& dir, const SyntheticRunPlan& s, const Region& region,
                            const Weather& w, int steps) {
    std::string timer;
    for (int i = 0; i < steps; ++i) {
        // Each step's timer line uses its offset within its own year; the last step may fall after
        // the run's last day.
        const Day day = day_at(s.first_year, i * s.model_step_days);
        timer += timer_line(day.day_of_year, day.year);
    }
    write_text_file(dir + "/input/svat.tim", timer);

    BdaWriter bda(dir + "/input/svat.bda");
    // Reused for every step, laid out svat by svat in key order.
    std::vector<float> step_values(region.svats.size() * kVariables);
    std::array<double, kVariables> one{};
    const auto days = static_cast<std::size_t>(w.rain.size());
    for (int i = 0; i < steps; ++i) {
        // A step holds the mean of its days; a step past the last day
        // repeats the last day.
        const std::size_t first = std::min(static_cast<std::size_t>(i) * static_cast<std::size_t>(s.model_step_days), days - 1);
        const std::size_t last = std::min(first + static_cast<std::size_t>(s.model_step_days), days);
        for (std::size_t k = 0; k < region.svats.size(); ++k) {
            std::array<double, kVariables> sum{};
            for (std::size_t d = first; d < last; ++d) {
                day_values(region.svats[k], w, d, s.seed, one);
                for (std::size_t p = 0; p < kVariables; ++p) sum[p] += one[p];
            }
            // At least 1, since first is at most days - 1 and last exceeds first.
            const double n = static_cast<double>(last - first);
            for (std::size_t p = 0; p < kVariables; ++p) step_values[k * kVariables + p] = static_cast<float>(sum[p] / n);
        }
        bda.append(step_values);
    }
    // Throws when the file was not written in full.
    bda.close();
    return static_cast<std::uint64_t>(steps) * step_values.size() * 4;
}

// Streams one block per salt step straight to the file; after the first short write nothing more
// is written, and the failure is raised after fclose. The returned count includes unwritten text.
std::uint64_t write_salt(const std::string& dir, const SyntheticRunPlan& s, const Region& region, const Weather& w) {
    const std::string path = dir + "/input/salt.csv.int";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    std::uint64_t bytes = 0;
    bool ok = true;
    const auto put = [&](const std::string& text) {
        ok = ok && std::fwrite(text.data(), 1, text.size(), f) == text.size();
        bytes += text.size();
    };
    put(salt_header());
    // days=365 with a 10-day salt step gives 38 blocks at days 0 to 370; days past the run use the
    // last day's weather.
    const int blocks = step_count(s.days, s.salt_step_days);
    const std::size_t days = w.rain.size();
    std::string block;
    for (int b = 0; b < blocks; ++b) {
        const int day = b * s.salt_step_days;
        const std::size_t d = std::min(static_cast<std::size_t>(day), days - 1);
        block.clear();
        // The block carries the unclamped step day as its time, while its values come from day d.
        for (const Svat& v : region.svats) append_salt_line(block, day, v.number, salt_value(v, w, d, s.seed));
        put(block);
    }
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
    return bytes;
}

// Refers to the files write_synthetic_run puts under input/, with paths relative to the run
// folder.
std::string control_file(const SyntheticRunPlan& s) {
    const long long start = date_number(day_at(s.first_year, 0));
    const long long end = date_number(day_at(s.first_year, s.days - 1));
    // Gives the control file's two words for on and off.
    const auto yes = [](bool on) { return on ? "ja" : "nee"; };
    std::string t;
    t += "* KELVARO run " + s.run_id + ", generated by kelvaro_example_data.\n";
    t += "* Start it from this directory with:  kelvaro " + s.run_id + "\n";
    t += "*\n* The run\n";
    t += "TimStart              " + std::to_string(start) + "\n";
    t += "TimEnd                " + std::to_string(end) + "\n";
    t += "OptDelTimPrn          " + s.print_step + "\n";
    t += "KELVARO preprocessor  ja\n";
    t += "KELVARO main          ja\n";
    // Sprinkling costs, crop yield and crop value: the modules the built-in
    // crop data serve (the long-term modules need DOKA tables).
    t += "KELVARO rekenmodules  abc\n";
    t += "Format log            log\n";
    t += "MapStack              nee\n";
    t += "PauseError            No\n";
    t += "Format output         " + s.output_format + "\n";
    t += std::string("WriteLayers           ") + yes(s.write_layers) + "\n";
    t += std::string("WriteTables           ") + yes(s.write_tables) + "\n";
    t += "DirLayers             results/layers\n";
    t += "DirTables             results/tables\n";
    t += "*\n* The hydrological model's results\n";
    t += "key                   input/svat\n";
    t += "Zonal                 input/districts.asc\n";
    t += "mod2svat              input/mod2svat\n";
    t += "area_svat             input/area_svat\n";
    t += "scap_svat             input/scap_svat\n";
    // Listed only when write_synthetic_run also writes the salt table, matching the salt-damage
    // switch and table item below.
    if (s.salt) t += "saltconc              input/salt\n";
    t += "Format VESTRO         bda\n";
    t += "Format PELSINO        csv\n";
    t += "*\n* The damage model: built-in crop tables and translations\n";
    t += "droogteschade         ja\n";
    t += "inundatieschade       ja\n";
    t += "verdrassingsschade    ja\n";
    t += std::string("zoutschade            ") + yes(s.salt) + "\n";
    t += "beregeningskosten     ja\n";
    t += "uitv. landgebruik                  results/damage/landuse\n";
    t += "uitv. bodemtype                    results/damage/soil\n";
    t += "uitv. beregeningstype              results/damage/sprinkling_type\n";
    t += "uitv. areaal                       results/damage/area\n";
    t += "uitv. overlevingsfractie           results/damage/survival_<Date>\n";
    t += "uitv. dervingsfractie droogte      results/damage/drought_<Date>\n";
    t += "uitv. dervingsfractie inundatie    results/damage/inundation_<Date>\n";
    t += "uitv. dervingsfractie verdrassing  results/damage/waterlogging_<Date>\n";
    t += "uitv. dervingsfractie zout         results/damage/salinity_<Date>\n";
    t += "uitv. dervingsfractie totaal       results/damage/total_<Date>\n";
    t += "uitv. inundatieperiode             results/damage/inundation_days_<Date>\n";
    t += "uitv. oppw.beregening              results/damage/sprinkling_surface_water_<Date>\n";
    t += "uitv. gw.beregening                results/damage/sprinkling_groundwater_<Date>\n";
    t += "uitv. pot. verdamping              results/damage/tpot_<Date>\n";
    t += "uitv. act. verdamping              results/damage/tact_<Date>\n";
    t += "*\n* The yearly evaluation: built-in crop data and cost rates\n";
    t += "uitv. arbeidskosten                results/yearly/labour_cost_<Date>\n";
    t += "uitv. energiekosten                results/yearly/energy_cost_<Date>\n";
    t += "uitv. heffingen                    results/yearly/levies_<Date>\n";
    t += "uitv. vaste kosten                 results/yearly/fixed_cost_<Date>\n";
    t += "uitv. pot. gewasopbrengst          results/yearly/potential_yield_<Date>\n";
    t += "uitv. act. gewasopbrengst          results/yearly/actual_yield_<Date>\n";
    t += "uitv. pot. gewaswaarde             results/yearly/potential_value_<Date>\n";
    t += "uitv. act. gewaswaarde             results/yearly/actual_value_<Date>\n";
    t += "uitv. beregeningsgiften tabel      results/districts/sprinkling\n";
    t += "uitv. beregeningskosten tabel      results/districts/sprinkling_cost\n";
    t += "uitv. dervingsfracties tabel       results/districts/damage\n";
    t += "uitv. gewasopbrengst tabel         results/districts/yield\n";
    t += "uitv. gewaswaarde tabel            results/districts/value\n";
    t += "uitv. gewasopbrengst euro tabel    results/districts/yield_euro\n";
    t += "*\n* Hydrological results per district and print period\n";
    t += "Table Items\n";
    t += "sv_Hgw         [m+MSL]\n";
    t += "sv_Pm          [m3.d-1]\n";
    t += "sv_Psgw        [m3.d-1]\n";
    t += "sv_Pssw        [m3.d-1]\n";
    t += "sv_ETpot_calc  [m3.d-1]\n";
    t += "sv_ETact_calc  [m3.d-1]\n";
    t += "sv_Trel        [-]\n";
    if (s.salt) t += "sv_pelsino_con_rz  [kg.m-3]\n";
    t += "End Table\n";
    return t;
}

}  // namespace

// A plan with the default values of SyntheticRunPlan.
SyntheticRunPlan example_run_plan() { return SyntheticRunPlan{}; }

// Built-in land-use classes: 1 grass, 2 maize, 3 potatoes, 4 beets, 5
// cereals, 6 other crops, 7 tree nursery, 9 orchards, 10 bulbs, 21 small
// fruit; 8 glasshouses, 11 forest and 18 built-up land carry no crop.
std::vector<LandUseShare> default_land_uses() {
    // The weights are relative and total 93, so grass starts at 30/93, about 32%, before
    // pick_land_use weights it by wetness.
    return {{1, 30}, {2, 12}, {3, 8}, {4, 7}, {5, 8}, {6, 4}, {7, 3}, {9, 3},
            {10, 3}, {21, 2}, {8, 2}, {11, 5}, {18, 6}};
}

// The plan and the folder are checked before anything is created, so a refused run leaves no
// files. Steps must run in this order: each later file uses the region built here.
SyntheticRunSummary write_synthetic_run(const std::string& directory, const SyntheticRunPlan& plan) {
    check_plan(plan);
    // An empty directory means the current one.
    const std::string dir = directory.empty() ? std::string(".") : directory;
    refuse_used_folder(dir);
    fs::create_directories(dir + "/input");
    SyntheticRunSummary summary;
    const Region region = build_region(plan);
    summary.active_cells = region.active_cells;
    summary.svats = static_cast<int>(region.svats.size());

    // Counts every text file's size in the summary.
    const auto put = [&](const std::string& name, const std::string& text) {
        write_text_file(dir + "/" + name, text);
        summary.bytes_written += text.size();
    };
    put("input/districts.asc", esri_ascii_grid(region.shape, region.district, 0));

    std::vector<int> ids;
    ids.reserve(region.svats.size());
    for (const Svat& v : region.svats) ids.push_back(v.number);
    // The key names the binary and timer files without a directory, as write_results creates both
    // beside it in input/.
    put("input/svat.key", key_file_text("svat.bda", "svat", variables(), ids));

    std::string mod2svat;
    std::string area_svat;
    std::string scap_svat;
    for (const Svat& v : region.svats) {
        // Every svat is put in model layer 1.
        mod2svat += mod2svat_line(v.cell, v.number, 1);
        area_svat += area_svat_line({v.number, v.area, v.elevation, v.soil_unit, v.land_use, v.root_zone});
        // 2.5 mm/d matches the amount day_values sprinkles.
        scap_svat += scap_svat_line(v.number, v.source == 2 ? 2.5 : 0.0, v.source == 1 ? 2.5 : 0.0);
    }
    put("input/mod2svat.inp", mod2svat);
    put("input/area_svat.inp", area_svat);
    put("input/scap_svat.inp", scap_svat);

    // Built once and shared by the results and the salt table.
    const Weather weather = build_weather(plan, plan.days);
    summary.model_steps = step_count(plan.days, plan.model_step_days);
    summary.bytes_written += write_results(dir, plan, region, weather, summary.model_steps);
    if (plan.salt) summary.bytes_written += write_salt(dir, plan, region, weather);
    // Written last, so a run whose inputs failed to write has no control file.
    put(plan.run_id + ".inp", control_file(plan));
    return summary;
}

}  // namespace kelvaro::example
