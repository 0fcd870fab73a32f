// Grid files written band after band of rows, for every grid writer: each
// band formatted by one thread of the run's team into a piece of its own and
// written to its file in row order, so a file has the bytes of a write on
// one thread, and its first failure is the one a write in order meets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvaro {

class WorkerTeam;
struct WorkSharing;

// A file of bands, written from where its descriptor stands, and the one
// record of what writing it left, the first in band order (no band after it
// goes out): the status of a failed write or what putting a band threw.
struct BandFile {
    int fd = -1;
    std::size_t bands = 1;
    int status = 0;
    std::exception_ptr thrown{};
    bool failed() const { return status != 0 || thrown != nullptr; }
};

// Pieces of text, two a thread, and a scratch string a thread, kept from one
// write to the next.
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
void write_bands(WorkerTeam& team, std::size_t threads, BandPieces& pieces, std::size_t room, std::span<BandFile> files,
                 const PutBand& put_band, const std::function<void(std::size_t)>& take_whole);

// A grid file as its format puts it, band after band of rows.
class GridBands {
public:
    GridBands() = default;
    GridBands(const GridBands&) = delete;
    GridBands& operator=(const GridBands&) = delete;
    virtual ~GridBands() = default;

    // Band `band` at `text`, as write_bands puts it.
    virtual char* put(std::size_t band, char* text, std::string& scratch) = 0;
    // As write_bands's take_whole.
    virtual void take_whole() {}
    // What the file takes once all its bands are out: 0 or the status of a
    // failed write.
    virtual int finish(int /*fd*/) { return 0; }

    std::size_t cells = 0;      // of the raster
    std::size_t bands = 1;      // one at least
    std::size_t room = 0;       // the most bytes a band takes
    std::pair<std::size_t, std::size_t> rows_of(std::size_t band) const { return rows_of_band(band, band_rows_, nrows_); }

protected:
    // `nrows` rows of `ncols` cells in at most `row_bytes` bytes, in bands of
    // about `piece` bytes; the format's text before the first row (`head`
    // bytes) and after the last (`tail` bytes) go in the first and the last.
    void lay_out(std::size_t nrows, std::size_t ncols, std::size_t row_bytes, std::size_t piece, std::size_t head,
                 std::size_t tail);

private:
    std::size_t nrows_ = 0;
    std::size_t band_rows_ = 1;
};

// Writes the grids to `files` (files[f] that of grids[f], its descriptor set)
// as write_bands writes them, on the threads of `team` that `sharing` gives
// their cells, and then finishes each in order up to the first that failed.
void write_grid_bands(WorkerTeam& team, const WorkSharing& sharing, BandPieces& pieces,
                      std::span<const std::unique_ptr<GridBands>> grids, std::span<BandFile> files);

}  // namespace kelvaro
