// The active-cell mask built from a mask grid.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "grids/esri_ascii.hpp"
#include "grids/grid_state.hpp"
#include "support/fuzz_frame.hpp"
#include "support/kept_text_buffer.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::FuzzFrame f;
    Frame& frame = f.frame();
    GridState grids;
    fuzzing::KeptTextBuffer kept(grids);
    f.write_file("mask.asc", fuzzing::as_text(data, size));
    fuzzing::run_reader([&] {
        f.use_control_file("PauseError No\nZonal  mask.asc\nSetMaskBy  layer_asc\n");
        build_active_cell_mask(frame, grids);
    });
    return 0;
}
