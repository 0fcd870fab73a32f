#include <gtest/gtest.h>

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

using testing::TestFrame;

// The domain of SurfaceWaterDomainFixture on a frame of its own.
struct DomainCase : TestFrame {
    GridState grids;
    HydroLinkState link;

    explicit DomainCase(const std::string& roff_extra = {}) {
        use_control_file("PauseError No\n" + testing::SurfaceWaterDomainFixture::control_items());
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

TEST(SurfaceWaterDomain, AUnitOfTwoAreasStopsTheSetUp) {
    // Svat 12 (cell 2, area 2) also runs off to unit 2 of area 1.
    DomainCase c(testing::pair_record(12, 2) + "\n");
    c.expect_stop([&] { update_hydro_link(c.frame(), c.grids, c.link, kSurfaceWaterDomain, kLinkSetup, "sw"); });
    EXPECT_EQ(c.frame().errors.message_lines[1], "ERROR check unit surface water:          2");
}

}  // namespace
}  // namespace kelvaro
