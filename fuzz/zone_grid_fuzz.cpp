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
    fuzzing::SmallLinkRun r;
    if (threads > 0) {
        r.f.frame().sharing.share_all_on(threads);
        r.f.frame().sharing.table_bytes.piece_bytes = 64;
    }
    r.f.write_file(name, zones);
    Outcome outcome;
    outcome.stopped = !r.run("Zonal  " + std::string(name) + "\n", 1);
    const auto& message = r.f.frame().errors.message_lines;
    if (outcome.stopped && !message.empty()) outcome.stop = message[0];
    if (!outcome.stopped) {
        outcome.cells = {r.link.svat_layers.irow, r.link.svat_layers.icol};
        for (const OutputArea& area : r.link.output_areas(kSvatDomain).areas) {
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
