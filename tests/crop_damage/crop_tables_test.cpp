// Remaining crop, update flags and crop parameters: built-in defaults, the
// fixed-column files and the range-safe look-ups.
#include "crop_damage/crop_tables.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

// Every fixture path below is this directory, taken from the KELVARO_FIXTURES macro, followed by a
// file name.
const std::string kFixtures = std::string(KELVARO_FIXTURES) + "/crop_damage/";

using testing::wrote_row;

// The tables `read` fills with a control file of `control`; with
// `run_files` the run's log and error file are open.
CropTables read_tables(TestFrame& t, const std::string& control, void (*read)(Frame&, CropTables&),
                       bool run_files = false) {
    // A fresh, empty CropTables for each call, so one test's records cannot reach another's
    // look-ups.
    CropTables tables;
    // The control file must be in place before `read` runs, because `read` finds its input item
    // there.
    t.use_control_file(control);
    // Opened only on request: the file-branch tests need the log to hold the skipped-record
    // warnings that `log_text` returns.
    if (run_files) t.open_run_files();
    read(t.frame(), tables);
    return tables;
}

// ---- remaining crop and update flags ----

TEST(RemainingCrop, DefaultsHoldTheBuiltInFractions) {
    TestFrame t;
    // A control file of one comment line names no input file, so the read takes its built-in
    // default branch.
    const CropTables c = read_tables(t, "* no remaining-crop item\n", read_remaining_crop);

    // These points sit at the edges of crop 1's season: 0 in decade 9, the whole crop in decade
    // 10, a last small fraction in decade 27, and 0 again in decade 28.
    EXPECT_DOUBLE_EQ(c.remaining_crop(1, 9), 0.0);
    EXPECT_DOUBLE_EQ(c.remaining_crop(1, 10), 1.0);
    EXPECT_DOUBLE_EQ(c.remaining_crop(1, 27), 0.06);
    EXPECT_DOUBLE_EQ(c.remaining_crop(1, 28), 0.0);
    EXPECT_DOUBLE_EQ(c.remaining_crop(2, 26), 0.27);
    EXPECT_DOUBLE_EQ(c.remaining_crop(6, 30), 0.6);
    EXPECT_DOUBLE_EQ(c.remaining_crop(11, 16), 0.85);

    // Per-crop sums and decade-weighted sums, worked out by hand from the
    // built-in table: a mistyped value or decade shows in one of the two.
    struct Totals {
        int crop;
        double sum;
        double decade_weighted;
    };
    // The decade-weighted sum adds d times each value. A value moved to a neighbouring decade
    // leaves the plain sum alone but shifts this one; for example, crop 1's 0.06 moved from decade
    // 27 to 28 adds 0.06. Crops 8 and 12 to 15 hold no remaining crop in any decade.
    const Totals totals[] = {{1, 9.54, 149.64}, {2, 11.31, 208.8}, {3, 11.4, 208.4}, {4, 12.8, 244.4},
                             {5, 11.8, 182.4},  {6, 12.6, 252.0},  {7, 18.0, 333.0}, {8, 0.0, 0.0},
                             {9, 17.4, 317.0},  {10, 11.4, 219.2}, {11, 11.7, 146.0}, {12, 0.0, 0.0},
                             {13, 0.0, 0.0},    {14, 0.0, 0.0},    {15, 0.0, 0.0}};
    for (const Totals& e : totals) {
        double sum = 0.0;
        double weighted = 0.0;
        for (int d = 1; d <= kDecadeCount; ++d) {
            double v = c.remaining_crop(e.crop, d);
            // Every built-in fraction lies in [0, 1].
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
            sum += v;
            weighted += d * v;
        }
        EXPECT_NEAR(sum, e.sum, 1e-9) << "crop " << e.crop;
        EXPECT_NEAR(weighted, e.decade_weighted, 1e-9) << "crop " << e.crop;
    }

    // The flag of a decade is set exactly when some crop has remaining crop above 0 in it, which
    // here is decades 7 to 30 and nothing else.
    for (int d = 1; d <= kDecadeCount; ++d) EXPECT_EQ(c.update_flag(d), d >= 7 && d <= 30) << "decade " << d;
    // Decade 7 is flagged by crop 11 alone, decades 29 and 30 by crop 6 alone.
    for (int crop = 1; crop <= kModelCropCount; ++crop) {
        // These three decades are the ends of the flagged span. Each is reached by a single crop,
        // so a wrong value there would clear or shift the flag.
        EXPECT_EQ(c.remaining_crop(crop, 7) > 0.0, crop == 11) << "crop " << crop;
        EXPECT_EQ(c.remaining_crop(crop, 29) > 0.0, crop == 6) << "crop " << crop;
        EXPECT_EQ(c.remaining_crop(crop, 30) > 0.0, crop == 6) << "crop " << crop;
    }

    // Row 23 is the subprocess status line, and it ends each read at "done".
    EXPECT_EQ(t.screen().row(23), " Subprocess         : done");
    // The default branch writes that one row and no other.
    EXPECT_EQ(t.screen().written.size(), 1u);  // no reading line without a file
}

