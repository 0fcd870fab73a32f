// A whole year of the per-step damage model over a generated link: three crop
// cells with three crops and three regimes (drought, inundation at the end of
// the year, waterlogging with salinity in July), whose damage grids are
// checked against values worked out here from the curves' parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "crop_damage/damage_state.hpp"
#include "run/main_program.hpp"
#include "support/gdal_reader.hpp"
#include "support/link_fixture.hpp"
#include "support/test_run.hpp"

namespace kelvaro {
namespace {

using testing::LinkFixture;
using testing::TestRun;

constexpr int kDays = 365;  // 2005
constexpr int kApril1 = 91, kSeptember30 = 273, kJuly1 = 182, kJuly31 = 212, kDecember22 = 356;

// The cells of the zone grid that hold svats: (1,1) svats 1 and 2 (land use 9,
// no crop), (1,2) svat 3 (crop 1), (2,1) svat 5 (crop 2), (2,3) svat 7 (crop 3).
constexpr int kDrySvat = 3, kFloodedSvat = 5, kWetSaltySvat = 7;

// The day's value of a variable of a svat, read on day-of-year `day`.
double value(int day, int svat, int var) {
    const bool july = day >= kJuly1 && day <= kJuly31;
    switch (var) {
        case 1:  // Hgw, m+MSL
            if (svat == kDrySvat) return 1.0;  // 2 m below the surface of 3
            if (svat == kFloodedSvat) return day >= kDecember22 ? 5.5 : 3.0;  // surface at 5
            if (svat == kWetSaltySvat) return 6.75;  // 0.25 m below 7: within the root zone of 0.6
            return 0.0;
        case 3:  // Tpot, m3/m2
            return svat == kDrySvat ? -0.001953125 : svat == kFloodedSvat ? -0.0009765625 : -0.00390625;
        case 4:  // Eic, m3
            return svat == kDrySvat ? -0.5 : svat == kFloodedSvat ? -0.25 : 0.0;
        case 5:  // Trel
            if (svat == kDrySvat) return 0.5;
            if (svat == kWetSaltySvat && july) return 0.875;
            return 1.0;
        default:
            return 0.0;
    }
}

std::string bda_bytes() {
    std::vector<float> values;
    // One step more than the days: the timer file must reach the end of the run.
    for (int s = 1; s <= kDays + 1; ++s) {
        for (int svat = 1; svat <= LinkFixture::kSvats; ++svat) {
            for (int var = 1; var <= LinkFixture::kVars; ++var) values.push_back(static_cast<float>(value(s, svat, var)));
        }
    }
    return example::bda_bytes(values);
}

std::string area_svat_text() {
    const int land_use[] = {9, 9, 3, 9, 5, 9, 7};
    const double area[] = {100, 300, 200, 100, 50, 60, 80};
    const double root_zone[] = {0.5, 0.7, 0.3, 0.4, 0.2, 0.2, 0.6};
    std::string t;
    char line[128];
    for (int s = 1; s <= 7; ++s) {
        const std::size_t i = static_cast<std::size_t>(s - 1);
        std::snprintf(line, sizeof line, "%10d%10.1f%8.3f        %6d                %6d%8.3f\n", s, area[i], 1.0 * s,
                      10 + s, land_use[i], root_zone[i]);
        t += line;
    }
    return t;
}

std::string salt_text() {
    std::string t = "time,svat,unused,concentration\n";
    char line[96];
    for (int b = 0; b <= kDays + 1; ++b) {
        for (int svat = 1; svat <= LinkFixture::kSvats; ++svat) {
            std::snprintf(line, sizeof line, "%d.0,%d,0.0,%.4f\n", b, svat, svat == kWetSaltySvat ? 2.0 : 0.0);
            t += line;
        }
    }
    return t;
}

// P1..P11 of each crop, the same in every decade.
constexpr double kParameters[3][11] = {
    {0.0625, 0.875, 0.25, 0.75, 0, 0, 0, 0, 0, 0, 0},  // crop 1: drought 0.25 at x = 0.5
    {0, 0, 0, 0, 0, 0, 0, 0.0625, 4, 0, 0},            // crop 2: inundation after 4 days
    {0, 0, 0, 0, 0.0625, 0.75, 0.5, 0, 0, 1000, 0.0001},  // crop 3: waterlogging and salinity
};

std::string crop_parameter_text(const double (&parameters)[3][11] = kParameters) {
    std::string t = "decade crop P1..P11\n";
    char field[32];
    for (int crop = 1; crop <= 3; ++crop) {
        for (int d = 1; d <= 36; ++d) {
            std::snprintf(field, sizeof field, "%10d%10d", d, crop);
            t += field;
            for (double p : parameters[crop - 1]) {
                std::snprintf(field, sizeof field, "%10g", p);
                t += field;
            }
            t += "\n";
        }
    }
    return t;
}

// Crops 1 and 3 from April to September, half of crop 2 all year.
std::string remaining_crop_text() {
    std::string t = "decade crop fraction\n";
    char line[48];
    for (int d = 1; d <= 36; ++d) {
        for (int crop = 1; crop <= 3; ++crop) {
            const double r = crop == 2 ? 0.5 : (d >= 10 && d <= 27 ? 1.0 : 0.0);
            std::snprintf(line, sizeof line, "%10d%10d%10g\n", d, crop, r);
            t += line;
        }
    }
    return t;
}

void write_year_run(TestRun& t) {
    LinkFixture fixture;
    fixture.steps = kDays + 1;
    fixture.write(t);
    t.write_file("svat.bda", bda_bytes());
    t.write_file("area_svat.inp", area_svat_text());
    t.write_file("salt.csv.int", salt_text());
    t.write_file("params.inp", crop_parameter_text());
    t.write_file("remaining.inp", remaining_crop_text());
    t.write_file("landuse.inp", "class crop\n3 1\n5 2\n7 3\n9 -9999\n");
    t.write_file("run1.inp", "PauseError No\nKELVARO preprocessor ja\nTimStart 20050101\nTimEnd 20051231\n"
                             "OptDelTimPrn OneYear\n"
                             "gewasparameters params\nresterend gewas remaining\n"
                             "KELVARO vertaling landgebruik landuse\n"
                             "inundatieschade ja\nverdrassingsschade ja\n"
                             "uitv. dervingsfractie inundatie out/inundation\n"
                             "uitv. inundatieperiode out/inundation_days\n"
                             "uitv. dervingsfractie verdrassing out/waterlogging\n"
                             "uitv. landgebruik out/landuse\n" +
                                 LinkFixture::control_items());
}

struct AsciiGrid {
    std::string header;  // the six header lines
    std::vector<double> values;  // row by row from the top
};

AsciiGrid read_ascii(const std::string& text) {
    AsciiGrid g;
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < 6 && std::getline(in, line); ++i) g.header += line + "\n";
    double v = 0;
    while (in >> v) g.values.push_back(v);
    return g;
}

// Row-major positions of the crop cells (1,2), (2,1), (2,3) in the 2 x 4 grid.
constexpr std::size_t kDryCell = 1, kFloodedCell = 4, kWetSaltyCell = 6;

struct Expected {
    double dry, flooded, wet_salty;
};

// The values worked out from the curves, day by day as the regimes change.
struct HandValues {
    Expected survival, drought, inundation, waterlogging, salinity, total, inundation_days, transpiration;

