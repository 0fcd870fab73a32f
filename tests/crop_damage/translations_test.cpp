// Land-use and soil translations: built-in pairs, pair files, when each
// table is built, and the read failures of every crop-table file.
#include <gtest/gtest.h>

#include <string>

#include "crop_damage/crop_tables.hpp"
#include "frame/table_reading.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

// Fixture files are named by this directory prefix, and the log warnings quote the full path, so
// the expected messages prepend the same prefix.
const std::string kFixtures = std::string(KELVARO_FIXTURES) + "/crop_damage/";

using testing::wrote_row;

// Turns each module on when its letter occurs anywhere in the string, so "de" sets only modules d
// and e, the letter order does not matter, and an empty string turns every module off; the
// preprocessor flag is set separately.
void switch_on(Frame& frame, bool preprocessor, const std::string& modules) {
    EvaluationSwitches& on = frame.state.evaluation;
    on.preprocessor_on = preprocessor;
    on.module_a = modules.find('a') != std::string::npos;
    on.module_b = modules.find('b') != std::string::npos;
    on.module_c = modules.find('c') != std::string::npos;
    on.module_d = modules.find('d') != std::string::npos;
    on.module_e = modules.find('e') != std::string::npos;
}

// ---- land use ----

TEST(LanduseTranslation, DefaultsTranslateTheBuiltInClasses) {
    TestFrame t;
    CropTables tables;
    // The control file names no translation file, so only the built-in pairs can fill the tables
    // and nothing is read from disk.
    t.use_control_file("* no translation items\n");
    // Preprocessor on with all five modules makes both land-use tables due.
    switch_on(t.frame(), true, "abcde");
    read_landuse_translation(t.frame(), tables);
    const CropTables& c = tables;

    EXPECT_EQ(c.crop_of_landuse(10), 11);
    EXPECT_EQ(c.doka_crop_of_landuse(10), 10);
    EXPECT_EQ(c.crop_of_landuse(21), 10);
    EXPECT_EQ(c.doka_crop_of_landuse(21), 12);
    EXPECT_EQ(c.crop_of_landuse(8), kNoCrop);
    EXPECT_EQ(c.doka_crop_of_landuse(8), kNoCrop);
    // Class 7 is checked only on the DOKA side; the loop below still requires it to carry a model
    // crop, because a class without one must also lack a DOKA crop.
    EXPECT_EQ(c.doka_crop_of_landuse(7), 13);

    // Ten classes carry a crop; the sums are those of the built-in columns.
    int classes = 0, crop_sum = 0, doka_sum = 0;
    // The count and the two sums act as a fingerprint of both built-in columns: changing, adding
    // or dropping any default pair shifts at least one of them.
    for (int k = 1; k <= kLanduseClassCount; ++k) {
        if (c.crop_of_landuse(k) == kNoCrop) {
            EXPECT_EQ(c.doka_crop_of_landuse(k), kNoCrop) << "class " << k;
            continue;
        }
        ++classes;
        crop_sum += c.crop_of_landuse(k);
        doka_sum += c.doka_crop_of_landuse(k);
    }
    EXPECT_EQ(classes, 10);
    EXPECT_EQ(crop_sum, 58);
    EXPECT_EQ(doka_sum, 74);
    // Building from defaults writes nothing to the screen; the "reading"/"done" messages appear
    // only when a pair file is opened.
    EXPECT_TRUE(t.screen().written.empty());
}

