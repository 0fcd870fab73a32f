// The step results of the surface-water domain: the units' .bda and the
// links' .bda, read step by step with the domain's timer file. Input: the
// units' .bda, then the links' .bda, then the timer file (split by
// fuzzing::split_parts); the rest of the domain is the tests' small one
// (tests/hydro_link/surface_water_support.hpp), set up and then updated on
// the following days.
#include <cstddef>
#include <cstdint>

#include "frame/calendar.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/link_driver.hpp"
#include "hydro_link/surface_water_support.hpp"
#include "support/fuzz_frame.hpp"
#include "support/kept_grid_state.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzzing::split_parts(data, size, 3);
    fuzzing::FuzzFrame f;
    fuzzing::KeptGridState grids;
    HydroLinkState link;
    testing::SurfaceWaterDomainFixture::write(f);
    f.write_parts({"sw.bda", "swlnk.bda", "sw.tim"}, parts);
    fuzzing::run_reader([&] {
        f.use_control_file("PauseError No\n" + testing::SurfaceWaterDomainFixture::control_items());
        Frame& frame = f.frame();
        update_hydro_link(frame, grids, link, kSurfaceWaterDomain, kLinkSetup, "sw");
        // One day past the fixture's three steps.
        for (int d = 1; d <= 3; ++d) {
            frame.timers.tim_sim = add_time_interval(20050101.0, d);
            update_hydro_link(frame, grids, link, kSurfaceWaterDomain, kLinkUpdate);
        }
    });
    return 0;
}
