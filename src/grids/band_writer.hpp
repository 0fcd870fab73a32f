// Grid files written band after band of rows, for every grid writer: each
// band formatted by one thread of the run's team into a piece of its own and
// written to its file in row order, so a file has the bytes of a write on
// one thread, and its first failure is the one a write in order meets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvaro {

class WorkerTeam;
struct WorkSharing;

// A file of bands, written from where its descriptor stands. What the
// writing left, the first in band order (no band after it goes out): the
// status of a failed write or what putting a band threw.
struct BandFile {
    int fd = -1;
    std::size_t bands = 1;
    int status = 0;
    std::exception_ptr thrown{};
    bool failed() const { return status != 0 || thrown != nullptr; }
};

// Pieces of text, sharing.parts_per_thread a thread (two at least), and a
// scratch string a thread, kept from one write to the next.
struct BandPieces {
    std::vector<std::vector<char>> texts;
    std::vector<std::string> scratch;
};

// The rows [first, end) of band `band` of `nrows` rows in bands of `band_rows`.
inline std::pair<std::size_t, std::size_t> rows_of_band(std::size_t band, std::size_t band_rows, std::size_t nrows) {
    const std::size_t first = std::min(nrows, band * band_rows);
    return {first, std::min(nrows, first + band_rows)};
}

// Rows of `row_bytes` bytes in bands of about `piece` bytes: a band's rows
// (one at least) and how many bands `nrows` rows make (one at least, so that
// a grid without rows still has the band that carries its header).
struct RowBands {
    std::size_t rows = 1;
    std::size_t count = 1;
};
inline RowBands row_bands(std::size_t nrows, std::size_t row_bytes, std::size_t piece) {
    const std::size_t rows = std::max<std::size_t>(1, piece / std::max<std::size_t>(row_bytes, 1));
    return {rows, std::max<std::size_t>(1, (nrows + rows - 1) / rows)};
}

// Puts band `band` of file `file` at `text`, which has the room the caller
// asked for; returns the end of what it put, or nullptr when the band's
// cells did not fit.
using PutBand = std::function<char*(std::size_t file, std::size_t band, char* text, std::string& scratch)>;

// Writes every band of `files` on at most `threads` threads of `team`, each
// band put into at most `room` bytes. A thread keeps to a file while it has
// bands left, then takes the next file nobody has begun, then helps the file
// with most bands left; the thread that puts a file's next band to go out
// writes it and the bands after it that are put by then. Past the first
// file that fails, in file order, no file is written further. A file whose
// cells did not fit where they were found to lie (its cell list changed in
// place since) is written again from its start once `take_whole(file)` has
// turned it to the raster of its cells and found anew where they lie.
void write_bands(WorkerTeam& team, const WorkSharing& sharing, std::size_t threads, BandPieces& pieces, std::size_t room,
                 std::span<BandFile> files, const PutBand& put_band,
                 const std::function<void(std::size_t)>& take_whole);

}  // namespace kelvaro
