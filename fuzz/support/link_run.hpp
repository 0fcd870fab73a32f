// The generated link of the tests (tests/support/link_fixture.hpp) on a fuzz
// target's frame: a target writes the link's files, replaces the one it
// fuzzes, starts the run and sets the link up as a run does.
#pragma once

#include <string_view>

#include "grids/grid_state.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "support/fuzz_frame.hpp"
#include "support/link_fixture.hpp"

namespace kelvaro::fuzzing {

// A link of a few steps: small seeds, quick inputs.
inline testing::LinkFixture small_link() {
    testing::LinkFixture link;
    link.steps = 6;
    return link;
}

// Writes the files of small_link() in the frame's directory; their texts are
// made once for the process.
void write_small_link(const FuzzFrame& f);

// Opens the control file of the link's run (the items in `extra` come first
// and win) over the six days of small_link(). Call it inside run_reader.
void start_link_run(FuzzFrame& f, std::string_view extra);

// The link's set-up, then its updates on the following `days` days.
void run_link(Frame& frame, GridState& grids, HydroLinkState& link, int days);

}  // namespace kelvaro::fuzzing
