// The whole-array readers of ESRI ASCII grids (reals, integers, integers
// against the run's reference header) and the cell reader of an open grid,
// each on a fresh frame. The reals and the integers are read once more in
// parts of their lines on three threads, which must give the values or the
// stop of the read on one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frame/files.hpp"
#include "grids/esri_ascii.hpp"
#include "support/fuzz_frame.hpp"
#include "support/kept_grid_state.hpp"

using namespace kelvaro;

namespace {

// What a reader leaves: the values it read, or the first line of its stop.
struct Outcome {
    bool stopped = true;
    std::string stop;
    std::vector<double> reals;
    std::vector<std::int32_t> ints;
};

// `threads` 0: the reader's own choice of threads.
Outcome read(std::string_view grid, int reader, int threads) {
    fuzzing::FuzzFrame f;
    Frame& frame = f.frame();
    fuzzing::KeptGridState grids;
    if (threads > 0) frame.sharing.share_all_on(threads);
    f.write_file("g.asc", grid);
    Outcome outcome;
    outcome.stopped = !fuzzing::run_reader([&] {
        f.use_control_file("PauseError No\n");
        GridHeader header;
        switch (reader) {
            case 0: read_ascii_grid_real_array(frame, grids, "g.asc", outcome.reals, header); break;
            case 1: read_ascii_grid_int_array_logged(frame, grids, "g.asc", outcome.ints, header); break;
            case 2:
                grids.reference_header = {.nrows = 2, .ncols = 3, .xllcorner = 0, .yllcorner = 0,
                                          .cellsize = 25, .nodata = -9999};
                read_ascii_grid_int_array(frame, grids, "g.asc", outcome.ints);
                break;
            default: {
                const int unit = open_file(frame, "g.asc", "OLD");
                read_ascii_grid_header(frame, grids, unit, "g.asc", header);
                read_ascii_grid_values(frame, unit, "g.asc", header, outcome.reals);
            }
        }
    });
    if (outcome.stopped) {
        // What a stopped read left in the array is no outcome: its stop is.
        outcome.reals.clear();
        outcome.ints.clear();
        if (!frame.errors.message_lines.empty()) outcome.stop = frame.errors.message_lines[0];
    }
    return outcome;
}

// The same outcome, a NaN the same as a NaN.
bool same(const Outcome& a, const Outcome& b) {
    if (a.stopped != b.stopped || a.stop != b.stop || a.ints != b.ints || a.reals.size() != b.reals.size()) return false;
    for (std::size_t k = 0; k < a.reals.size(); ++k) {
        if (a.reals[k] != b.reals[k] && !(a.reals[k] != a.reals[k] && b.reals[k] != b.reals[k])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view grid = fuzzing::as_text(data, size);
    for (int reader = 0; reader < 4; ++reader) {
        const Outcome one = read(grid, reader, 0);
        if (reader < 2 && !same(read(grid, reader, 3), one)) std::abort();
    }
    return 0;
}
