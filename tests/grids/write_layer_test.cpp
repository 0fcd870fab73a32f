#include <gtest/gtest.h>

#include <string>

#include "frame/frame.hpp"
#include "grids/grid_test_support.hpp"
#include "grids/write_layer.hpp"
#include "grids/grid_state.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::make_full_grid;
using testing::TestFrame;

void start(TestFrame& t, bool map_stack) {
    testing::open_test_run(t);
    RunFiles& f = t.frame().state.files;
    f.map_stack_on = map_stack;
    if (map_stack) {
        f.map_stack_unit = recreate_file(t.frame(), f.map_stack_file);
        open_map_stack_index(t.frame());
    }
    t.frame().timers.tim_start = 20200101;
    t.frame().timers.tim_end = 20210101;
}

GridDefinition one_layer(const std::string& file) {
    GridDefinition g = make_full_grid({.nrows = 1, .ncols = 2, .cellsize = 10.0, .nodata = -9999.0});
    create_layer(g.layers[0], "Hgw (groundwater level)", "m", "cm", file, true, g);
    g.layers[0].Values = {1.0, 2.0};
    return g;
}

// The log and the index as written so far.
std::string file_text(TestFrame& t, const char* name) {
    for (int unit : t.frame().files.open_units()) t.frame().files.flush(unit);
    return t.read_file(name);
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(WriteLayer, WritesByOutputFormatAndLogsOnlyWrittenFiles) {
    struct Case {
        const char* format;
        const char* designator;
        bool ascii_written;
        bool idf_written;
    };
    const Case cases[] = {
        {"ascii", "f8.2", true, false},
        {"idf", "f8.2", false, true},
        {"ascii", "e12.4", false, false},
        {"netcdf", "f8.2", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.designator);
        TestFrame t;
        GridState grids;
        start(t, false);
        t.frame().state.output_format = c.format;
        GridDefinition g = one_layer("out/hgw_0000.map");
        write_layer(t.frame(), grids, 1, c.designator, g);
        const std::string bytes = t.exists("out/hgw_0000.map") ? t.read_file("out/hgw_0000.map") : "";
        EXPECT_EQ(bytes.starts_with("ncols"), c.ascii_written);
        EXPECT_EQ(bytes.size() == 52 + 8 + 8 + 255, c.idf_written);
        const bool written = c.ascii_written || c.idf_written;
        EXPECT_EQ(count(file_text(t, "run.log"), " -Hgw [cm] (file: out/hgw_0000.map)"), written ? 1 : 0);
        // Progress lines appear whatever was written.
        ASSERT_GE(t.screen().written.size(), 2u);
        EXPECT_EQ(t.screen().written[t.screen().written.size() - 2].second,
                  " Subprocess         : writing \"hgw_0000.map\"");
        EXPECT_EQ(t.screen().row(23), " Subprocess         : done");
    }
}

TEST(WriteLayer, FirstFileOfASeriesWithATimeStepGetsOneIndexEntry) {
    struct Case {
        const char* file;
        bool with_step;
        int entries;
    };
    for (const Case c : {Case{"out/hgw_0000.asc", true, 1}, Case{"out/hgw_0000.asc", false, 0},
                         Case{"out0000/hgw_0001.asc", true, 0}}) {
        TestFrame t;
        GridState grids;
        start(t, true);
        GridDefinition g = one_layer(c.file);
        write_layer(t.frame(), grids, 1, "f8.2", g,
                    c.with_step ? std::optional<std::string_view>("OneYear") : std::nullopt);
        EXPECT_EQ(count(file_text(t, "run_MapStack.log"), "<mapStack>"), c.entries) << c.file << c.with_step;
        EXPECT_EQ(count(file_text(t, "run.log"), "(file: " + std::string(c.file) + ")"), 1);
    }
}

}  // namespace
}  // namespace kelvaro
