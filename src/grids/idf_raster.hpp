// The whole raster of an IDF file, for callers that take cells from a map
// (a zone grid, a crop map) rather than fill a layer from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/little_endian.hpp"
#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;

// An IDF file open on the run's data-file handle for its cells, read a piece
// at a time from the first on.
class IdfCellPieces {
public:
    // Opens the file ("OLD") and reads its header into `header`; a file that
    // cannot hold the cells its header promises stops the run there.
    IdfCellPieces(Frame& frame, GridState& grids, std::string_view file_name, GridHeader& header);
    std::size_t cells() const { return cells_; }
    // The next cells in raster order as the file's words; empty after the last.
    std::span<const unsigned char> next();
    void close();

private:
    Frame& frame_;
    GridState& grids_;
    std::string name_;
    int unit_ = 0;
    std::size_t cells_ = 0;
    std::size_t done_ = 0;
};

// The cells of an IDF file, row major from the top, each the file's
// single-precision value made a T by `convert`; the header into `header`.
template <class T, class Convert>
void read_idf_raster(Frame& frame, GridState& grids, std::string_view file_name, GridHeader& header,
                     std::vector<T>& cells, Convert&& convert) {
    IdfCellPieces file(frame, grids, file_name, header);
    cells.resize(file.cells());
    T* out = cells.data();
    for (std::span<const unsigned char> piece = file.next(); !piece.empty(); piece = file.next()) {
        for (std::size_t at = 0; at < piece.size(); at += 4) *out++ = convert(get_f32(piece.data() + at));
    }
    file.close();
}

}  // namespace kelvaro
