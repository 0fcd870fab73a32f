// The table of the operations the interface keeps although no run calls
// them: a row each, so that neither the removal of one nor a fault in it goes
// unseen. The rows stand in parts by floor; KeptOperations runs them all.
#pragma once

#include <functional>
#include <vector>

#include "support/test_frame.hpp"

namespace kelvaro::testing {

// `name` starts with the operation's name, then says what it does; `holds`
// calls it on a small fixture of its own and tells whether it did so.
struct KeptRow {
    const char* name;
    std::function<bool(TestFrame&)> holds;
};

std::vector<KeptRow> kept_frame_rows();
std::vector<KeptRow> kept_grid_rows();
// The hydrological link's and the crop damage's.
std::vector<KeptRow> kept_model_rows();

}  // namespace kelvaro::testing
