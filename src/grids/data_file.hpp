// The data file of a grid reader or writer, which the grid formats share: it
// is opened on the run's one data-file handle (GridState::data_unit), which is
// let go again when the file is closed.
#pragma once

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string_view>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "grids/band_writer.hpp"
#include "grids/grid_state.hpp"

namespace kelvaro {

// Opens `name` as open_file does, on the data-file handle.
inline int open_data_file(Frame& frame, GridState& grids, std::string_view name, std::string_view status = "OLD",
                          std::string_view form = "FORMATTED", std::string_view access = "SEQUENTIAL",
                          std::string_view action = "READWRITE") {
    grids.data_unit = open_file(frame, name, status, form, access, action);
    return grids.data_unit;
}

// The stream of an open file; a unit that is not open is the read error,
// told with `name`.
inline std::FILE* data_stream(Frame& frame, int unit, std::string_view name) {
    std::FILE* fp = frame.files.stream(unit);
    if (fp == nullptr) stop_read_error(frame, name, EBADF);
    return fp;
}

// The descriptor a writer writes an open file through: -1 for a unit that is
// not open, on which the first write fails and is told as a failed write.
inline int data_descriptor(Frame& frame, int unit) {
    std::FILE* fp = frame.files.stream(unit);
    return fp != nullptr ? fileno(fp) : -1;
}

inline void close_data_file(Frame& frame, GridState& grids, int unit) {
    close_unit(frame, unit);
    if (grids.data_unit == unit) grids.data_unit = 0;
}

// Ends a file written on `unit`, in the order of the files: it is closed
// unless writing it failed. A failure, what writing it left (a band that
// threw, a failed write) or a failed close (where a network file system
// tells of writes that failed), first calls `before_stop` and then stops the
// run, naming the file `name`.
template <class BeforeStop = void (*)()>
void end_written_file(Frame& frame, GridState& grids, int unit, std::string_view name, const BandFile& file,
                      BeforeStop&& before_stop = [] {}) {
    int closed = 0;
    if (!file.failed()) {
        closed = frame.files.close(unit, true);
        if (grids.data_unit == unit) grids.data_unit = 0;
        if (closed == 0) return;
    }
    before_stop();
    if (file.thrown) std::rethrow_exception(file.thrown);
    if (file.status != 0) raise_error(frame, 3001, name, file.status);
    stop_close_error(frame, name, closed);
}

}  // namespace kelvaro