TEST(LanduseTranslation, BuildsOnlyTheTablesThatAreDue) {
    struct Case {
        bool preprocessor;
        const char* modules;
        bool crop_built;
        bool doka_built;
    };
    // The rows show which switches make each table due: modules a or c alone build only the
    // model-crop table, e alone only the DOKA table, and no modules with the preprocessor off
    // build neither.
    const Case cases[] = {
        {true, "de", true, true},   // the crop cells need the model crops
        {false, "a", true, false},
        {false, "c", true, false},
        {false, "e", false, true},
        {false, "", false, false},
    };
    for (const Case& k : cases) {
        TestFrame t;
        CropTables tables;
        t.use_control_file("* none\n");
        switch_on(t.frame(), k.preprocessor, k.modules);
        read_landuse_translation(t.frame(), tables);
        const CropTables& c = tables;
        SCOPED_TRACE(std::string("modules ") + k.modules);
        EXPECT_EQ(c.landuse_to_crop_built, k.crop_built);
        EXPECT_EQ(c.landuse_to_doka_crop_built, k.doka_built);
        // By default class 1 maps to crop 1 and class 2 to DOKA crop 9, so these lookups tell a
        // built table from an unbuilt one, which answers kNoCrop.
        EXPECT_EQ(c.crop_of_landuse(1), k.crop_built ? 1 : kNoCrop);
        EXPECT_EQ(c.doka_crop_of_landuse(2), k.doka_built ? 9 : kNoCrop);
    }
}

TEST(LanduseTranslation, PairFilesOverrideTheDefaults) {
    TestFrame t;
    CropTables tables;
    // The model-crop item names "landuse_crop" without an extension; the messages below show it
    // completed to "landuse_crop.inp" before opening.
    t.use_control_file("KELVARO vertaling landgebruik = " + kFixtures + "landuse_crop\n" +
                       "DOKA vertaling landgebruik = " + kFixtures + "landuse_doka.inp\n");
    // Opening the run files is what lets the warnings below reach the log text.
    t.open_run_files();
    switch_on(t.frame(), true, "d");
    read_landuse_translation(t.frame(), tables);
    const CropTables& c = tables;

    EXPECT_EQ(c.crop_of_landuse(8), 7);         // added
    EXPECT_EQ(c.crop_of_landuse(1), kNoCrop);   // removed by -9999
    EXPECT_EQ(c.crop_of_landuse(10), 5);        // the later pair replaces the earlier
    EXPECT_EQ(c.crop_of_landuse(12), 6);        // a pair over two lines
    EXPECT_EQ(c.crop_of_landuse(13), kNoCrop);  // crop 16: no crop
    EXPECT_EQ(c.crop_of_landuse(14), kNoCrop);  // crop 0
    EXPECT_EQ(c.crop_of_landuse(2), 2);         // defaults the file does not name stay
    EXPECT_EQ(c.crop_of_landuse(21), 10);

    EXPECT_EQ(c.doka_crop_of_landuse(3), 14);
    EXPECT_EQ(c.doka_crop_of_landuse(4), kNoCrop);  // DOKA crop 15: no crop
    EXPECT_EQ(c.doka_crop_of_landuse(1), 1);

    const auto& w = t.screen().written;
    // Each pair file read writes exactly two screen lines, "reading" then "done", with only the
    // file name and not the fixture path.
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].second, " Subprocess         : reading \"landuse_crop.inp\"");
    EXPECT_EQ(w[1].second, " Subprocess         : done");
    EXPECT_EQ(w[2].second, " Subprocess         : reading \"landuse_doka.inp\"");
    EXPECT_EQ(w[3].second, " Subprocess         : done");

    const std::string log = t.log_text();
    const std::string crops = "WARNING file: " + kFixtures + "landuse_crop.inp, line ";
    // A class outside the range skips the whole pair, whereas a crop outside its range keeps the
    // pair but stores it as no crop.
    EXPECT_NE(log.find(crops + "9: land-use class 47 outside 1-46, pair skipped"), std::string::npos) << log;
    EXPECT_NE(log.find(crops + "10: crop 16 of land-use class 13 outside 1-15, counts as no crop"),
              std::string::npos);
    EXPECT_NE(log.find("WARNING file: " + kFixtures +
                       "landuse_doka.inp, line 3: DOKA crop 15 of land-use class 4 outside 1-14, counts as no crop"),
              std::string::npos);

    // The second call (set-up of the yearly evaluation) reads nothing again.
    switch_on(t.frame(), false, "abcde");
    // The tables are already built, so switching every module on reads neither file again: the
    // screen stays at four lines and the file-set pair 8→7 survives.
    read_landuse_translation(t.frame(), tables);
    EXPECT_EQ(w.size(), 4u);
    EXPECT_EQ(c.crop_of_landuse(8), 7);
}

