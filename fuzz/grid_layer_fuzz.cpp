// Reading a map into a layer: the input read as an ESRI ASCII grid (".asc")
// and as an IDF grid (".idf"), onto a grid of 2 x 3 cells, with the same
// geometry required and sampled at the cell centres, each on a fresh frame.
// The ASCII grid is read once more in parts of its lines on three threads,
// which must give the values or the stop of the read on one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "grids/idf.hpp"
#include "grids/layer.hpp"
#include "grids/read_layer.hpp"
#include "support/fuzz_frame.hpp"
#include "support/kept_grid_state.hpp"

using namespace kelvaro;

namespace {

// What a read leaves: the values, or the first line of its stop.
struct Outcome {
    bool stopped = true;
    std::string stop;
    std::vector<double> values;

    bool operator==(const Outcome& o) const {
        return stopped == o.stopped && stop == o.stop && values.size() == o.values.size() &&
               (values.empty() || std::memcmp(values.data(), o.values.data(), values.size() * sizeof(double)) == 0);
    }
};

// `threads` 0: the reader's own choice of threads.
Outcome read_map(std::string_view map, const char* name, bool same_grid, int threads) {
    fuzzing::FuzzFrame f;
    Frame& frame = f.frame();
    fuzzing::KeptGridState grids;
    if (threads > 0) frame.sharing.share_all_on(threads);
    f.write_file(name, map);
    GridDefinition& g = grids.default_grid;
    g.header = {.nrows = 2, .ncols = 3, .xllcorner = -50.5, .yllcorner = 0, .cellsize = 25, .nodata = -9999};
    g.layers.resize(2);
    g.irow = {1, 2, 2, 1};
    g.icol = {3, 1, 2, 1};
    g.ncell = 4;
    Outcome outcome;
    outcome.stopped = !fuzzing::run_reader([&] {
        f.use_control_file("PauseError No\n");
        read_layer(frame, grids, g.layers[0],
                   {.Description = "d", .ReadUnit = "m", .FileName = std::string(name), .WriteOutput = false,
                    .NoDataError = false, .SameGrid = same_grid});
        if (!same_grid && std::string_view(name) == "m.idf") {
            GridHeader header;
            read_idf_header(frame, grids, std::nullopt, name, std::nullopt, header);
        }
    });
    if (outcome.stopped && !frame.errors.message_lines.empty()) outcome.stop = frame.errors.message_lines[0];
    if (!outcome.stopped) outcome.values = g.layers[0].Values;
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view map = fuzzing::as_text(data, size);
    for (const char* name : {"m.asc", "m.idf"}) {
        for (bool same_grid : {true, false}) {
            const Outcome one = read_map(map, name, same_grid, 0);
            if (std::string_view(name) == "m.asc" && !(read_map(map, name, same_grid, fuzzing::kTeamThreads) == one)) std::abort();
        }
    }
    return 0;
}
