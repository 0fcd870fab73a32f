// What the .bda reader (bda_results) keeps from call to call, which the
// link state holds for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/part_failures.hpp"

namespace kelvaro {

// One source of a slot: which variable of a unit's records it takes and the
// factor that brings it into the slot's unit. Factors that depend on the
// svat's area are kept per unit, the others once.
struct BdaSource {
    int position = 0;      // 1-based variable position in the key file
    double factor = 1.0;   // when it does not depend on the area
    int column = -1;       // else its factors are factor_table[column * units + unit]
    bool integer = false;  // its records hold 32-bit integers ("dayvg")
};

struct BdaSlotPlan {
    int slot = 0;
    bool averaged = false;
    std::vector<BdaSource> sources;
};

// Planned units [first, first + count) in a row, in the key and in the file,
// that lie in one cell; their records start `offset` bytes into the span's.
struct BdaRun {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t offset = 0;
};

// Runs of a span that are added alike: those that start their cell, of 1,
// 2, 3, 4 and more units, and those that do not.
inline constexpr std::size_t kRunGroups = 6;

// Planned units [begin, end) that one read takes: `bytes` bytes from `offset`
// bytes past the step's first record. Their runs are those of the reader's
// `runs` from run_bounds[g] to run_bounds[g + 1] for group g.
struct BdaSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::int64_t offset = 0;
    std::size_t bytes = 0;
    std::size_t run_bounds[kRunGroups + 1] = {};
};

// One part of a read: consecutive spans whose units share no cell with the
// units of another part, so every cell sums its units in key order whichever
// thread takes the part.
struct BdaPart {
    std::size_t first_span = 0;
    std::size_t end_span = 0;
    std::vector<unsigned char> buffer;  // one span of records
};

struct BdaReaderState {
    bool first_read = true;
    std::string path;
    int unit = 0;  // file number, open from the first read to the end of the run

    // The plan, made at the first read: the key-file positions (0-based) of
    // the units that lie in a selected cell, their cells (0-based) and areas.
    bool planned = false;
    std::vector<std::int64_t> unit_positions;
    std::vector<std::int32_t> unit_cells;
    std::vector<double> unit_areas;
    // The runs of each span's units. A run headed by its cell's first unit
    // in key order starts the cell's value afresh, so the cells with units
    // need no zeroing beforehand.
    std::vector<BdaRun> runs;
    std::vector<std::int32_t> empty_cells;  // cells (0-based) without a planned unit
    std::vector<BdaSlotPlan> slots;
    std::vector<double> factor_table;
    double factor_days = -1.0;  // the step length the factors were made for
    std::vector<BdaSpan> spans;
    std::vector<BdaPart> parts;
    // Of the last read: a failed read, with its status, or a record that
    // holds no finite number, at its unit (an index into the plan's units)
    // with the variable's position as the detail.
    PartFailures failures;
    std::size_t threads = 1;  // the threads the plan took
};

}  // namespace kelvaro