TEST(LanduseTranslation, SecondCallBuildsWhatTheFirstDidNot) {
    TestFrame t;
    CropTables tables;
    // This test never opens the run files; it only checks table contents.
    t.use_control_file("DOKA vertaling landgebruik = doka.inp\n");
    t.write_file("doka.inp", "header\n8 2\n");
    switch_on(t.frame(), false, "a");
    // With only module a on, the DOKA table is not due, so doka.inp is left unread and the flag
    // stays false.
    read_landuse_translation(t.frame(), tables);
    EXPECT_FALSE(tables.landuse_to_doka_crop_built);
    switch_on(t.frame(), false, "ad");
    // The second call builds the DOKA table that is now due from the file (8→2), while the
    // model-crop table from the first call keeps its default 10→11.
    read_landuse_translation(t.frame(), tables);
    EXPECT_EQ(tables.doka_crop_of_landuse(8), 2);
    EXPECT_EQ(tables.crop_of_landuse(10), 11);
}

TEST(PairReader, LastPairCutOffByTheEndIsNotStored) {
    TestFrame t;
    CropTables tables;
    t.use_control_file("KELVARO vertaling landgebruik = cut.inp\n");
    t.open_run_files();
    t.write_file("cut.inp", "header\n8 7\n9");
    // The preprocessor alone, with no modules, is enough to make the model-crop table due here.
    switch_on(t.frame(), true, "");
    read_landuse_translation(t.frame(), tables);
    EXPECT_EQ(tables.crop_of_landuse(8), 7);
    EXPECT_EQ(tables.crop_of_landuse(9), 9);  // the default stays
    EXPECT_NE(t.log_text().find("WARNING file: cut.inp, line 3: the last pair lacks its second number"),
              std::string::npos);
}

// ---- soil ----

TEST(SoilTranslation, DefaultsOfBothEditions) {
    struct Spot {
        int unit;
        int doka_soil;
    };
    // Each case pairs a control file with the edition's unit count, the plain sum of the DOKA
    // soils and their unit-weighted sum, plus a few spot values.
    struct Case {
        const char* control;
        int count;
        long long sum;
        long long unit_weighted;  // sum of unit * DOKA soil
        std::vector<Spot> spots;
    };
    // Sums worked out by hand from the built-in tables.
    const Case cases[] = {
        {"* no zireltype\n", 370, 12614, 2478327, {{1, 3}, {10, 2}, {36, 1}, {370, 69}}},
        {"zireltype = 2016\n", 370, 12614, 2478327, {{1, 3}, {370, 69}}},
        {"zireltype = 2012\n", 72, 2744, 115095, {{1, 4}, {17, 72}, {72, 68}}},
    };
    for (const Case& k : cases) {
        TestFrame t;
        CropTables tables;
        t.use_control_file(k.control);
        switch_on(t.frame(), false, "d");
        read_soil_translation(t.frame(), tables);
        const CropTables& c = tables;
        SCOPED_TRACE(k.control);
        ASSERT_EQ(c.soil_unit_count(), k.count);
        long long sum = 0, weighted = 0;
        // Every unit in range must map to a DOKA soil of 1-72; the weighted sum catches two
        // entries swapped between units, which the plain sum would miss.
        for (int u = 1; u <= k.count; ++u) {
            int s = c.doka_soil_of_unit(u);
            EXPECT_GE(s, 1);
            EXPECT_LE(s, 72);
            sum += s;
            weighted += static_cast<long long>(u) * s;
        }
        EXPECT_EQ(sum, k.sum);
        EXPECT_EQ(weighted, k.unit_weighted);
        for (Spot s : k.spots) EXPECT_EQ(c.doka_soil_of_unit(s.unit), s.doka_soil) << "unit " << s.unit;
        // One unit past the edition's count answers kNoCrop.
        EXPECT_EQ(c.doka_soil_of_unit(k.count + 1), kNoCrop);
        EXPECT_TRUE(t.screen().written.empty());
    }
}

