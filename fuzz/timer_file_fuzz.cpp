// The timer file of a domain: the steps of the hydrological model. Input:
// control-file items, then the timer file. With items the run timers are set
// up from them and the run's first and last step searched.
#include <cstddef>
#include <cstdint>

#include "frame/run_timers.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"
#include "support/fuzz_frame.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzzing::split_parts(data, size, 2);
    fuzzing::FuzzFrame f;
    Frame& frame = f.frame();
    HydroLinkState link;
    f.write_file("t.tim", parts[1]);
    fuzzing::run_reader([&] {
        f.use_control_file("PauseError No\n" + parts[0]);
        const bool search = !parts[0].empty();
        if (search) setup_run_timers(frame, false, false);
        link.key_description(kSvatDomain).timer_file = "t";
        read_timer_file(frame, link, kSvatDomain, search);
    });
    return 0;
}
