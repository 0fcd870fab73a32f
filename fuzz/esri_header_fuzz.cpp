// The six-line header of an ESRI ASCII grid, read by name and again on the
// open file, then checked against itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/files.hpp"
#include "grids/esri_ascii.hpp"
#include "support/fuzz_frame.hpp"
#include "support/kept_grid_state.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto read = [](Frame& frame, GridState& grids) {
        GridHeader header;
        read_ascii_grid_header(frame, grids, std::nullopt, "g.asc", header);
        const int unit = open_file(frame, "g.asc", "OLD");
        read_ascii_grid_header(frame, grids, unit, "g.asc", header, true);
        skip_ascii_grid_header(frame, unit);
    };
    fuzzing::read_on_fresh_frame<fuzzing::KeptGridState>("g.asc", fuzzing::as_text(data, size), "", read);
    return 0;
}
