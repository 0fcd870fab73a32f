// TORVIDANE's reader: the input as an ESRI ASCII grid converted to a tool IDF
// file. A ToolStop is the tool's normal end on bad input.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "asc_to_idf/asc_to_idf.hpp"
#include "idf_layout/tool_stop.hpp"
#include "support/work_directory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::InWorkDirectory dir;
    {
        std::ofstream out(dir.path() / "G.ASC", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const tools::BatchFile file{"G.ASC", "G.IDF", dir.path() / "G.ASC", dir.path() / "G.IDF"};
    std::ostringstream console;
    try {
        tools::convert_asc_to_idf(file, console);
    } catch (const tools::ToolStop&) {
    }
    return 0;
}
