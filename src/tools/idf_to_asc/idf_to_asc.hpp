// velsurant: grid files in the tool IDF layout to ESRI ASCII grids.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

#include "idf_layout/batch.hpp"
#include "idf_layout/record_file.hpp"
#include "idf_layout/tool_idf.hpp"

namespace tools {

inline constexpr BatchTool velsurant_tool{" GIVE WILDCARD (*.IDF) ? ", ".ASC"};

// The header records of a tool IDF file, checked.
struct IdfGridHeader {
    IdfDimensions dims;
    IdfExtent extent;
    float cellsize = 0;
    float nodata = 0;
};

// Reads and checks the header records: ToolStop "ONLY EQUI.DIST. IDF
// SUSTAINED" or "DX.NE.DY", or a stop naming `name` for a grid without cells
// or one whose records the file does not hold.
IdfGridHeader read_checked_idf_header(RecordFile& idf, const std::string& name);
// Writes the ESRI ASCII grid of a file with that header to `out` (lines
// ending in CR LF).
void write_ascii_grid_of_idf(RecordFile& idf, const IdfGridHeader& header, std::ostream& out);
// The two above: a stop on the header leaves `out` empty.
void write_idf_as_ascii_grid(RecordFile& idf, std::ostream& out, const std::string& name);

// Converts one file: opens the input, checks its header, then writes the
// output (see PendingOutput). Throws ToolStop on a stop or a read or write
// failure, which leaves no output and a grid of the output's name from
// before as it was.
void convert_idf_to_asc(const BatchFile& file, std::ostream& console);

void run_velsurant(std::istream& console_in, std::ostream& console,
                   const std::filesystem::path& working_dir, bool echo_line_end);

}  // namespace tools