    HandValues() {
        // Crop 1, 183 days of drought damage 0.25, all of the crop on the land.
        const double dry_days = kSeptember30 - kApril1 + 1;
        const double s_dry = std::pow(std::pow(0.75, 0.1), dry_days);
        // Crop 2, half on the land: inundated from 22 December, counts 1..10;
        // damage 0.0625 per day past the fourth.
        double s_flooded = 1.0;
        for (int y = 5; y <= 10; ++y) s_flooded *= std::pow(1.0 - 0.0625 * (y - 4), 0.1);
        // Crop 3: salinity 0.0001 x (2000 - 1000) on every crop day, and in
        // July waterlogging 0.0625 x (1 - 0.875) / (1 - 0.75).
        const double o = 0.0001 * (2.0 * 1000.0 - 1000.0);
        const double t = 0.0625 * (1.0 - 0.875) / (1.0 - 0.75);
        const double f_salt = std::pow(1.0 - o, 0.1);
        const double f_both = std::pow(1.0 - t, 0.1) * f_salt;
        const double s_june = std::pow(f_salt, kJuly1 - kApril1);
        const double s_july = s_june * std::pow(f_both, kJuly31 - kJuly1 + 1);
        const double s_end = s_july * std::pow(f_salt, kSeptember30 - kJuly31);
        const double wet_loss = (s_june - s_july) * t / (t + o);

        survival = {s_dry, s_flooded, s_end};
        drought = {1.0 - s_dry, 0, 0};
        inundation = {0, 0.5 * (1.0 - s_flooded), 0};
        waterlogging = {0, 0, wet_loss};
        salinity = {0, 0, (1.0 - s_end) - wet_loss};
        total = {1.0 - s_dry, 0.5 * (1.0 - s_flooded), 1.0 - s_end};
        inundation_days = {0, 10, 0};
        // Tpot in mm plus Eic over the cell's area in mm, on every day computed.
        transpiration = {dry_days * (1.953125 + 0.5 / 200 * 1000), kDays * (0.9765625 + 0.25 / 50 * 1000),
                         dry_days * 3.90625};
    }
};

constexpr const char* kGridHeader =
    "ncols        4\nnrows        2\nxllcorner    0.0\nyllcorner    0.0\ncellsize     25\nNODATA_value -9999\n";

TEST(DamageYearRun, GridsHoldTheYearWorkedOutByHand) {
    TestRun t;
    write_year_run(t);
    kelvaro::Run& run = t.run();
    EXPECT_EQ(t.expect_stop([&] { main_program(run, {"kelvaro", "run1"}); }), "End of program");
    ASSERT_FALSE(t.exists("run1.err")) << t.read_file("run1.err");

    const HandValues hand;
    const struct {
        const char* file;
        Expected expected;
        double tolerance;  // half the last written place, and a little
    } grids[] = {
        {"out/surv.asc", hand.survival, 6e-7},
        {"out/drought.asc", hand.drought, 6e-7},
        {"out/inundation.asc", hand.inundation, 6e-7},
        {"out/waterlogging.asc", hand.waterlogging, 6e-7},
        {"out/salt.asc", hand.salinity, 6e-7},
        {"out/total.asc", hand.total, 6e-7},
        {"out/inundation_days.asc", hand.inundation_days, 0.0},
        {"out/tpot.asc", hand.transpiration, 6e-4},
    };
    for (const auto& g : grids) {
        SCOPED_TRACE(g.file);
        const AsciiGrid grid = read_ascii(t.read_file(g.file));
        EXPECT_EQ(grid.header, kGridHeader);
        ASSERT_EQ(grid.values.size(), 8u);
        EXPECT_NEAR(grid.values[kDryCell], g.expected.dry, g.tolerance);
        EXPECT_NEAR(grid.values[kFloodedCell], g.expected.flooded, g.tolerance);
        EXPECT_NEAR(grid.values[kWetSaltyCell], g.expected.wet_salty, g.tolerance);
        for (std::size_t i : {0, 2, 3, 5, 7}) EXPECT_EQ(grid.values[i], -9999.0) << i;
    }
    // The damage is real, not a near-zero that passes any tolerance.
    EXPECT_GT(hand.waterlogging.wet_salty, 0.01);
    EXPECT_GT(hand.inundation.flooded, 0.05);
    EXPECT_EQ(t.read_file("out/landuse.asc"), std::string(kGridHeader) + " -9999     3 -9999 -9999\n"
                                                                          "     5 -9999     7 -9999\n");

    // The year end came after the print: the grids hold the whole year, the
    // records start the next year afresh, the survival fraction stays shown.
    const GridDefinition& set = run.damage.damage_layers;
    EXPECT_EQ(layer_in_slot(set, damage_record::survival_state).Values, (std::vector<double>{1, 1, 1}));
    for (int r : {damage_record::drought, damage_record::inundation, damage_record::waterlogging,
                  damage_record::salinity, damage_record::total, damage_record::inundation_period,
                  damage_record::potential_transpiration}) {
        EXPECT_EQ(layer_in_slot(set, r).Values, (std::vector<double>{0, 0, 0})) << r;
    }
    EXPECT_NEAR(layer_in_slot(set, damage_record::survival).Values[0], hand.survival.dry, 1e-12);
    EXPECT_EQ(run.damage.print_counter, 0);
}

// Crop 1's drought curve above 1 on its dry days: each such day's damage is
// set to 0 and the day says so in the log, once a day.
TEST(DamageYearRun, ADroughtFractionAboveOneIsSetToZeroWithADailyWarning) {
    TestRun t;
    write_year_run(t);
    double parameters[3][11];
    std::copy(&kParameters[0][0], &kParameters[0][0] + 33, &parameters[0][0]);
    parameters[0][2] = 1.5;  // the rate at and below the lower threshold: 1.5 at x = 0.5
    t.write_file("params.inp", crop_parameter_text(parameters));
    EXPECT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "run1"}); }), "End of program");
    ASSERT_FALSE(t.exists("run1.err")) << t.read_file("run1.err");

    const std::string log = t.read_file("run1.log");
    const std::string warning = "WARNING drought damage set to 0";
    int count = 0;
    for (std::size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1)) ++count;
    EXPECT_EQ(count, kSeptember30 - kApril1 + 1);  // crop 1's days on the land, every one dry
    const AsciiGrid drought = read_ascii(t.read_file("out/drought.asc"));
    ASSERT_EQ(drought.values.size(), 8u);
    EXPECT_EQ(drought.values[kDryCell], 0.0);
}

