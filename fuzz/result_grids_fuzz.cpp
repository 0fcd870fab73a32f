// The model's results as grid files, one per variable and step, read onto the
// cells the generated link of the tests selects. Input: the grids of Hgw,
// Eic, Tpot and Trel for the first step (split by fuzzing::split_parts; a
// missing one is the first), read as ESRI ASCII and as IDF grids, each on a
// fresh frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/link_run.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzzing::split_parts(data, size, 4);
    const char* const variables[] = {"Hgw", "Eic", "Tpot", "Trel"};
    for (const std::string format : {"ascii", "idf"}) {
        fuzzing::SmallLinkRun r;
        const std::string ext = format == "ascii" ? ".asc" : ".idf";
        for (std::size_t v = 0; v < 4; ++v) {
            r.f.write_file(std::string(variables[v]) + "_20050101_L1" + ext, parts[v].empty() ? parts[0] : parts[v]);
        }
        r.run("Format VESTRO  " + format + "\n", 0);
    }
    return 0;
}
