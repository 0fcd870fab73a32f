// The zone grid ("Zonal") as the link's set-up reads it to select its output
// cells and output areas: the input read as an ESRI ASCII zone grid and as an
// IDF one, in the generated link of the tests, each on a fresh frame. The
// ASCII grid is read once more in parts of its lines on three threads, which
// must give the cells and areas or the stop of the read on one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/kept_text_buffer.hpp"
#include "support/link_run.hpp"

using namespace kelvaro;

namespace {

// What the set-up leaves: the selected cells and the areas' members, or the
// first line of its stop.
struct Outcome {
    bool stopped = true;
    std::string stop;
    std::vector<std::vector<int>> cells;

    bool operator==(const Outcome& o) const = default;
};

// `threads` 0: the reader's own choice of threads.
Outcome set_up(std::string_view zones, const char* name, int threads) {
    fuzzing::FuzzFrame f;
    GridState grids;
    fuzzing::KeptTextBuffer kept(grids);
    HydroLinkState link;
    if (threads > 0) {
        f.frame().sharing.share_all_on(threads);
        f.frame().sharing.table_bytes.piece = 64;
    }
    fuzzing::write_small_link(f);
    f.write_file(name, zones);
    Outcome outcome;
    fuzzing::run_reader([&] {
        fuzzing::start_link_run(f, "Zonal  " + std::string(name) + "\n");
        fuzzing::run_link(f.frame(), grids, link, 1);
        outcome.stopped = false;
    });
    if (outcome.stopped && !f.frame().errors.message_lines.empty()) outcome.stop = f.frame().errors.message_lines[0];
    if (!outcome.stopped) {
        outcome.cells = {link.svat_layers.irow, link.svat_layers.icol};
        for (const OutputArea& area : link.output_areas(kSvatDomain).areas) {
            outcome.cells.push_back({area.id});
            outcome.cells.push_back(area.members);
        }
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view zones = fuzzing::as_text(data, size);
    for (const char* name : {"zone.asc", "zone.idf"}) {
        const Outcome one = set_up(zones, name, 0);
        if (std::string_view(name) == "zone.asc" && !(set_up(zones, name, fuzzing::kTeamThreads) == one)) std::abort();
    }
    return 0;
}
