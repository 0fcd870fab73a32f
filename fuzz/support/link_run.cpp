/*
 * Builds the small link's files once per process and writes them into each fresh frame, then
 * drives the link's set-up and daily updates as a run does. Each SmallLinkRun copies the recorded
 * files into its own FuzzFrame before the target adds the file it fuzzes; run then opens the
 * control file, sets the timers and calls the link, all inside run_reader.
 */
#include "support/link_run.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/calendar.hpp"
#include "hydro_link/link_driver.hpp"

namespace kelvaro::fuzzing {

namespace {

// Records every file a link writes, to write them again.
struct KeptFiles {
    mutable std::vector<std::pair<std::string, std::string>> files;
    void write_file(std::string_view name, std::string_view content) const { files.emplace_back(name, content); }
};

}  // namespace

SmallLinkRun::SmallLinkRun() {
    // A function-local static, so small_link() writes its files only on the first construction;
    // later runs just copy the recorded texts.
    static const KeptFiles kept = [] {
        KeptFiles k;
        small_link().write(k);
        return k;
    }();
    for (const auto& [name, content] : kept.files) f.write_file(name, content);
}

bool SmallLinkRun::run(std::string_view extra, int days) {
    return run_reader([&] {
        f.use_control_file("PauseError No\nTimStart 20050101\nTimEnd 20050106\n" + std::string(extra) +
                           testing::LinkFixture::control_items());
        Frame& frame = f.frame();
        frame.state.run_mode = 1;
        frame.timers.tim_start = 20050101.0;
        frame.timers.tim_end = 20050106.0;
        frame.timers.tim_sim = 20050101.0;
        update_hydro_link(frame, grids, link, kSvatDomain, kLinkSetup, std::nullopt, "key");
        // Set-up runs at the start date, then day d updates at start plus d days: with days 1, one
        // update at 20050102.
        for (int d = 1; d <= days; ++d) {
            frame.timers.tim_sim = add_time_interval(20050101.0, d);
            update_hydro_link(frame, grids, link, kSvatDomain, kLinkUpdate);
        }
    });
}

}  // namespace kelvaro::fuzzing
