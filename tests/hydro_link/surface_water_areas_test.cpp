#include "hydro_link/surface_water_areas.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/calendar.hpp"
#include "grids/layer.hpp"
#include "hydro_link/bda_results.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"
#include "hydro_link/output_catalogue.hpp"
#include "hydro_link/surface_water_balances.hpp"
#include "hydro_link/surface_water_links.hpp"
#include "hydro_link/surface_water_support.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::LinkLine;
using testing::pair_record;
using testing::TestFrame;

struct SvatPlace {
    int svat;
    int unit;  // the unit it runs off to
    int cell;  // 1-based cell of a one-row grid; the cell's zone is its area
};

// The surface-water domain after its zones, runoff links and cell-to-svat
// table are read: every cell is an output area of its own.
struct AreasCase : TestFrame {
    HydroLinkState link;

    AreasCase(const std::vector<int>& units, const std::vector<LinkLine>& links, const std::vector<SvatPlace>& svats,
              int cells) {
        use_control_file("PauseError No\nsvat2swnr_roff  roff\n");
        open_run_files();
        write_file("sw.key", testing::sw_unit_key(units, {"Vusreg              m3    from regional",
                                                          "Hsw                 m     level"}));
        write_file("lnk.key", testing::sw_link_key(links));
        std::string roff;
        for (const SvatPlace& s : svats) roff += pair_record(s.svat, s.unit) + "\n";
        write_file("roff.inp", roff);
        read_area_key_file(frame(), link, kSurfaceWaterDomain, "sw");
        read_link_key_file(frame(), link, "lnk");
        read_svat_runoff_links(frame(), link);
        mark_runoff_svats(link, kSurfaceWaterDomain);
        build_surface_water_link_graph(link);

        std::vector<std::size_t> cell_of_line;
        std::vector<int> svat_numbers;
        for (const SvatPlace& s : svats) {
            cell_of_line.push_back(static_cast<std::size_t>(s.cell - 1));
            svat_numbers.push_back(s.svat);
        }
        link.grid_cell_table(kSurfaceWaterDomain).build(1, cells, cell_of_line, svat_numbers);
        GridDefinition& set = link.sw_layers;
        set.ncell = cells;
        set.layers.resize(kSwSlotCount);
        OutputAreas& areas = link.output_areas(kSurfaceWaterDomain);
        for (int c = 1; c <= cells; ++c) {
            set.irow.push_back(1);
            set.icol.push_back(c);
            areas.areas.push_back(OutputArea{c, {c}});
            areas.area_of_cell.push_back(c);
        }
    }
    int area_of(int unit) const { return link.surface_water.unit_areas.entry(unit).id; }
};

// Units 1-2 run off from area 1, 3-4 from area 2; 5 receives nothing and
// drains to 3; 6 receives nothing and drains to the outlet.
const std::vector<LinkLine> kLinks = {
    {1, 2, "goto"}, {2, 3, "goto"}, {3, 0, "goto"}, {1, 3, "rvbw"}, {2, 4, "rvfw"}, {5, 3, "goto"}, {6, 0, "goto"},
};
const std::vector<SvatPlace> kSvats = {{10, 1, 1}, {11, 2, 1}, {12, 3, 2}, {13, 4, 2}};

TEST(SurfaceWaterAreas, UnitsJoinTheAreasOfTheirRunoffAndOfTheFirstReceivingUnitDownstream) {
    AreasCase c({1, 2, 3, 4, 5, 6}, kLinks, kSvats, 2);
    build_surface_water_area_tables(c.frame(), c.link);
    const SurfaceWaterState& sw = c.link.surface_water;
    EXPECT_EQ(c.area_of(1), 1);
    EXPECT_EQ(c.area_of(2), 1);
    EXPECT_EQ(c.area_of(3), 2);
    EXPECT_EQ(c.area_of(4), 2);
    EXPECT_EQ(c.area_of(5), 2);       // walked down to 3
    EXPECT_EQ(c.area_of(6), kNoArea);  // walked to the outlet
    EXPECT_EQ(sw.unit_svat_lists.entry(3).members, std::vector<int>{12});
    EXPECT_EQ(sw.unit_svat_lists.entry(3).id, 3);
    EXPECT_EQ(sw.unit_svat_lists.entry(5).id, kNoSvatUnit);

    // Link 4 ("rvbw" 1 to 3) runs from 3 into 1.
    EXPECT_EQ(sw.inflow_links.entry(1).members, std::vector<int>{4});
    EXPECT_EQ(sw.inflow_links.entry(1).id, 1);
    EXPECT_EQ(sw.outflow_links.entry(2).members, (std::vector<int>{2, 5}));
    EXPECT_EQ(sw.inflow_links.entry(3).members, std::vector<int>{2});
    EXPECT_EQ(sw.outflow_links.entry(3).members, std::vector<int>{3});
    EXPECT_EQ(sw.outflow_links.entry(3).id, 2);
    EXPECT_TRUE(sw.inflow_links.entry(5).members.empty());  // 5 and 3 share an area
    EXPECT_EQ(sw.inflow_links.entry(5).id, kNoArea);
    EXPECT_EQ(sw.outlet_counts, (std::vector<int>{1, 1}));

    // What the set-up no longer needs is gone.
    EXPECT_FALSE(sw.svat_runoff_links.allocated);
    EXPECT_FALSE(sw.downstream_links.allocated);
    EXPECT_FALSE(sw.area_unit_lists.allocated);
    EXPECT_FALSE(c.link.grid_cell_table(kSurfaceWaterDomain).allocated);
}