TEST(RemainingCrop, FileSetsOnlyItsRecords) {
    TestFrame t;
    // "resterend gewas" is the control item that names the remaining-crop file. run_files is set
    // so that warnings reach the log.
    const CropTables c = read_tables(t, "resterend gewas = " + kFixtures + "remaining_crop.inp\n",
                                       read_remaining_crop, true);

    EXPECT_DOUBLE_EQ(c.remaining_crop(1, 10), 0.8);   // the later record replaces the earlier
    EXPECT_DOUBLE_EQ(c.remaining_crop(11, 7), 1.0);   // a fraction without a point is whole
    EXPECT_DOUBLE_EQ(c.remaining_crop(2, 12), 0.5);   // exponent
    EXPECT_DOUBLE_EQ(c.remaining_crop(3, 13), 0.0);   // only decade and crop: 0
    EXPECT_DOUBLE_EQ(c.remaining_crop(4, 14), 0.001);
    // A negative fraction is stored as read. It is not rejected, only kept from flagging its
    // decade.
    EXPECT_DOUBLE_EQ(c.remaining_crop(6, 20), -0.5);
    EXPECT_DOUBLE_EQ(c.remaining_crop(1, 11), 0.0);   // no defaults in the file branch

    // Only values above 0 flag their decade.
    for (int d = 1; d <= kDecadeCount; ++d) {
        // Decade 20 holds -0.5 and decade 13 holds 0, so neither is flagged. Decades 7, 10, 12 and
        // 14 hold values above 0.
        EXPECT_EQ(c.update_flag(d), d == 7 || d == 10 || d == 12 || d == 14) << "decade " << d;
    }

    // wrote_row looks through all writes to row 23, because the row's last content is "done"
    // rather than the reading line.
    EXPECT_TRUE(wrote_row(t.screen(), 23, " Subprocess         : reading \"remaining_crop.inp\""));
    EXPECT_EQ(t.screen().row(23), " Subprocess         : done");

    // Records without a place in the table are skipped, each with one warning.
    const std::string log = t.log_text();
    const std::string file = kFixtures + "remaining_crop.inp";
    EXPECT_NE(log.find("WARNING file: " + file + ", line 9: decade 37 outside 1-36, record skipped"),
              std::string::npos) << log;
    EXPECT_NE(log.find("WARNING file: " + file + ", line 10: crop 16 outside 1-15, record skipped"),
              std::string::npos);
    EXPECT_NE(log.find("WARNING file: " + file +
                       ", line 11: decade 0 outside 1-36, crop 0 outside 1-15, record skipped"),
              std::string::npos);
}

TEST(RemainingCrop, FilesThatSetNothingLeaveEveryFlagClear) {
    // There are three files that set nothing positive: an empty one, one with a single line, and
    // one whose two records carry 0 and -1.0.
    const char* contents[] = {
        "",
        "header only\n",
        "header\n        10         1       0.0\n        20         6      -1.0\n",
    };
    for (const char* content : contents) {
        // A new TestFrame and CropTables per content, so flags from an earlier file cannot carry
        // over.
        TestFrame t;
        CropTables tables;
        t.use_control_file("resterend gewas = rest.inp\n");
        t.write_file("rest.inp", content);
        read_remaining_crop(t.frame(), tables);
        // No flag is set for any of these files, so the file branch never falls back to the
        // defaults' flags.
        for (int d = 1; d <= kDecadeCount; ++d) EXPECT_FALSE(tables.update_flag(d)) << content;
    }
}

// ---- crop parameters ----

