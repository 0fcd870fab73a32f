// Grid files written band after band of rows, for every grid writer: each
// band formatted by one thread of the run's team into a piece of its own and
// written to its file in row order, so a file has the bytes of a write on
// one thread, and its first failure is the one a write in order meets.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kelvaro {

class WorkerTeam;

// A file of bands, written from where its descriptor stands. What the
// writing left, the first in band order (no band after it goes out): the
// status of a failed write, a band whose cells did not fit where they were
// found to lie (the cell list changed in place since), or what putting a
// band threw.
struct BandFile {
    int fd = -1;
    std::size_t bands = 1;
    int status = 0;
    bool misfit = false;
    std::exception_ptr thrown{};
    bool failed() const { return status != 0 || thrown != nullptr; }
};

// Pieces of text, two a thread, and a scratch string a thread, kept from one
// write to the next.
struct BandPieces {
    std::vector<std::vector<char>> texts;
    std::vector<std::string> scratch;
};

// Puts band `band` of file `file` at `text`, which has the room the caller
// asked for; returns the end of what it put, or nullptr when the band's
// cells did not fit.
using PutBand = std::function<char*(std::size_t file, std::size_t band, char* text, std::string& scratch)>;

// Writes every band of `files` on at most `threads` threads of `team`, each
// band put into at most `room` bytes. A thread keeps to a file while it has
// bands left, then takes the next file nobody has begun, then helps the file
// with most bands left. Past the first file that fails, in file order, no
// file is written further; a file whose cells did not fit stops alone.
void write_bands(WorkerTeam& team, std::size_t threads, BandPieces& pieces, std::size_t room, std::span<BandFile> files,
                 const PutBand& put_band);

// The whole text to the descriptor from where it stands; 0 or the failure's
// status.
int write_all(int fd, const char* text, std::size_t size);
// Empties the file and puts the descriptor back at its start, for a file
// written again; 0 or the failure's status.
int restart_file(int fd);

}  // namespace kelvaro
