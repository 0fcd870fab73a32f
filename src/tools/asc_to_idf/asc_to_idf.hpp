// TORVIDANE: ESRI ASCII grids to the tool IDF layout.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "idf_layout/batch.hpp"

namespace tools {

// Converts one ESRI ASCII grid into a tool IDF file. Throws ToolStop when the
// input cannot be opened or read or the output cannot be written.
void convert_asc_to_idf(const BatchFile& file, std::ostream& console);

// The whole program in working_dir: prompt, batch loop, conversions.
void run_torvidane(std::istream& console_in, std::ostream& console,
                   const std::filesystem::path& working_dir, bool echo_line_end);

}  // namespace tools
