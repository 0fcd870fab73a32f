#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "grids/grid_state.hpp"
#include "grids/layer.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/link_driver.hpp"
#include "hydro_link/output_catalogue.hpp"
#include "hydro_link/surface_water_support.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::pair_record;
using testing::TestFrame;

// The domain of SurfaceWaterDomainFixture on a frame of its own.
struct DomainCase : TestFrame {
    GridState grids;
    HydroLinkState link;

    explicit DomainCase(const std::string& roff_extra = {}, const std::string& listed_extra = {}) {
        use_control_file("PauseError No\n" + testing::SurfaceWaterDomainFixture::control_items(listed_extra));
        open_run_files();
        testing::SurfaceWaterDomainFixture::write(*this, roff_extra);
    }
    double value(int slot, int area) const {
        return link.sw_layers.layers[static_cast<std::size_t>(slot - 1)].Values[static_cast<std::size_t>(area - 1)];
    }
};

TEST(SurfaceWaterDomain, SetUpAndUpdateThroughTheLink) {
    DomainCase c;
    update_hydro_link(c.frame(), c.grids, c.link, kSurfaceWaterDomain, kLinkSetup, "sw");
    // Cell 2 holds svat 14 without a runoff link: the unit map knows only the
    // svats of the runoff-link table.
    EXPECT_EQ(c.link.sw_layers.ncell, 2);
    EXPECT_EQ(c.link.output_areas(kSurfaceWaterDomain).count(), 2);
    EXPECT_EQ(c.link.surface_water.unit_areas.entry(5).id, 2);
    EXPECT_EQ(c.link.surface_water.unit_areas.entry(6).id, kNoArea);
    EXPECT_EQ(c.link.sw_period_layers.layers.size(), static_cast<std::size_t>(kSwPeriodSlots));
    // The first step (see the hand count of the balances test).
    EXPECT_DOUBLE_EQ(c.value(kSwSlotVusCalc, 1), 43.0);
    EXPECT_DOUBLE_EQ(c.value(kSwSlotVusCalc, 2), -8.0);
    EXPECT_DOUBLE_EQ(c.value(kSwSlotVdsCalc, 1), 70.0);
    EXPECT_DOUBLE_EQ(c.value(kSwSlotVdsCalc, 2), 30.0);

    c.frame().timers.tim_sim = 20050102.0;
    update_hydro_link(c.frame(), c.grids, c.link, kSurfaceWaterDomain, kLinkUpdate);
    EXPECT_DOUBLE_EQ(c.value(kSwSlotVusCalc, 1), 86.0);
    EXPECT_DOUBLE_EQ(c.value(kSwSlotVdsCalc, 2), 60.0);
}

TEST(SurfaceWaterDomain, AreaSlotsFromTheSvatsThatRunOffToTheUnits) {
    // Svat 10 also runs off to unit 2: its land still counts once.
    DomainCase c(pair_record(10, 2) + "\n",
                 "sw_area_gl  [m+MSL]\nsw_area_sl  [-]\nsw_area_lu  [-]\nsw_area_dprz  [m]\n");
    // | svat | area | elevation | soil | land use | root zone | (svat 14 runs off nowhere)
    struct Svat {
        int svat;
        double area, elevation;
        int soil, land_use;
        double root_zone;
    };
    const Svat svats[] = {{10, 100, 1.0, 21, 3, 0.4}, {11, 300, 2.0, 22, 4, 0.6}, {12, 50, 3.0, 23, 5, 0.2},
                          {13, 150, 5.0, 24, 6, 0.8}, {14, 1000, 9.0, 25, 7, 0.9}};
    std::string area;
    char line[128];
    for (const Svat& v : svats) {
        std::snprintf(line, sizeof line, "%10d%10.1f%8.3f        %6d                %6d%8.3f\n", v.svat, v.area,
                      v.elevation, v.soil, v.land_use, v.root_zone);
        area += line;
    }
    c.write_file("area_svat.inp", area);
    update_hydro_link(c.frame(), c.grids, c.link, kSurfaceWaterDomain, kLinkSetup, "sw");
    // | slot | cell 1 (svats 10, 11) | cell 2 (svats 12, 13) |
    struct Row {
        int slot;
        double cell1, cell2;
    };
    const Row rows[] = {
        {kSwSlotAreaAr, 400.0, 200.0},
        {kSwSlotAreaAr + 1, (100 * 1.0 + 300 * 2.0) / 400, (50 * 3.0 + 150 * 5.0) / 200},
        {kSwSlotAreaAr + 2, 22, 24},
        {kSwSlotAreaAr + 3, 4, 6},
        {kSwSlotAreaAr + 4, 0.6, 0.8},
    };
    for (const Row& r : rows) {
        const std::vector<double>& values = c.link.sw_layers.layers[static_cast<std::size_t>(r.slot - 1)].Values;
        ASSERT_EQ(values.size(), 2u) << r.slot;
        EXPECT_DOUBLE_EQ(values[0], r.cell1) << r.slot;
        EXPECT_DOUBLE_EQ(values[1], r.cell2) << r.slot;
    }
}

TEST(SurfaceWaterDomain, AUnitOfTwoAreasStopsTheSetUp) {
    // Svat 12 (cell 2, area 2) also runs off to unit 2 of area 1.
    DomainCase c(pair_record(12, 2) + "\n");
    c.expect_stop([&] { update_hydro_link(c.frame(), c.grids, c.link, kSurfaceWaterDomain, kLinkSetup, "sw"); });
    EXPECT_EQ(c.frame().errors.message_lines[1], "ERROR check unit surface water:          2");
}

// A record of either result file that holds no finite number stops the
// read at its place: the file, the variable, the unit and the step.
TEST(SurfaceWaterDomain, ARecordWithoutAFiniteNumberStops) {
    struct Case {
        const char* file;
        std::size_t record;  // 0-based
        int step;            // the first step it stands in
        const char* line2;
    };
    const Case cases[] = {
        // Vusreg of unit 3 in step 2: six records of six units per step.
        {"sw.bda", 36 + 2 * 6, 2, "ERROR no finite number for variable Vusreg of unit 3 in step 2 (2005-01-02 00:00:00)"},
        // The flow of link 4 in step 1.
        {"swlnk.bda", 3, 1, "ERROR no finite number for variable Q of unit 4 in step 1 (2005-01-01 00:00:00)"},
    };
    for (const Case& e : cases) {
        SCOPED_TRACE(e.file);
        DomainCase c;
        std::string bytes = c.read_file(e.file);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(bytes.data() + 4 * e.record, &nan, 4);
        c.write_file(e.file, bytes);
        auto run = [&] {
            update_hydro_link(c.frame(), c.grids, c.link, kSurfaceWaterDomain, kLinkSetup, "sw");
            c.frame().timers.tim_sim = 20050102.0;
            update_hydro_link(c.frame(), c.grids, c.link, kSurfaceWaterDomain, kLinkUpdate);
        };
        c.expect_stop(run);
        EXPECT_EQ(c.frame().errors.message_lines[0], "ERROR while reading file: " + std::string(e.file));
        EXPECT_EQ(c.frame().errors.message_lines[1], e.line2);
        EXPECT_EQ(c.link.time_table(kSurfaceWaterDomain).current_step, e.step);
    }
}

}  // namespace
}  // namespace kelvaro
