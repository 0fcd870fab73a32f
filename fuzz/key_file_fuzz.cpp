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
    for (int as_links = 0; as_links < 2; ++as_links) {
        fuzzing::FuzzFrame f;
        Frame& frame = f.frame();
        HydroLinkState link;
        f.write_file("k.key", key);
        fuzzing::run_reader([&] {
            f.use_control_file("PauseError No\n");
            if (as_links) {
                read_link_key_file(frame, link, "k");
            } else {
                read_area_key_file(frame, link, kSvatDomain, "k");
            }
        });
    }
    return 0;
}
