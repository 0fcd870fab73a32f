// The translation tables: the same text read as both land-use translations
// and as the soil translation (of either edition), each on a fresh frame.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crop_damage/crop_tables.hpp"
#include "support/fuzz_frame.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view table = fuzzing::as_text(data, size);
    for (const char* edition : {"2016", "2012", ""}) {
        fuzzing::FuzzFrame f;
        Frame& frame = f.frame();
        CropTables tables;
        f.write_file("t.inp", table);
        fuzzing::run_reader([&] {
            const std::string_view e(edition);
            f.use_control_file(std::string("PauseError No\nKELVARO vertaling landgebruik  t\n") +
                               "DOKA vertaling landgebruik  t\nDOKA vertaling bodemtype  t\n" +
                               (e.empty() ? "" : "zireltype  " + std::string(e) + "\n"));
            EvaluationSwitches& on = frame.state.evaluation;
            on.preprocessor_on = true;
            on.module_d = true;
            if (e.empty()) {
                read_landuse_translation(frame, tables);
            } else {
                read_soil_translation(frame, tables);
            }
        });
    }
    return 0;
}
