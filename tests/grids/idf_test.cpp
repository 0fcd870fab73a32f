#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "frame/frame.hpp"
#include "grids/grid_test_support.hpp"
#include "grids/idf.hpp"
#include "grids/grid_state.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::int_record;
using testing::make_grid;
using testing::real_record;
using testing::TestFrame;

// Sets USERNAME for one test and puts back what was there.
class UserName {
public:
    explicit UserName(const char* value) {
        if (const char* old = std::getenv("USERNAME")) old_ = old;
        if (value != nullptr) {
            setenv("USERNAME", value, 1);
        } else {
            unsetenv("USERNAME");
        }
    }
    ~UserName() {
        if (old_) {
            setenv("USERNAME", old_->c_str(), 1);
        } else {
            unsetenv("USERNAME");
        }
    }

private:
    std::optional<std::string> old_;
};

void start(TestFrame& t) {
    t.use_control_file("PauseError No\n");
    t.open_run_files();
}

// 3 columns, 2 rows; active (1,1) 1.5, (1,2) 7 and (2,3) holding the nodata.
GridDefinition small_grid() {
    GridDefinition g = make_grid({.nrows = 2, .ncols = 3, .xllcorner = 100.0, .yllcorner = 200.0, .cellsize = 25.0,
                                  .nodata = -9999.0},
                                 {{1, 1}, {1, 2}, {2, 3}});
    create_layer(g.layers[0], "damage (fraction)", "-", std::nullopt, "out/damage.idf", true, g);
    g.layers[0].Values = {1.5, 7.0, -9999.0};
    return g;
}

TEST(IdfWriter, LaysOutHeaderCellsAndCommentRecordByRecord) {
    UserName user("tester  ");
    TestFrame t;
    GridState grids;
    GridDefinition g = small_grid();
    write_idf_layer(t.frame(), grids, 1, &g);
    const std::string bytes = t.read_file("out/damage.idf");
    ASSERT_EQ(bytes.size(), 339u);
    EXPECT_EQ(int_record(bytes, 1), 1271);
    EXPECT_EQ(int_record(bytes, 2), 3);
    EXPECT_EQ(int_record(bytes, 3), 2);
    const float reals[] = {100.0f, 175.0f, 200.0f, 250.0f, -9999.0f, 7.0f, -9999.0f};  // records 4 to 10
    for (std::size_t r = 4; r <= 10; ++r) EXPECT_EQ(real_record(bytes, r), reals[r - 4]) << "record " << r;
    EXPECT_EQ(int_record(bytes, 11), 0);
    EXPECT_EQ(real_record(bytes, 12), 25.0f);
    EXPECT_EQ(real_record(bytes, 13), 25.0f);
    const float cells[] = {1.5f, 7.0f, -9999.0f, -9999.0f, -9999.0f, -9999.0f};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(real_record(bytes, 14 + i), cells[i]) << "cell " << i;
    EXPECT_EQ(int_record(bytes, 20), 1);
    EXPECT_EQ(int_record(bytes, 21), 64);
    std::string comment = "User :tester\r\niMODFLOW Version 2005: \r\nCreation Date: Mon Dec 14 09:05:07 2026\r\n"
                          "Parameter:damage (fraction)\r\nUnits:-";
    comment.resize(255, ' ');
    EXPECT_EQ(bytes.substr(84), comment);
}

TEST(IdfWriter, CommentWithoutUserNameAndEmptySetBounds) {
    UserName user(nullptr);
    TestFrame t;
    GridState grids;
    GridDefinition g = make_grid({.nrows = 1, .ncols = 1, .cellsize = 1.0, .nodata = -1.0}, {});
    create_layer(g.layers[0], "d", "m", std::nullopt, "e.idf", true, g);
    write_idf_layer(t.frame(), grids, 1, &g);
    const std::string bytes = t.read_file("e.idf");
    EXPECT_EQ(real_record(bytes, 8), 1.0e11f);
    EXPECT_EQ(real_record(bytes, 9), -1.0e11f);
    EXPECT_EQ(bytes.substr(64, 8), "User :\r\n");
}

