// Crop data of the yearly evaluation: the built-in values one by one and the
// four files that replace them entry by entry.
#include "evaluation/crop_data.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

// The control file names no crop data item, so read_crop_data_files opens no file and every value
// stays built in. Each constant is checked by name, so a changed default shows which one moved.
TEST(CropData, BuiltInValuesOneByOne) {
    TestFrame t;
    t.use_control_file("* no crop data items\n");
    CropYieldConstants c;
    read_crop_data_files(t.frame(), c);

    EXPECT_DOUBLE_EQ(c.labour_rate, 0.25);
    EXPECT_DOUBLE_EQ(c.energy_rate, 0.78);
    EXPECT_DOUBLE_EQ(c.investment_surface_water, 1130.0);
    EXPECT_DOUBLE_EQ(c.investment_groundwater, 960.0);
    EXPECT_DOUBLE_EQ(c.write_off_surface_water, 10.0);
    EXPECT_DOUBLE_EQ(c.write_off_groundwater, 10.0);
    EXPECT_DOUBLE_EQ(c.maintenance_surface_water, 2.5);
    EXPECT_DOUBLE_EQ(c.maintenance_groundwater, 2.5);
    EXPECT_DOUBLE_EQ(c.levy_surface_water, 0.0);
    EXPECT_DOUBLE_EQ(c.levy_groundwater, 0.0);
    EXPECT_DOUBLE_EQ(c.interest_rate, 4.0);
    EXPECT_DOUBLE_EQ(c.sprinkling_reduction, 0.8);

    struct ModelRow {
        double tpot, yield, price;
    };
    // Row crop - 1 holds crop number crop; the fifteen rows end at crop 15. Rows of zeros are
    // crops with no built-in transpiration, yield or price, such as crop 8. Crop 7 is the odd one,
    // with yield 10 and price 4570.
    const ModelRow model[kModelCropCount] = {
        {379.9, 10500, 0.113}, {337.29, 14606, 0.111}, {327.03, 43818, 0.144}, {327.6, 62206, 0.073},
        {261.84, 8290, 0.208}, {331.93, 8290, 0.446},  {343.44, 10, 4570},     {0, 0, 0},
        {493.15, 33628, 0.735}, {329.79, 33628, 0.735}, {196.26, 303748, 0.092}, {0, 0, 0},
        {0, 0, 0},             {0, 0, 0},              {0, 0, 0}};
    // crop_table_value takes the crop number counted from 1, while the arrays are indexed from 0.
    // The second test reads crop_long_term_yield[2] for crop 3.
    for (int crop = 1; crop <= kModelCropCount; ++crop) {
        const ModelRow& r = model[crop - 1];
        EXPECT_EQ(crop_table_value(c.crop_long_term_tpot, crop), r.tpot) << "crop " << crop;
        EXPECT_EQ(crop_table_value(c.crop_long_term_yield, crop), r.yield) << "crop " << crop;
        EXPECT_EQ(crop_table_value(c.crop_base_price, crop), r.price) << "crop " << crop;
        // No model crop has a built-in elasticity; only the value file can give one.
        EXPECT_EQ(crop_table_value(c.crop_price_elasticity, crop), 0.0) << "crop " << crop;
    }
    struct DokaRow {
        double yield, price;
    };
    // The DOKA table has its own numbering of fourteen crops. Its crop 2 has a price but no yield,
    // and its crop 13 carries the yield and price of model crop 7.
    const DokaRow doka[kDokaCropCount] = {{10500, 0.113}, {0, 0.113},     {43818, 0.144}, {62206, 0.073},
                                          {8290, 0.208},  {8290, 0.671},  {0, 0},         {0, 0},
                                          {14606, 0.111}, {303748, 0.092}, {33628, 0.735}, {33628, 0.735},
                                          {10, 4570},     {0, 0}};
    for (int crop = 1; crop <= kDokaCropCount; ++crop) {
        EXPECT_EQ(crop_table_value(c.doka_crop_yield, crop), doka[crop - 1].yield) << "DOKA crop " << crop;
        EXPECT_EQ(crop_table_value(c.doka_crop_price, crop), doka[crop - 1].price) << "DOKA crop " << crop;
    }
    // Numbers outside the tables read as nothing.
    for (long long crop : {0LL, -1LL, 16LL, 999999999LL}) {
        EXPECT_EQ(crop_table_value(c.crop_long_term_yield, crop), 0.0);
    }
    // 15 is the first number past the fourteen DOKA rows.
    EXPECT_EQ(crop_table_value(c.doka_crop_yield, 15), 0.0);
}

