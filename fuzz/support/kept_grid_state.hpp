// A target's GridState whose text buffer is kept from one input to the next,
// as a run keeps it from one grid file to the next: a fresh buffer of a
// quarter megabyte per input took most of an input's time.
#pragma once

#include <vector>

#include "grids/grid_state.hpp"

namespace kelvaro::fuzzing {

class KeptGridState : public GridState {
public:
    KeptGridState() { text_buffer.swap(kept()); }
    ~KeptGridState() { text_buffer.swap(kept()); }
    KeptGridState(const KeptGridState&) = delete;
    KeptGridState& operator=(const KeptGridState&) = delete;

private:
    static std::vector<char>& kept() {
        static std::vector<char> buffer;
        return buffer;
    }
};

}  // namespace kelvaro::fuzzing
