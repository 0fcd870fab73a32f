// velsurant: grid files in the tool IDF layout to ESRI ASCII grids.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "idf_layout/batch.hpp"

namespace tools {

// The whole program in working_dir: prompt, batch loop, conversions.
void run_velsurant(std::istream& console_in, std::ostream& console,
                   const std::filesystem::path& working_dir, bool echo_line_end);

}  // namespace tools
