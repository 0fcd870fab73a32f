// The whole-array readers of ESRI ASCII grids (reals, integers, integers
// against the run's reference header) and the cell reader of an open grid,
// each on a fresh frame.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "frame/files.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/grid_state.hpp"
#include "support/fuzz_frame.hpp"
#include "support/kept_text_buffer.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view grid = fuzzing::as_text(data, size);
    for (int reader = 0; reader < 4; ++reader) {
        fuzzing::FuzzFrame f;
        Frame& frame = f.frame();
        GridState grids;
        fuzzing::KeptTextBuffer kept(grids);
        f.write_file("g.asc", grid);
        fuzzing::run_reader([&] {
            f.use_control_file("PauseError No\n");
            GridHeader header;
            std::vector<double> reals;
            std::vector<std::int32_t> ints;
            switch (reader) {
                case 0: read_ascii_grid_real_array(frame, grids, "g.asc", reals, header); break;
                case 1: read_ascii_grid_int_array_logged(frame, grids, "g.asc", ints, header); break;
                case 2:
                    grids.reference_header = {.nrows = 2, .ncols = 3, .xllcorner = 0, .yllcorner = 0,
                                              .cellsize = 25, .nodata = -9999};
                    read_ascii_grid_int_array(frame, grids, "g.asc", ints);
                    break;
                default: {
                    const int unit = open_file(frame, "g.asc", "OLD");
                    read_ascii_grid_header(frame, grids, unit, "g.asc", header);
                    read_ascii_grid_values(frame, unit, "g.asc", header, reals);
                }
            }
        });
    }
    return 0;
}
