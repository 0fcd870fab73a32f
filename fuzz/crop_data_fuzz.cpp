// The crop data files of the yearly evaluation: the same text as each of the
// four files, each on a fresh frame.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "evaluation/crop_data.hpp"
#include "support/fuzz_frame.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view table = fuzzing::as_text(data, size);
    for (const char* item : {"KELVARO gewasdata opbrengst", "DOKA gewasdata opbrengst", "KELVARO gewasdata waarde",
                             "DOKA gewasdata waarde"}) {
        fuzzing::read_on_fresh_frame<CropYieldConstants>("t.inp", table, item + std::string("  t\n"),
                                                         read_crop_data_files);
    }
    return 0;
}
