// Reading a map into a layer: the input read as an ESRI ASCII grid (".asc")
// and as an IDF grid (".idf"), onto a grid of 2 x 3 cells, with the same
// geometry required and sampled at the cell centres, each on a fresh frame.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "grids/grid_state.hpp"
#include "grids/idf.hpp"
#include "grids/layer.hpp"
#include "grids/read_layer.hpp"
#include "support/fuzz_frame.hpp"
#include "support/kept_text_buffer.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view map = fuzzing::as_text(data, size);
    for (const char* name : {"m.asc", "m.idf"}) {
        for (bool same_grid : {true, false}) {
            fuzzing::FuzzFrame f;
            Frame& frame = f.frame();
            GridState grids;
            fuzzing::KeptTextBuffer kept(grids);
            f.write_file(name, map);
            GridDefinition& g = grids.default_grid;
            g.header = {.nrows = 2, .ncols = 3, .xllcorner = -50.5, .yllcorner = 0, .cellsize = 25, .nodata = -9999};
            g.layers.resize(2);
            g.irow = {1, 2, 2, 1};
            g.icol = {3, 1, 2, 1};
            g.ncell = 4;
            fuzzing::run_reader([&] {
                f.use_control_file("PauseError No\n");
                read_layer(frame, grids, g.layers[0],
                           {.Description = "d", .ReadUnit = "m", .FileName = std::string(name), .WriteOutput = false,
                            .NoDataError = false, .SameGrid = same_grid});
                if (!same_grid && std::string_view(name) == "m.idf") {
                    GridHeader header;
                    read_idf_header(frame, grids, std::nullopt, name, std::nullopt, header);
                }
            });
        }
    }
    return 0;
}
