// The key files: the same text read as a domain's key file and as the key
// file of the surface-water links, each on a fresh frame.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"
#include "support/fuzz_frame.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view key = fuzzing::as_text(data, size);
    fuzzing::read_on_fresh_frame<HydroLinkState>(
        "k.key", key, "", [](Frame& frame, HydroLinkState& link) { read_area_key_file(frame, link, kSvatDomain, "k"); });
    fuzzing::read_on_fresh_frame<HydroLinkState>(
        "k.key", key, "", [](Frame& frame, HydroLinkState& link) { read_link_key_file(frame, link, "k"); });
    return 0;
}
