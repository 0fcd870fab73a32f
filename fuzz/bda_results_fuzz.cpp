// The model's binary results (.bda) with the key and timer files that say how
// to read them. Input: key file, then timer file, then the .bda bytes (split
// by fuzzing::split_parts); read in the generated link of the tests at its
// set-up and on the following days.
#include <cstddef>
#include <cstdint>

#include "support/link_run.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzzing::split_parts(data, size, 3);
    fuzzing::SmallLinkRun r;
    r.f.write_parts({"svat.key", "svat.tim", "svat.bda"}, parts);
    r.run("", 5);
    return 0;
}
