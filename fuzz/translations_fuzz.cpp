// The translation tables: the same text read as both land-use translations
// and as the soil translation (of either edition), each on a fresh frame.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crop_damage/crop_tables.hpp"
#include "support/fuzz_frame.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view table = fuzzing::as_text(data, size);
    for (const std::string edition : {"2016", "2012", ""}) {
        const std::string items = "KELVARO vertaling landgebruik  t\nDOKA vertaling landgebruik  t\n"
                                  "DOKA vertaling bodemtype  t\n" +
                                  (edition.empty() ? "" : "zireltype  " + edition + "\n");
        fuzzing::read_on_fresh_frame<CropTables>("t.inp", table, items, [&](Frame& frame, CropTables& tables) {
            EvaluationSwitches& on = frame.state.evaluation;
            on.preprocessor_on = true;
            on.module_d = true;
            if (edition.empty()) {
                read_landuse_translation(frame, tables);
            } else {
                read_soil_translation(frame, tables);
            }
        });
    }
    return 0;
}