TEST(CropParameters, DefaultsHoldTheBuiltInCurves) {
    TestFrame t;
    // As in the remaining-crop defaults, a control file without the item selects the built-in
    // curves.
    const CropTables c = read_tables(t, "* no crop-parameter item\n", read_crop_parameters);

    // Before the season, P1 and P3 are 0, but P2 stays 0.6 because it is constant over all decades
    // of a crop.
    const CropParameters& d9 = c.crop_parameters(1, 9);
    EXPECT_DOUBLE_EQ(d9.drought_max_rate, 0.0);
    EXPECT_DOUBLE_EQ(d9.drought_upper_threshold, 0.6);
    EXPECT_DOUBLE_EQ(d9.drought_rate_at_lower, 0.0);
    EXPECT_DOUBLE_EQ(c.crop_parameters(1, 10).drought_max_rate, 0.05);
    EXPECT_DOUBLE_EQ(c.crop_parameters(1, 10).drought_rate_at_lower, 0.7);
    EXPECT_DOUBLE_EQ(c.crop_parameters(1, 28).drought_max_rate, 0.0);
    EXPECT_DOUBLE_EQ(c.crop_parameters(1, 28).drought_rate_at_lower, 0.0);
    EXPECT_DOUBLE_EQ(c.crop_parameters(1, 28).salinity_threshold, 4800.0);
    EXPECT_DOUBLE_EQ(c.crop_parameters(1, 28).salinity_slope, 0.00005);
    // Crop 5 in decades 23 to 25 and crop 11 in decades 7 to 12 are the stretches where only one
    // of P1 and P3 is nonzero.
    for (int d = 23; d <= 25; ++d) {
        EXPECT_DOUBLE_EQ(c.crop_parameters(5, d).drought_max_rate, 0.0);
        EXPECT_DOUBLE_EQ(c.crop_parameters(5, d).drought_rate_at_lower, 0.35);
    }
    for (int d = 7; d <= 12; ++d) {
        EXPECT_GT(c.crop_parameters(11, d).drought_max_rate, 0.0);
        EXPECT_DOUBLE_EQ(c.crop_parameters(11, d).drought_rate_at_lower, 0.0);
    }

    // P1 and P3 per crop: sum and decade-weighted sum, by hand from the
    // built-in table; P2, P10 and P11 constant over the decades.
    struct Expected {
        int crop;
        double p1_sum, p1_weighted, p3_sum, p3_weighted;
        double p2, p10, p11;
    };
    // Crops 8 and 12 to 15 have all parameters 0.
    const Expected expected[] = {
        {1, 0.9, 16.65, 12.6, 233.1, 0.6, 4800, 0.00005},  {2, 0.63, 12.87, 5.25, 105.0, 0.6, 1200, 0.0002},
        {3, 0.89, 18.15, 4.55, 86.45, 0.3, 1200, 0.0002},  {4, 0.64, 13.12, 4.0, 82.0, 0.6, 4800, 0.00005},
        {5, 0.97, 16.48, 4.55, 86.45, 0.3, 2400, 0.0001},  {6, 1.05, 21.0, 14.7, 294.0, 0.6, 600, 0.0004},
        {7, 0.54, 9.99, 4.5, 83.25, 0.4, 600, 0.0004},     {8, 0, 0, 0, 0, 0, 0, 0},
        {9, 0.72, 13.32, 4.5, 83.25, 0.5, 600, 0.0004},    {10, 0.72, 13.32, 4.5, 83.25, 0.5, 600, 0.0004},
        {11, 0.58, 7.98, 9.1, 172.9, 0.6, 600, 0.0004},    {12, 0, 0, 0, 0, 0, 0, 0},
        {13, 0, 0, 0, 0, 0, 0, 0},                         {14, 0, 0, 0, 0, 0, 0, 0},
        {15, 0, 0, 0, 0, 0, 0, 0}};
    for (const Expected& e : expected) {
        double p1 = 0, p1w = 0, p3 = 0, p3w = 0;
        for (int d = 1; d <= kDecadeCount; ++d) {
            const CropParameters& p = c.crop_parameters(e.crop, d);
            p1 += p.drought_max_rate;
            p1w += d * p.drought_max_rate;
            p3 += p.drought_rate_at_lower;
            p3w += d * p.drought_rate_at_lower;
            EXPECT_DOUBLE_EQ(p.drought_upper_threshold, e.p2);
            EXPECT_DOUBLE_EQ(p.salinity_threshold, e.p10);
            EXPECT_DOUBLE_EQ(p.salinity_slope, e.p11);
            // The built-in table sets only P1, P2, P3, P10 and P11. The other parameters keep
            // their defaults: 0, except an inundation threshold of 99999999.
            EXPECT_EQ(p.drought_lower_threshold, 0.0);
            EXPECT_EQ(p.waterlogging_rate, 0.0);
            EXPECT_EQ(p.waterlogging_upper_threshold, 0.0);
            EXPECT_EQ(p.waterlogging_lower_threshold, 0.0);
            EXPECT_EQ(p.inundation_slope, 0.0);
            EXPECT_EQ(p.inundation_threshold, 99999999.0);
        }
        EXPECT_NEAR(p1, e.p1_sum, 1e-9) << "crop " << e.crop;
        EXPECT_NEAR(p1w, e.p1_weighted, 1e-9) << "crop " << e.crop;
        EXPECT_NEAR(p3, e.p3_sum, 1e-9) << "crop " << e.crop;
        EXPECT_NEAR(p3w, e.p3_weighted, 1e-9) << "crop " << e.crop;
    }

    EXPECT_EQ(t.screen().row(23), " Subprocess         : done");
    EXPECT_EQ(t.screen().written.size(), 1u);
}

