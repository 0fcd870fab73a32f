// The salt model's concentration table ("saltconc", .csv.int), read in the
// generated link of the tests at its set-up and on the following days.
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
    fuzzing::small_link().write(f);
    f.write_file("salt.csv.int", std::string_view(reinterpret_cast<const char*>(data), size));
    fuzzing::run_reader([&] {
        fuzzing::start_link_run(f, "");
        fuzzing::run_link(f.frame(), grids, link, 5);
    });
    return 0;
}