TEST(DamageYearRun, WrittenGridsOpenWithGdal) {
    if (!gdal_test::gdal_present()) GTEST_SKIP() << "GDAL (gdalinfo, gdal_translate) is not installed";
    TestRun t;
    write_year_run(t);
    EXPECT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "run1"}); }), "End of program");
    for (const char* file : {"out/surv.asc", "out/total.asc", "out/inundation_days.asc", "out/tpot.asc",
                             "out/landuse.asc"}) {
        SCOPED_TRACE(file);
        const gdal_test::GdalGrid g = gdal_test::gdal_read(t.dir() + "/" + file);
        ASSERT_TRUE(g.read);
        EXPECT_TRUE(gdal_test::has_raster(g, 4, 2, 0.0, 0.0, 25.0));
        EXPECT_TRUE(g.has_nodata);
        EXPECT_EQ(g.nodata, -9999.0);
        const AsciiGrid ours = read_ascii(t.read_file(file));
        ASSERT_EQ(g.values.size(), ours.values.size());
        for (std::size_t i = 0; i < ours.values.size(); ++i) {
            EXPECT_NEAR(g.values[i], ours.values[i], 1e-6 * std::max(1.0, std::abs(ours.values[i]))) << i;
        }
    }
}

}  // namespace
}  // namespace kelvaro