TEST(SoilTranslation, PairFileAloneFillsTheTable) {
    TestFrame t;
    CropTables tables;
    // Unlike the land-use files, a soil pair file replaces the built-in table entirely rather than
    // overriding single entries.
    t.use_control_file("DOKA vertaling bodemtype = " + kFixtures + "soil_pairs.inp\n");
    t.open_run_files();
    switch_on(t.frame(), true, "e");
    read_soil_translation(t.frame(), tables);
    const CropTables& c = tables;

    ASSERT_EQ(c.soil_unit_count(), 370);
    EXPECT_EQ(c.doka_soil_of_unit(5), 60);
    EXPECT_EQ(c.doka_soil_of_unit(6), 1);
    // Only units 5 and 6 come from the file; every other unit of the 370 is left as no soil.
    for (int u = 1; u <= 370; ++u) {
        if (u != 5 && u != 6) {
            ASSERT_EQ(c.doka_soil_of_unit(u), kNoCrop) << "unit " << u;
        }
    }
    EXPECT_TRUE(wrote_row(t.screen(), 23, " Subprocess         : reading \"soil_pairs.inp\""));
    // "done" overwrote "reading" on the same screen row 23, which is why the first is checked
    // through wrote_row and the second as the row's current text.
    EXPECT_EQ(t.screen().row(23), " Subprocess         : done");
    EXPECT_NE(t.log_text().find("WARNING file: " + kFixtures +
                                          "soil_pairs.inp, line 3: soil unit 371 outside 1-370, pair skipped"),
              std::string::npos);

    // Built once: the second call reads nothing.
    const std::size_t shown = t.screen().written.size();
    // The table is already built, so this call writes nothing more to the screen.
    read_soil_translation(t.frame(), tables);
    EXPECT_EQ(t.screen().written.size(), shown);
}

TEST(SoilTranslation, NeedsModuleDOrE) {
    TestFrame t;
    CropTables tables;
    // A zireltype the item reader would refuse: it must not even be read.
    t.use_control_file("zireltype = 1999\n");
    switch_on(t.frame(), true, "abc");
    read_soil_translation(t.frame(), tables);
    EXPECT_FALSE(tables.soil_translation_built);
    EXPECT_FALSE(tables.zireltype_read);
    EXPECT_EQ(tables.soil_unit_count(), 0);
}

TEST(SoilTranslation, UnitCountSharesTheOnceOnlyEdition) {
    TestFrame t;
    CropTables tables;
    t.use_control_file("zireltype = 2012\nDOKA vertaling bodemtype = soil.inp\n");
    t.write_file("soil.inp", "header\n72 5\n73 5\n");
    // Asking for the unit count first reads zireltype (2012, 72 units); the later
    // read_soil_translation reuses that edition instead of reading the item again.
    EXPECT_EQ(soil_map_unit_count(t.frame(), tables), 72);
    switch_on(t.frame(), false, "d");
    read_soil_translation(t.frame(), tables);
    EXPECT_EQ(tables.soil_unit_count(), 72);
    // Unit 72, the last unit of the 2012 edition, takes its value from the pair file.
    EXPECT_EQ(tables.doka_soil_of_unit(72), 5);
}

// ---- failures ----