TEST(SurfaceWaterAreas, ADownstreamWalkEndsAtAnEmptyListAndAtACycle) {
    // 5 and 6 drain into each other, 7 has no downstream unit; 8 drains via
    // 7; 9 drains to 5 and so into the cycle.
    AreasCase c({1, 5, 6, 7, 8, 9}, {{5, 6, "goto"}, {6, 5, "goto"}, {8, 7, "goto"}, {9, 5, "goto"}},
                {{10, 1, 1}}, 1);
    build_surface_water_area_tables(c.frame(), c.link);
    for (int u : {5, 6, 7, 8, 9}) EXPECT_EQ(c.area_of(u), kNoArea) << u;
    EXPECT_EQ(c.area_of(1), 1);
}

TEST(SurfaceWaterAreas, RunoffNamedTwiceGivesTheUnitOnce) {
    // Svat 10 names unit 1 twice; svats 10 and 11 of the one area share it.
    AreasCase c({1}, {{1, 0, "goto"}}, {{10, 1, 1}, {10, 1, 1}, {11, 1, 1}}, 1);
    build_surface_water_area_tables(c.frame(), c.link);
    EXPECT_EQ(c.link.surface_water.outlet_counts, std::vector<int>{1});
    EXPECT_EQ(c.link.surface_water.outflow_links.entry(1).members, std::vector<int>{1});
    EXPECT_EQ(c.link.surface_water.unit_svat_lists.entry(1).members, (std::vector<int>{10, 11}));
}

TEST(SurfaceWaterAreas, AUnitReceivingFromTwoAreasStopsTheRun) {
    AreasCase c({12}, {}, {{10, 12, 1}, {11, 12, 2}}, 2);
    c.expect_stop([&] { build_surface_water_area_tables(c.frame(), c.link); });
    EXPECT_EQ(c.frame().errors.message_lines[0],
              "ERROR unit surface water should only have single link with waterbalance");
    EXPECT_EQ(c.frame().errors.message_lines[1], "ERROR check unit surface water:         12");
}

// Little-endian 4-byte reals, record after record.
void write_reals(TestFrame& t, const std::string& name, const std::vector<float>& values) {
    std::string bytes(values.size() * 4, '\0');
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &values[i], 4);
        for (int b = 0; b < 4; ++b) bytes[i * 4 + static_cast<std::size_t>(b)] = static_cast<char>(bits >> (8 * b));
    }
    t.write_file(name, bytes);
}

