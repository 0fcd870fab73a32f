// The type of sprinkling per svat ("scap_svat"), read at the set-up of the
// generated link of the tests with sprinkling costs on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/kept_text_buffer.hpp"
#include "support/link_run.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::FuzzFrame f;
    GridState grids;
    fuzzing::KeptTextBuffer kept(grids);
    HydroLinkState link;
    fuzzing::write_small_link(f);
    f.write_file("scap.inp", fuzzing::as_text(data, size));
    fuzzing::run_reader([&] {
        fuzzing::start_link_run(f, "beregeningskosten ja\nscap_svat  scap\n");
        fuzzing::run_link(f.frame(), grids, link, 0);
    });
    return 0;
}
