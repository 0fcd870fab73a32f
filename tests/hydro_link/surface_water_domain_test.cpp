#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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

std::string reals(const std::vector<float>& values) {
    std::string bytes;
    for (float v : values) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xff));
    }
    return bytes;
}

// A surface-water domain of one row of two cells, zones 1 and 2. Svats 10
// and 11 lie in cell 1 and run off to units 1 and 2, svats 12 and 13 in cell 2
// to units 3 and 4; svat 14 in cell 2 has no runoff link. Units 5 and 6
// receive nothing: 5 drains to 3, 6 to the outlet.
struct DomainCase : TestFrame {
    GridState grids;
    HydroLinkState link;

    explicit DomainCase(const std::string& roff_extra = {}, const std::string& listed_extra = {}) {
        use_control_file("PauseError No\n"
                         "Zonal      zone.asc\n"
                         "mod2svat   mod2svat\n"
                         "area_svat  area_svat\n"
                         "svat2swnr_roff  roff\n"
                         "key_swlnk  lnk\n"
                         "Format VESTRO   bda\n"
                         "Table Items\n"
                         "sw_Vus_calc  [m3.d-1]\n"
                         "sw_Vds_calc  [m3.d-1]\n" +
                         listed_extra + "End Table\n");
        open_run_files();
        write_file("zone.asc",
                   "ncols 2\nnrows 1\nxllcorner 0.0\nyllcorner 0.0\ncellsize 25.0\nNODATA_value -9999\n1 2\n");
        std::string mod2svat;
        char line[128];
        for (const auto& p : std::vector<std::pair<int, int>>{{1, 10}, {1, 11}, {2, 12}, {2, 13}, {2, 14}}) {
            std::snprintf(line, sizeof line, "%10d  %10d%5d\n", p.first, p.second, 1);
            mod2svat += line;
        }
        write_file("mod2svat.inp", mod2svat);
        std::string area;
        for (int svat = 10; svat <= 14; ++svat) {
            std::snprintf(line, sizeof line, "%10d%10.1f%8.3f        %6d                %6d%8.3f\n", svat, 100.0, 1.0,
                          1, 1, 0.5);
            area += line;
        }
        write_file("area_svat.inp", area);
        write_file("roff.inp", pair_record(10, 1) + "\n" + pair_record(11, 2) + "\n" + pair_record(12, 3) + "\n" +
                                   pair_record(13, 4) + "\n" + roff_extra);
        const std::vector<std::string> variables = {"Vusreg              m3    a", "Vus                 m3    b",
                                                    "Vds                 m3    c", "Vdsreg              m3    d",
                                                    "Vsurv               m3    e", "Vexrv               m3    f"};
        write_file("sw.key", testing::sw_unit_key({1, 2, 3, 4, 5, 6}, variables));
        write_file("lnk.key", testing::key_file_text("swlnk.bda", "sw", {"Q                   m3    flow"},
                                                     {"1 1 2 goto", "2 2 3 goto", "3 3 0 goto", "4 1 3 rvbw",
                                                      "5 2 4 rvfw", "6 5 3 goto", "7 6 0 goto"}));
        write_file("sw.tim", "0.0 2005\n1.0 2005\n2.0 2005\n");
        // Vusreg of unit u is u * step; the link flows are 10 i * step.
        std::vector<float> units;
        std::vector<float> flows;
        for (int step = 1; step <= 3; ++step) {
            for (int u = 1; u <= 6; ++u) {
                units.push_back(static_cast<float>(u * step));
                for (int p = 2; p <= 6; ++p) units.push_back(999.0f);
            }
            for (int i = 1; i <= 7; ++i) flows.push_back(static_cast<float>(10 * i * step));
        }
        write_file("sw.bda", reals(units));
        write_file("swlnk.bda", reals(flows));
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

}  // namespace
}  // namespace kelvaro