TEST(IdfReader, RefusesFilesThatAreNotEquidistant) {
    struct Case {
        std::size_t record;
        bool as_int;
        float value;
    };
    for (const Case c : {Case{11, true, 1.0f}, Case{13, false, 50.0f}}) {
        TestFrame t;
        GridState grids;
        start(t);
        GridDefinition g = small_grid();
        write_idf_layer(t.frame(), grids, 1, &g);
        std::string bytes = t.read_file("out/damage.idf");
        if (c.as_int) {
            testing::set_int_record(bytes, c.record, static_cast<std::int32_t>(c.value));
        } else {
            testing::set_real_record(bytes, c.record, c.value);
        }
        t.write_file("bad.idf", bytes);
        GridHeader h;
        t.expect_stop([&] { read_idf_header(t.frame(), grids, std::nullopt, "bad.idf", std::nullopt, h); });
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR unable to read none-equidistant idf-file: bad.idf");
        EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR dx and dy should be equal");
    }
}

TEST(IdfReader, GeometryNotExactInSinglePrecisionStillMatchesItsOwnFile) {
    TestFrame t;
    GridState grids;
    start(t);
    GridDefinition g = make_grid({.nrows = 2, .ncols = 2, .xllcorner = 0.1, .yllcorner = -1234.3, .cellsize = 0.7,
                                  .nodata = -9999.0},
                                 {{1, 1}, {2, 2}});
    create_layer(g.layers[0], "d", "m", std::nullopt, "fine.idf", true, g);
    g.layers[0].Values = {0.25, 3.0};
    write_idf_layer(t.frame(), grids, 1, &g);

    read_idf_layer(t.frame(), grids, g.layers[1], {.Description = "d", .ReadUnit = "m", .FileName = "fine.idf",
                                          .WriteOutput = false, .grid = &g});
    EXPECT_EQ(g.layers[1].Values, (std::vector<double>{0.25, 3.0}));
    GridHeader check = g.header;
    read_idf_header(t.frame(), grids, std::nullopt, "fine.idf", std::nullopt, check, true);

    // A grid that differs beyond single precision still does not match.
    check.xllcorner = 0.1 + 1e-6;
    t.expect_stop([&] { read_idf_header(t.frame(), grids, std::nullopt, "fine.idf", std::nullopt, check, true); });
    EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR Check file: fine.idf");
}

TEST(IdfReader, HeaderFromAnOpenFileAndTheCommentBlockTexts) {
    TestFrame t;
    GridState grids;
    GridDefinition g = small_grid();
    write_idf_layer(t.frame(), grids, 1, &g);
    const int unit = open_file(t.frame(), "out/damage.idf", "OLD", "UNFORMATTED", "DIRECT");
    grids.data_unit = unit;
    GridHeader h;
    read_idf_header(t.frame(), grids, unit, "out/damage.idf", std::nullopt, h);
    EXPECT_EQ(h.ncols, 3);
    EXPECT_EQ(h.nrows, 2);
    EXPECT_EQ(h.xllcorner, 100.0);
    EXPECT_EQ(h.cellsize, 25.0);
    EXPECT_EQ(h.nodata, -9999.0);
    EXPECT_EQ(read_idf_value(t.frame(), unit, 14 + 1), 7.0);

    std::string parameter = "keep", description = "keep", unit_text = "keep";
    read_idf_comment_block(t.frame(), grids, parameter, description, unit_text, h);
    EXPECT_EQ(parameter, "damage (fraction)");
    EXPECT_EQ(description, "keep");
    EXPECT_EQ(unit_text, "-");
    EXPECT_TRUE(t.frame().files.is_open(unit));
}

}  // namespace
}  // namespace kelvaro
