// The crop tables: the same text read as the remaining-crop table and as the
// crop-parameter table, each on a fresh frame.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crop_damage/crop_tables.hpp"
#include "support/fuzz_frame.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view table = fuzzing::as_text(data, size);
    const std::string items = "resterend gewas  t\ngewasparameters  t\n";
    fuzzing::read_on_fresh_frame<CropTables>("t.inp", table, items, read_remaining_crop);
    fuzzing::read_on_fresh_frame<CropTables>("t.inp", table, items, read_crop_parameters);
    return 0;
}
