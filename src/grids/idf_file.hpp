// What the IDF reader, header reader and writer share: the file's header
// records and the checked access to an open file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "frame/work_sharing.hpp"
#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;

namespace idf_file {

// Cells are read and written through pieces of this many bytes.
constexpr std::size_t kPieceBytes = SharingPolicy::idf_piece_bytes;
constexpr std::int64_t kPieceCells = static_cast<std::int64_t>(kPieceBytes / 4);

// The run's piece (GridState::text_buffer), of kPieceBytes at least.
unsigned char* run_piece(GridState& grids);

// Reads `count` bytes at `offset`, straight from the file and not through
// the stream's buffer; returns how many there were. A failing device stops
// the run; the end of the file does not.
std::size_t read_at(Frame& frame, std::FILE* fp, std::string_view name, std::int64_t offset, unsigned char* out,
                    std::size_t count);

std::int64_t file_size(Frame& frame, std::FILE* fp, std::string_view name);

// Records 2, 3, 4, 6, 10, 11, 12 and 13 as a geometry; 3007 when the file is
// not equidistant, the read error when it ends before the cells the header
// promises.
GridHeader read_header_records(Frame& frame, std::FILE* fp, std::string_view name);

// The file holds its corner and cell size in single precision; a grid matches
// when its own values, so rounded, are the file's.
bool idf_matches_grid(const GridHeader& file, const GridHeader& grid);

// Opens the file on the data-file handle (grids/data_file.hpp).
int open_idf_for_reading(Frame& frame, GridState& grids, std::string_view name);

// How many of the `n` cells from `irow`/`icol` on lie in row `row` at
// columns `column`, `column` + 1, ... one after the other (compared as
// unsigned words). A long run is checked a group at a time without a branch
// per cell: the check reads the cell lists, which are as large as the file.
std::size_t cells_following(const int* irow, const int* icol, std::size_t n, unsigned row, unsigned column);

}  // namespace idf_file
}  // namespace kelvaro