TEST(SurfaceWaterBalances, TwoAreasFromGeneratedResultFiles) {
    AreasCase c({1, 2, 3, 4, 5, 6}, kLinks, kSvats, 2);
    // The link file holds two variables per link: the flow and one more.
    c.write_file("lnk.key", testing::key_file_text("swlnk.bda", "sw", {"Q                   m3    flow",
                                                                      "X                   m3    other"},
                                                   {"1 1 2 goto", "2 2 3 goto", "3 3 0 goto", "4 1 3 rvbw",
                                                    "5 2 4 rvfw", "6 5 3 goto", "7 6 0 goto"}));
    read_link_key_file(c.frame(), c.link, "lnk");
    build_surface_water_area_tables(c.frame(), c.link);

    // Two steps of a day each. Units file: per unit Vusreg = u * step,
    // Hsw = u / 2; link file: flow of link i is 10 i * step, the other 999.
    std::vector<float> units;
    std::vector<float> flows;
    for (int step = 1; step <= 2; ++step) {
        for (int u = 1; u <= 6; ++u) {
            units.push_back(static_cast<float>(u * step));
            units.push_back(static_cast<float>(u) / 2);
        }
        for (int i = 1; i <= 7; ++i) {
            flows.push_back(static_cast<float>(10 * i * step));
            flows.push_back(999.0f);
        }
    }
    write_reals(c, "sw.bda", units);
    write_reals(c, "swlnk.bda", flows);
    TimeTable& table = c.link.time_table(kSurfaceWaterDomain);
    table.steps = {make_date_record(20050101.0), make_date_record(20050102.0), make_date_record(20050103.0)};
    table.count = 3;
    table.first = 1;
    table.last = 3;
    table.current_step = 1;

    OutputVariableCatalogue& catalogue = c.link.catalogue(kSurfaceWaterDomain);
    catalogue.selected.assign(kSwSlotCount, false);
    catalogue.links.assign(kSwPerAreaSlots, OutputVariableLink{});
    for (int k : {1, 2, 3, 4, 5, 6, 27, 30, 31}) {
        catalogue.selected[static_cast<std::size_t>(k - 1)] = true;
        Layer& layer = c.link.sw_layers.layers[static_cast<std::size_t>(k - 1)];
        layer.ReadUnit = k == 27 ? "m" : "m3";
        layer.Values.assign(2, 0.0);
    }
    catalogue.links[0] = OutputVariableLink{1, {1}, {1}, true};     // Vusreg from the units file
    catalogue.links[26] = OutputVariableLink{1, {2}, {27}, true};   // Hsw, averaged over the outlets

    auto value = [&](int slot, int area) {
        return c.link.sw_layers.layers[static_cast<std::size_t>(slot - 1)].Values[static_cast<std::size_t>(area - 1)];
    };
    struct Expect {
        int slot;
        double area1, area2;
    };
    // By hand, step 1 (link i flows 10 i):
    //   Vusreg: area 1 units 1+2 = 3, area 2 units 3+4+5 = 12;
    //   Vus: area 2 takes link 2 (goto 2->3) in: -20;
    //   Vds: area 1 sends link 2 out: 20; Vdsreg: area 2 link 3 to the outlet: 30;
    //   Vsurv: area 1 takes link 4 (rvbw, from 3 into 1): 40; Vexrv: area 1 link 5: 50;
    //   Vus_calc = Vusreg + Vus + Vsurv: 3 + 0 + 40 = 43 and 12 - 20 + 0 = -8;
    //   Vds_calc = Vds + Vdsreg + Vexrv: 20 + 0 + 50 = 70 and 0 + 30 + 0 = 30;
    //   Hsw: the units with an outflow (2 and 3) over one outlet each: 1.0 and 1.5.
    read_surface_water_step(c.frame(), c.link);
    for (const Expect& e : std::vector<Expect>{{1, 3, 12}, {2, 0, -20}, {3, 20, 0}, {4, 0, 30}, {5, 40, 0},
                                               {6, 50, 0}, {30, 43, -8}, {31, 70, 30}, {27, 1.0, 1.5}}) {
        EXPECT_DOUBLE_EQ(value(e.slot, 1), e.area1) << "slot " << e.slot;
        EXPECT_DOUBLE_EQ(value(e.slot, 2), e.area2) << "slot " << e.slot;
    }
    EXPECT_EQ(table.current_step, 2);
    // Step 2 doubles every flow and Vusreg; the values start again from 0.
    read_surface_water_step(c.frame(), c.link);
    EXPECT_DOUBLE_EQ(value(30, 1), 86.0);
    EXPECT_DOUBLE_EQ(value(31, 2), 60.0);
    EXPECT_DOUBLE_EQ(value(27, 2), 1.5);
    EXPECT_EQ(c.screen().row(23), " Subprocess         : done");

    // A third step the files do not hold.
    c.expect_stop([&] { read_surface_water_step(c.frame(), c.link); });
    EXPECT_EQ(c.frame().errors.message_lines[0], "ERROR while reading file: swlnk.bda");
}

TEST(SurfaceWaterBalances, LinkRecordsCountTheLinkVariables) {
    EXPECT_EQ(bda_record_number(1, 5, 3, 2, 1), 12);  // nlinks (s-1) + i with one variable
    EXPECT_EQ(bda_record_number(2, 5, 3, 2, 1), 23);
}

}  // namespace
}  // namespace kelvaro
