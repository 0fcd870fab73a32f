// velsurant: grid files in the tool IDF layout to ESRI ASCII grids.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

#include "idf_layout/batch.hpp"
#include "idf_layout/record_file.hpp"

namespace tools {

inline constexpr BatchTool velsurant_tool{" GIVE WILDCARD (*.IDF) ? ", ".ASC"};

// Writes the ESRI ASCII grid of one tool IDF file to `out` (lines ending in
// CR LF). Reads the header records before writing anything, so a stop
// (ToolStop "ONLY EQUI.DIST. IDF SUSTAINED" or "DX.NE.DY", a grid without
// cells or one whose records the file does not hold, named `name`) leaves
// `out` empty.
void write_idf_as_ascii_grid(RecordFile& idf, std::ostream& out, const std::string& name);

// Converts one file: opens the input, creates the output (before any record
// is read), writes it. Throws ToolStop on a stop or a read or write failure.
void convert_idf_to_asc(const BatchFile& file, std::ostream& console);

void run_velsurant(std::istream& console_in, std::ostream& console,
                   const std::filesystem::path& working_dir, bool echo_line_end);

}  // namespace tools
