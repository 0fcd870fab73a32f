// TORVIDANE: ESRI ASCII grids to the tool IDF layout.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "idf_layout/batch.hpp"

namespace tools {

// The whole program in working_dir: prompt, batch loop, conversions.
void run_torvidane(std::istream& console_in, std::ostream& console,
                   const std::filesystem::path& working_dir, bool echo_line_end);

}  // namespace tools
