// The model's binary results (.bda) with the key and timer files that say how
// to read them. Input: key file, then timer file, then the .bda bytes (split
// by fuzzing::split_parts); read in the generated link of the tests at its
// set-up and on the following days.
#include <cstddef>
#include <cstdint>

#include "support/kept_text_buffer.hpp"
#include "support/link_run.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzzing::split_parts(data, size, 3);
    fuzzing::FuzzFrame f;
    GridState grids;
    fuzzing::KeptTextBuffer kept(grids);
    HydroLinkState link;
    fuzzing::write_small_link(f);
    f.write_file("svat.key", parts[0]);
    f.write_file("svat.tim", parts[1]);
    f.write_file("svat.bda", parts[2]);
    fuzzing::run_reader([&] {
        fuzzing::start_link_run(f, "");
        fuzzing::run_link(f.frame(), grids, link, 5);
    });
    return 0;
}
