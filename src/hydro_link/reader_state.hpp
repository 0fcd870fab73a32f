// What the readers of the model's results keep from call to call: the open
// result file and the plan of what to read from it, the formats, the result
// grids' directory, the salt table and its time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frame/part_failures.hpp"

namespace kelvaro {

// One source of a slot: which variable of a unit's block it takes and the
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

// "Format VESTRO" and "Format PELSINO", read on the driver's first call.
struct HydroFormats {
    bool read = false;
    std::string result = "idf";  // bda, ascii or idf
    std::string salt = "idf";    // csv, ascii or idf
};

struct ResultGridReaderState {
    bool directory_read = false;
    std::string directory;  // "DirLayersVESTRO" without a trailing separator
};

// The records of one part of a read of the salt table, one entry per line
// read before the part's first line that does not read (a failure of the
// part) or that carries another time than the block's: the 0-based cell the
// line's concentration goes to (-1: none). No entries when only checked.
struct SaltPart {
    // Left uninitialised: only the pages the records reach take memory.
    std::unique_ptr<std::int32_t[]> cells;
    std::unique_ptr<double[]> concentrations;
    std::size_t room = 0;
    std::size_t lines = 0;
    // A line after those carries another time than the block's, this many
    // bytes into the window.
    bool other_time = false;
    std::size_t other_at = 0;
};

// `bytes` grown to room for `size` bytes at least, and to twice its
// `capacity` at least; its first `keep` bytes kept.
void grow_bytes(std::unique_ptr<char[]>& bytes, std::size_t& capacity, std::size_t size, std::size_t keep);

// A stream read in large pieces: bytes [begin, end) of `bytes` are read but
// not yet taken.
struct HeldBytes {
    std::unique_ptr<char[]> bytes;  // uninitialised: only the pages the reads reach take memory
    std::size_t capacity = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool ended = false;
    int failure = 0;  // errno of a failed read whose bytes before the failure are not yet taken

    // Moves the bytes not yet taken to the front, and makes room for `size`
    // bytes at least; a full buffer holds part of one line only: it grows.
    void make_room(std::size_t size);
    // Up to `asked` bytes of `stream` read to `to`; the bytes read. The
    // stream's end or failure is kept for the reads that follow.
    std::size_t read(std::FILE* stream, char* to, std::size_t asked);
    // Reads on behind the bytes not yet taken with read_to(to, asked), in
    // room made for `size` bytes; the bytes read, 0 once the stream has ended
    // or failed.
    template <class Read>
    std::size_t fill(std::size_t size, Read read_to) {
        if (ended || failure != 0) return 0;
        make_room(size);
        const std::size_t n = read_to(bytes.get() + end, capacity - end);
        end += n;
        return n;
    }
};

struct SaltReaderState {
    bool opened = false;
    std::string name;
    int unit = 0;
    // The table as read from the stream. The first byte not yet taken starts
    // a record that was only looked at when `pending`; it counts as taken
    // from the stream already.
    HeldBytes held;
    bool pending = false;
    std::size_t read_bytes = std::size_t{1} << 19;  // the buffer's size; it grows for a longer line
    // Where the bytes after a window are read on while the window is parsed;
    // it then becomes the buffer, and the buffer the spare.
    std::unique_ptr<char[]> spare;
    std::size_t spare_capacity = 0;
    // A block of another size than the key's svats has been told in the log.
    bool told_block_size = false;
    // Lines taken, the head line included: a failure names the line after them.
    std::size_t lines_taken = 0;
    // The table ended inside the last time taken: fewer records than its blocks need.
    bool block_cut = false;
    // The table had no block after the last one taken, and the log has said so.
    bool ended = false;

    std::vector<SaltPart> parts;  // the first part_count of them made the last read
    std::size_t part_count = 0;
    PartFailures failures;  // of the last read's parts
    // The parts of the window before, whose records the next window's round
    // sets while it parses into `parts`; the two swap after every window.
    std::vector<SaltPart> earlier_parts;
    std::size_t earlier_count = 0;
};

}  // namespace kelvaro