TEST(CropParameters, FileSetsElevenColumnsPerRecord) {
    TestFrame t;
    const CropTables c = read_tables(t, "gewasparameters = " + kFixtures + "crop_parameters.inp\n",
                                       read_crop_parameters, true);

    // Columns 21-130 are P1..P11 in order; whole numbers without a point.
    const std::array<double, kCropParameterCount> in_order{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(c.crop_parameters(1, 10).to_array(), in_order);
    // salinity_slope is the eleventh value, the last field of to_array.
    EXPECT_DOUBLE_EQ(c.crop_parameters(1, 10).salinity_slope, 11.0);

    // The later record for crop 1, decade 11 replaces the earlier.
    const std::array<double, kCropParameterCount> replaced{0.1, 0.5, 0.3, 0, 0.2, 0.9, 0.4, 0.02, 5, 4800, 5.0e-5};
    EXPECT_EQ(c.crop_parameters(1, 11).to_array(), replaced);

    // Value-initialised to all 0.0, which is what a record with no values, or a cell the file
    // never mentions, holds.
    const std::array<double, kCropParameterCount> zeros{};
    EXPECT_EQ(c.crop_parameters(2, 12).to_array(), zeros);  // only decade and crop
    EXPECT_EQ(c.crop_parameters(1, 12).to_array(), zeros);  // not listed: no defaults
    EXPECT_DOUBLE_EQ(c.crop_parameters(15, 36).inundation_threshold, 100.0);  // D exponent

    EXPECT_TRUE(wrote_row(t.screen(), 23, " Subprocess         : reading \"crop_parameters.inp\""));
    EXPECT_EQ(t.screen().row(23), " Subprocess         : done");
    // A record whose decade and crop are both 0 is reported with both ranges and then skipped.
    EXPECT_NE(t.log_text().find("WARNING file: " + kFixtures + "crop_parameters.inp, line 6: decade 0 "
                                          "outside 1-36, crop 0 outside 1-15, record skipped"),
              std::string::npos);
}

// ---- look-ups outside the tables ----

TEST(CropTablesLookup, OutsideTheTablesMeansNoCrop) {
    TestFrame t;
    CropTables tables;
    // The preprocessor is switched on both in the control file and in the frame's evaluation state
    // before the two reads.
    t.use_control_file("KELVARO preprocessor = ja\n");
    t.frame().state.evaluation.preprocessor_on = true;
    read_remaining_crop(t.frame(), tables);
    read_crop_parameters(t.frame(), tables);
    const CropTables& c = tables;

    struct Index {
        int crop;
        int decade;
    };
    const std::array<double, kCropParameterCount> zeros{};
    // The indices cover crop 0, crop 16 and a large negative crop, and decades 0 and 37 on either
    // side of 1 to 36. Each must give 0 and an all-zero parameter set, not a read outside the
    // table.
    for (Index i : {Index{0, 10}, Index{16, 10}, Index{-9999, 10}, Index{1, 0}, Index{1, 37}}) {
        EXPECT_EQ(c.remaining_crop(i.crop, i.decade), 0.0);
        EXPECT_EQ(c.crop_parameters(i.crop, i.decade).to_array(), zeros);
    }
    for (int decade : {0, 37, -1}) EXPECT_FALSE(c.update_flag(decade));
    // Land-use classes 0, 47 and -9999 lie outside the classes the tables map, so both mappings
    // give kNoCrop.
    for (int landuse_class : {0, 47, -9999}) {
        EXPECT_EQ(c.crop_of_landuse(landuse_class), kNoCrop);
        EXPECT_EQ(c.doka_crop_of_landuse(landuse_class), kNoCrop);
    }
    // Class 1 lies in range, but no land-use mapping has been set up, so it also gives kNoCrop.
    EXPECT_EQ(c.crop_of_landuse(1), kNoCrop);  // not built yet
    // Without a built map, units 0, 1 and 371 all give kNoCrop.
    for (int unit : {0, 1, 371}) EXPECT_EQ(c.doka_soil_of_unit(unit), kNoCrop);
}

}  // namespace
}  // namespace kelvaro
