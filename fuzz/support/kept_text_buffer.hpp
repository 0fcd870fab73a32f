// The text buffer of a target's GridState kept from one input to the next, as
// a run keeps it from one grid file to the next: a fresh buffer of a quarter
// megabyte per input took most of an input's time.
#pragma once

#include <vector>

#include "grids/grid_state.hpp"

namespace kelvaro::fuzzing {

class KeptTextBuffer {
public:
    explicit KeptTextBuffer(GridState& grids) : grids_(grids) { grids_.text_buffer.swap(kept()); }
    ~KeptTextBuffer() { grids_.text_buffer.swap(kept()); }
    KeptTextBuffer(const KeptTextBuffer&) = delete;
    KeptTextBuffer& operator=(const KeptTextBuffer&) = delete;

private:
    static std::vector<char>& kept() {
        static std::vector<char> buffer;
        return buffer;
    }
    GridState& grids_;
};

}  // namespace kelvaro::fuzzing
