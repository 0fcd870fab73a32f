// The zone grid ("Zonal") as the link's set-up reads it to select its output
// cells and output areas: the input read as an ESRI ASCII zone grid and as an
// IDF one, in the generated link of the tests, each on a fresh frame.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/kept_text_buffer.hpp"
#include "support/link_run.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view zones = fuzzing::as_text(data, size);
    for (const char* name : {"zone.asc", "zone.idf"}) {
        fuzzing::FuzzFrame f;
        GridState grids;
        fuzzing::KeptTextBuffer kept(grids);
        HydroLinkState link;
        fuzzing::small_link().write(f);
        f.write_file(name, zones);
        fuzzing::run_reader([&] {
            fuzzing::start_link_run(f, "Zonal  " + std::string(name) + "\n");
            fuzzing::run_link(f.frame(), grids, link, 1);
        });
    }
    return 0;
}