TEST(CropTableFiles, ItemValueGetsTheInpExtension) {
    // ".inp" is appended unless the value already ends in a lowercase ".inp", trailing blanks are
    // dropped, and a bare "inp" still gets the extension.
    const std::pair<const char*, const char*> cases[] = {
        {"rest", "rest.inp"},
        {"rest.inp", "rest.inp"},
        {"rest.INP", "rest.INP.inp"},  // case-sensitive
        {"dir\\rest.inp  ", "dir\\rest.inp"},
        {"inp", "inp.inp"},
    };
    for (const auto& [value, name] : cases) {
        TestFrame t;
        t.use_control_file(std::string("resterend gewas = ") + value + "\n");
        EXPECT_EQ(table_file_name(t.frame(), "resterend gewas", "O"), name) << value;
    }
}

TEST(CropTableFiles, MissingFileStopsNamingTheCompletedName) {
    TestFrame t;
    CropTables tables;
    t.use_control_file("gewasparameters = params.INP\n");
    t.open_run_files();
    // The name is completed before the existence check, so both the error and the screen message
    // carry "params.INP.inp".
    t.expect_stop([&] { read_crop_parameters(t.frame(), tables); });
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR file: params.INP.inp does not exist");
    EXPECT_TRUE(wrote_row(t.screen(), 23, " Subprocess         : reading \"params.INP.inp\""));
}

TEST(CropTableFiles, MalformedRecordStopsWithTheReadError) {
    struct Case {
        const char* what;
        const char* control;
        const char* content;
        bool soil;
    };
    const Case cases[] = {
        {"letters in the fraction", "resterend gewas = bad.inp\n", "header\n        10         1      abc\n", false},
        {"point in the decade", "resterend gewas = bad.inp\n", "header\n       1.5         1       1.0\n", false},
        {"letters in P5", "gewasparameters = bad.inp\n",
         "header\n        10         1       0.1       0.2       0.3       0.4        x5\n", false},
        {"crop not a number", "KELVARO vertaling landgebruik = bad.inp\n", "header\n8 x\n", false},
        {"crop not an integer", "DOKA vertaling landgebruik = bad.inp\n", "header\n8 7.5\n", false},
        {"class beyond 32 bits", "KELVARO vertaling landgebruik = bad.inp\n", "header\n99999999999 1\n", false},
        {"unit not a number", "DOKA vertaling bodemtype = bad.inp\n", "header\n3 4\nfive 1\n", true},
    };
    for (const Case& k : cases) {
        TestFrame t;
        CropTables tables;
        t.use_control_file(k.control);
        t.open_run_files();
        t.write_file("bad.inp", k.content);
        // Preprocessor on with d and e makes both land-use tables and the soil table due, so every
        // reader below reaches whichever file its item names.
        switch_on(t.frame(), true, "de");
        SCOPED_TRACE(k.what);
        // All four readers run inside one expected stop in a fixed order; only the reader whose
        // item names bad.inp opens it, and that reader must stop.
        std::string stop = t.expect_stop([&] {
            read_landuse_translation(t.frame(), tables);
            read_soil_translation(t.frame(), tables);
            read_crop_parameters(t.frame(), tables);
            read_remaining_crop(t.frame(), tables);
        });
        // Every kind of malformed record, including a class too large for 32 bits, ends in the
        // same stop text, the same two message lines and a copy of the message in run.err.
        EXPECT_EQ(stop, "An error occurred - program stopped");
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while reading file: bad.inp");
        EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR iostat: 5010");
        EXPECT_NE(t.read_file("run.err").find("ERROR while reading file: bad.inp"), std::string::npos);
    }
}

TEST(CropTableFiles, ZireltypeOutsideItsOptionsStops) {
    TestFrame t;
    CropTables tables;
    t.use_control_file("zireltype = 2020\n");
    t.open_run_files();
    switch_on(t.frame(), false, "e");
    // Module e makes the soil table due, so zireltype is read and 2020, which is neither 2012 nor
    // 2016, stops the run.
    t.expect_stop([&] { read_soil_translation(t.frame(), tables); });
    EXPECT_NE(t.frame().errors.message_lines[0].find(
                  "item: zireltype should have one of the following options: 2012 2016"),
              std::string::npos);
}

}  // namespace
}  // namespace kelvaro
