// The further input tables. Input: control-file lines (a "DirCropFiles"
// item, say), then the goto table (also read as the resv table), the
// land-use table, the crop-file table and the compartment table. The
// surface-water key file lists units 1 to 6.
#include <cstddef>
#include <cstdint>
#include <span>

#include "hydro_link/further_tables.hpp"
#include "support/surface_water_units.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzzing::split_parts(data, size, 5);
    fuzzing::SurfaceWaterUnits1To6 in;
    in.f.write_parts({"goto.inp", "luse.inp", "crops.inp", "comp.inp"}, std::span(parts).subspan(1));
    const char* items = "PauseError No\ngoto_res  goto\nresv_res  goto\nluse_svat  luse\nvg2crp_svat  crops\n"
                        "compartimenten  comp\n";
    fuzzing::run_reader([&] {
        in.f.use_control_file(items + parts[0]);
        read_goto_links(in.frame, in.link);
        read_resv_links(in.frame, in.link);
    });
    fuzzing::run_reader([&] {
        read_land_use_and_crop_files(in.frame, in.link, kVgDomain);
        for (int code = -1; code <= 12; ++code) crop_file_name(in.link.further_tables, code);
    });
    fuzzing::run_reader([&] {
        read_compartments(in.frame, in.link);
        free_compartments(in.link);
    });
    return 0;
}
