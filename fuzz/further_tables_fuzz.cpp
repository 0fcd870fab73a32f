// The further input tables. Input: control-file lines (a "DirCropFiles"
// item, say), then the goto table (also read as the resv table), the
// land-use table, the crop-file table and the compartment table. The
// surface-water key file lists units 1 to 6.
#include <cstddef>
#include <cstdint>

#include "hydro_link/further_tables.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "support/fuzz_frame.hpp"
#include "support/surface_water_units.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = kelvaro::fuzzing::split_parts(data, size, 5);
    kelvaro::fuzzing::FuzzFrame f;
    Frame& frame = f.frame();
    HydroLinkState link;
    f.write_file("goto.inp", parts[1]);
    f.write_file("luse.inp", parts[2]);
    f.write_file("crops.inp", parts[3]);
    f.write_file("comp.inp", parts[4]);
    const char* items = "PauseError No\ngoto_res  goto\nresv_res  goto\nluse_svat  luse\nvg2crp_svat  crops\n"
                        "compartimenten  comp\n";
    kelvaro::fuzzing::use_surface_water_units_1_to_6(link);
    kelvaro::fuzzing::run_reader([&] {
        f.use_control_file(items + parts[0]);
        read_goto_links(frame, link);
        read_resv_links(frame, link);
    });
    kelvaro::fuzzing::run_reader([&] {
        read_land_use_and_crop_files(frame, link, kVgDomain);
        for (int code = -1; code <= 12; ++code) crop_file_name(link.further_tables, code);
    });
    kelvaro::fuzzing::run_reader([&] {
        read_compartments(frame, link);
        free_compartments(link);
    });
    return 0;
}
