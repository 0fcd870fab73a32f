// The active-cell mask built from a mask grid.
#include <cstddef>
#include <cstdint>

#include "grids/esri_ascii.hpp"
#include "support/fuzz_frame.hpp"
#include "support/kept_grid_state.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input is written as mask.asc, which the control file's Zonal item names, with SetMaskBy
    // layer_asc; a stop on bad input ends the read without a finding.
    fuzzing::read_on_fresh_frame<fuzzing::KeptGridState>(
        "mask.asc", fuzzing::as_text(data, size), "Zonal  mask.asc\nSetMaskBy  layer_asc\n",
        [](Frame& frame, GridState& grids) { build_active_cell_mask(frame, grids); });
    return 0;
}
