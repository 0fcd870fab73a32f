/*
 * Opens an IDF file on the run's data-file handle, with its header read and checked against the
 * file's size. It then hands out the cells in raster order as raw 4-byte words, a piece per call,
 * until the count is reached; close releases the handle.
 */
#include "grids/idf_raster.hpp"

#include <algorithm>
#include <cstdio>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/text_input.hpp"
#include "grids/data_file.hpp"
#include "grids/idf.hpp"
#include "grids/idf_file.hpp"

namespace kelvaro {

IdfCellPieces::IdfCellPieces(Frame& frame, GridState& grids, std::string_view file_name, GridHeader& header)
    : frame_(frame), grids_(grids), name_(trim_right(file_name)) {
    unit_ = idf_file::open_idf_for_reading(frame, grids, name_);
    // The header reader has found every cell in the file.
    read_idf_header(frame, grids, unit_, name_, std::nullopt, header);
    cells_ = static_cast<std::size_t>(raster_cells(header));
}

std::span<const unsigned char> IdfCellPieces::next() {
    if (done_ == cells_) return {};
    // The span returned points into the run's shared piece, so each call overwrites the cells the
    // previous call returned.
    unsigned char* piece = idf_file::run_piece(grids_);
    const std::size_t count = std::min(cells_ - done_, static_cast<std::size_t>(idf_file::kPieceCells));
    const std::int64_t offset = idf_cell_offset(static_cast<std::int64_t>(done_));
    // The header check has already proven these bytes exist, so a short read means the file shrank
    // since.
    if (idf_file::read_at(frame_, data_stream(frame_, unit_, name_), name_, offset, piece, 4 * count) != 4 * count) {
        stop_read_error(frame_, name_, kEndOfFileStatus);
    }
    done_ += count;
    return {piece, 4 * count};
}

void IdfCellPieces::close() {
    close_data_file(frame_, grids_, unit_);
}

}  // namespace kelvaro
