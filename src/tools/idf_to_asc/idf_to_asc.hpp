// velsurant: grid files in the tool IDF layout to ESRI ASCII grids.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "idf_layout/batch.hpp"

namespace tools {

// Converts one file: opens the input, checks its header, then writes the
// output (see PendingOutput). Throws ToolStop on a stop or a read or write
// failure, which leaves no output and a grid of the output's name from
// before as it was.
void convert_idf_to_asc(const BatchFile& file, std::ostream& console);

// The whole program in working_dir: prompt, batch loop, conversions.
void run_velsurant(std::istream& console_in, std::ostream& console,
                   const std::filesystem::path& working_dir, bool echo_line_end);

}  // namespace tools
