// Grid files written band after band of rows, for every grid writer: each
// band formatted by one thread of the run's team into a piece of its own and
// written to its file in row order, so a file has the bytes of a write on
// one thread, and its first failure is the one a write in order meets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelvaro {

class WorkerTeam;
struct WorkSharing;

// Pieces of text, sharing.parts_per_thread a thread (two at least), and a
// scratch string a thread, kept from one write to the next.
struct BandPieces {
    std::vector<std::vector<char>> texts;
    std::vector<std::string> scratch;
};

// A grid file as its format puts it: its `nrows` rows of at most
// `row_bytes` bytes in bands of about `piece` bytes (one row a band at
// least, and one band at least, so that a grid without rows still has the
// band that carries its header), the format's text before the first row
// (`head` bytes) and after the last (`tail` bytes) in the first and last.
class GridBands {
public:
    virtual ~GridBands() = default;
    // Puts band `band` at `text`, which has `room` bytes; returns the end of
    // what it put, or nullptr when the band's cells did not fit.
    virtual char* put(std::size_t band, char* text, std::string& scratch) = 0;
    // Turns the cells to their raster and finds anew where they lie.
    virtual void take_whole() {}
    // What the file takes once all its bands are out: 0 or the status of a
    // failed write.
    virtual int finish(int /*fd*/) { return 0; }

    void lay_out(std::size_t nrows, std::size_t ncols, std::size_t row_bytes, std::size_t piece, std::size_t head,
                 std::size_t tail) {
        nrows_ = nrows;
        band_rows_ = std::max<std::size_t>(1, piece / std::max<std::size_t>(row_bytes, 1));
        cells = nrows * ncols;
        bands = std::max<std::size_t>(1, (nrows + band_rows_ - 1) / band_rows_);
        room = head + std::min(nrows, band_rows_) * row_bytes + tail;
    }
    // The rows [first, end) of band `band`.
    struct Rows {
        std::size_t first;
        std::size_t end;
    };
    Rows rows_of(std::size_t band) const {
        const std::size_t first = std::min(nrows_, band * band_rows_);
        return {first, std::min(nrows_, first + band_rows_)};
    }
    std::size_t cells = 0;  // of the raster
    std::size_t bands = 1;
    std::size_t room = 0;   // the most bytes a band takes

private:
    std::size_t nrows_ = 0;
    std::size_t band_rows_ = 1;
};

// A file of bands: the grid's bands, the descriptor they are written through
// from where it stands, and the one record of what writing them left, the
// first in band order (no band after it goes out): the status of a failed
// write or what putting a band threw.
struct BandFile {
    std::unique_ptr<GridBands> grid;
    int fd = -1;
    std::size_t bands = 1;
    int status = 0;
    std::exception_ptr thrown{};
    bool failed() const { return status != 0 || thrown != nullptr; }
};

// Writes every band of the files' grids (each file's descriptor set) on the
// threads of `team` that `sharing` gives their cells.
// A thread keeps to a file while it has bands left, then takes the next file
// nobody has begun, then helps the file with most bands left; the thread
// that puts a file's next band to go out writes it and the bands after it
// that are put by then. Past the first file that fails, in file order, no
// file is written further. A file whose cells did not fit where they were
// found to lie (its cell list changed in place since) is written again from
// its start once turned whole. Then each file is finished, in order up to the
// first that failed.
void write_bands(WorkerTeam& team, const WorkSharing& sharing, BandPieces& pieces, std::span<BandFile* const> files);

}  // namespace kelvaro