TEST(CropData, FilesReplaceEntriesAndTheLastRowWins) {
    TestFrame t;
    // The first line is a header and is never read as data. Values are taken from as many lines as
    // a row needs: "1 12000" runs on to the next line for its tpot of 390, and the rest of that
    // line is dropped. A comma also separates values.
    t.write_file("opbrengst.inp", "crop yield tpot\n3 45000 330.5\n1, 11000 380\n1 12000\n 390 ignored words\n");
    // The empty line after the header is skipped, and the row for DOKA crop 2 gives only a yield.
    t.write_file("doka_op.inp", "header\n\n2 777\n");
    // The control item "waarde.INP" reads the file "waarde.INP.inp", while "opbrengst.inp" reads
    // "opbrengst.inp" as named. So ".inp" is added unless the name already ends in lowercase
    // ".inp".
    t.write_file("waarde.INP.inp", "crop price elasticity\n5 0.3 -0.5\n6 0.5 0\n");
    // DOKA value rows take the crop and its price; the 99 is beyond that.
    t.write_file("doka_w.inp", "header\n14 1.5 99\n");
    t.use_control_file(
        "KELVARO gewasdata opbrengst = opbrengst.inp\nDOKA gewasdata opbrengst = doka_op\n"
        "KELVARO gewasdata waarde = waarde.INP\nDOKA gewasdata waarde = doka_w\n");
    t.open_run_files();
    CropYieldConstants c;
    read_crop_data_files(t.frame(), c);

    EXPECT_EQ(c.crop_long_term_yield[2], 45000);
    EXPECT_EQ(c.crop_long_term_tpot[2], 330.5);
    // Crop 1 is listed twice, as 11000/380 and then 12000/390. The later row replaces the earlier
    // one completely.
    EXPECT_EQ(c.crop_long_term_yield[0], 12000);  // a row continued on the next line
    EXPECT_EQ(c.crop_long_term_tpot[0], 390);
    EXPECT_EQ(c.crop_long_term_yield[1], 14606);  // untouched
    EXPECT_EQ(c.doka_crop_yield[1], 777);
    EXPECT_EQ(c.crop_base_price[4], 0.3);
    EXPECT_EQ(c.crop_price_elasticity[4], -0.5);
    EXPECT_EQ(c.crop_base_price[5], 0.5);
    EXPECT_EQ(c.crop_price_elasticity[5], 0.0);
    EXPECT_EQ(c.doka_crop_price[13], 1.5);  // the third value is ignored
    // DOKA crop 13 is not in the file and keeps its built-in price.
    EXPECT_EQ(c.doka_crop_price[12], 4570);

    // A second call reads nothing and keeps what others changed since.
    c.labour_rate = 0.5;
    c.sprinkling_reduction = 0.3;
    // The file now holds crop 3 with yield 1. If it were read a second time, index 2 would become
    // 1.
    t.write_file("opbrengst.inp", "h\n3 1 1\n");
    read_crop_data_files(t.frame(), c);
    // The yield of 45000 from the first call stays. The labour rate and the sprinkling reduction
    // set in between are not put back to their built-in values either.
    EXPECT_EQ(c.crop_long_term_yield[2], 45000);
    EXPECT_EQ(c.labour_rate, 0.5);
    EXPECT_EQ(c.sprinkling_reduction, 0.3);
}

// A file of no bytes and a file holding only its header line both change nothing. The item name
// "empty" has no suffix and reads "empty.inp".
TEST(CropData, EmptyFilesKeepTheDefaults) {
    TestFrame t;
    t.write_file("empty.inp", "");
    t.write_file("head.inp", "only a header\n");
    t.use_control_file("KELVARO gewasdata opbrengst = empty\nKELVARO gewasdata waarde = head.inp\n");
    t.open_run_files();
    CropYieldConstants c;
    read_crop_data_files(t.frame(), c);
    // The whole tables are compared with default_crop_yield_constants, so the defaults that
    // function returns must match what a run with no data gives.
    const CropYieldConstants d = default_crop_yield_constants();
    EXPECT_EQ(c.crop_long_term_yield, d.crop_long_term_yield);
    EXPECT_EQ(c.crop_base_price, d.crop_base_price);
}

TEST(CropData, BadFilesStopTheRun) {
    struct Case {
        const char* item;
        const char* content;
        const char* line1;
        const char* line2;
    };
    const Case cases[] = {
        {"KELVARO gewasdata opbrengst", "h\n3 100 200\n16 100 200\n",
         "ERROR crop number outside 1-15 in file: data.inp", "ERROR line: 3, crop number: 16"},
        {"KELVARO gewasdata waarde", "h\n0 0.1 0\n", "ERROR crop number outside 1-15 in file: data.inp",
         "ERROR line: 2, crop number: 0"},
        {"DOKA gewasdata opbrengst", "h\n15 100\n", "ERROR crop number outside 1-14 in file: data.inp",
         "ERROR line: 2, crop number: 15"},
        {"DOKA gewasdata waarde", "h\n1 2\n\n-3 2\n", "ERROR crop number outside 1-14 in file: data.inp",
         "ERROR line: 4, crop number: -3"},
        {"KELVARO gewasdata waarde", "h\n2 0.1 0.1\n",
         "ERROR price elasticity should be negative, check file: data.inp", ""},
        {"KELVARO gewasdata opbrengst", "h\n3.0 100 200\n", "ERROR while reading file: data.inp",
         "ERROR iostat: 5010"},
        {"DOKA gewasdata waarde", "h\n3 x\n", "ERROR while reading file: data.inp", "ERROR iostat: 5010"},
        // A value too large for a double is no number either.
        {"KELVARO gewasdata opbrengst", "h\n3 1e999 200\n", "ERROR while reading file: data.inp",
         "ERROR iostat: 5010"},
        {"DOKA gewasdata waarde", "h\n3 -1d400\n", "ERROR while reading file: data.inp", "ERROR iostat: 5010"},
    };
    for (const Case& e : cases) {
        TestFrame t;
        t.write_file("data.inp", e.content);
        // The control item gives "data" without a suffix, and the file read is data.inp.
        t.use_control_file(std::string(e.item) + " = data\n");
        t.open_run_files();
        CropYieldConstants c;
        t.expect_stop([&] { read_crop_data_files(t.frame(), c); });
        EXPECT_EQ(t.frame().errors.message_lines[0], e.line1) << e.content;
        EXPECT_EQ(t.frame().errors.message_lines[1], e.line2) << e.content;
    }
    // A named file that is missing stops the run. Its name is reported with ".inp" added.
    TestFrame t;
    t.use_control_file("KELVARO gewasdata opbrengst = missing\n");
    t.open_run_files();
    CropYieldConstants c;
    t.expect_stop([&] { read_crop_data_files(t.frame(), c); });
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR file: missing.inp does not exist");
}

}  // namespace
}  // namespace kelvaro
