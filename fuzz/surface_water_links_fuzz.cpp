// The runoff-link table and the link key file of the surface-water domain,
// then the units of its output areas. Input: the runoff-link table, then the
// link key file. The surface-water key file lists units 1 to 6; the zone
// grid is one row of three cells, one output area each, with svats 1 to 9 in
// cell (svat - 1) % 3 + 1.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hydro_link/key_files.hpp"
#include "hydro_link/surface_water_areas.hpp"
#include "hydro_link/surface_water_links.hpp"
#include "support/surface_water_units.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzzing::split_parts(data, size, 2);
    fuzzing::SurfaceWaterUnits1To6 in;
    Frame& frame = in.frame;
    HydroLinkState& link = in.link;
    in.f.write_parts({"roff.inp", "lnk.key"}, parts);
    fuzzing::run_reader([&] {
        in.f.use_control_file("PauseError No\nsvat2swnr_roff  roff\n");
        link.key_description(kSurfaceWaterDomain).ids = {1, 2, 3, 4, 5, 6};
        mark_svats_with_runoff_link(frame, link, kSurfaceWaterDomain);
        read_link_key_file(frame, link, "lnk");
        build_surface_water_link_graph(link);

        std::vector<std::size_t> cell_of_line;
        std::vector<int> svats;
        for (int s = 1; s <= 9; ++s) {
            if (!link.runoff_link_mask.contains(s)) continue;
            cell_of_line.push_back(static_cast<std::size_t>((s - 1) % 3));
            svats.push_back(s);
        }
        link.grid_cell_table(kSurfaceWaterDomain).build(1, 3, cell_of_line, svats);
        link.sw_layers.ncell = 3;
        link.sw_layers.irow = {1, 1, 1};
        link.sw_layers.icol = {1, 2, 3};
        OutputAreas& areas = link.output_areas(kSurfaceWaterDomain);
        for (int c = 1; c <= 3; ++c) {
            areas.areas.push_back(OutputArea{c, {c}});
            areas.area_of_cell.push_back(c);
        }
        build_surface_water_area_tables(frame, link);
    });
    return 0;
}
