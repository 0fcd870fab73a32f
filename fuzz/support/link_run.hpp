// The generated link of the tests (tests/support/link_fixture.hpp) on a fuzz
// target's frame: a target writes the link's files, replaces the one it
// fuzzes, starts the run and sets the link up as a run does.
#pragma once

#include <string_view>

#include "hydro_link/hydro_link_state.hpp"
#include "support/fuzz_frame.hpp"
#include "support/kept_grid_state.hpp"
#include "support/link_fixture.hpp"

namespace kelvaro::fuzzing {

// A link of a few steps: small seeds, quick inputs.
inline testing::LinkFixture small_link() {
    testing::LinkFixture link;
    link.steps = 6;
    return link;
}

// One input's run of small_link(): a fresh frame with the link's files
// written (their texts made once for the process), ready for the file the
// target fuzzes, and the states the run takes.
struct SmallLinkRun {
    SmallLinkRun();

    // Inside run_reader: opens the control file of the link's run (the items
    // in `extra` come first and win) over its six days, sets the link up and
    // updates it on the following `days` days. False where the run stopped.
    bool run(std::string_view extra, int days);

    FuzzFrame f;
    KeptGridState grids;
    HydroLinkState link;
};

}  // namespace kelvaro::fuzzing
