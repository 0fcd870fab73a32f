// The crop tables: the same text read as the remaining-crop table and as the
// crop-parameter table, each on a fresh frame.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crop_damage/crop_tables.hpp"
#include "support/fuzz_frame.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view table = fuzzing::as_text(data, size);
    for (int parameters = 0; parameters < 2; ++parameters) {
        fuzzing::FuzzFrame f;
        Frame& frame = f.frame();
        CropTables tables;
        f.write_file("t.inp", table);
        fuzzing::run_reader([&] {
            f.use_control_file("PauseError No\nresterend gewas  t\ngewasparameters  t\n");
            if (parameters) {
                read_crop_parameters(frame, tables);
            } else {
                read_remaining_crop(frame, tables);
            }
        });
    }
    return 0;
}
