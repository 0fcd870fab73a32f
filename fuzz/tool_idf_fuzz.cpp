// velsurant's reader: the input as a tool IDF file converted to an ESRI ASCII
// grid. A ToolStop is the tool's normal end on bad input.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "idf_layout/tool_stop.hpp"
#include "idf_to_asc/idf_to_asc.hpp"
#include "support/work_directory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::InWorkDirectory dir;
    {
        std::ofstream out(dir.path() / "G.IDF", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const tools::BatchFile file{"G.IDF", "G.ASC", dir.path() / "G.IDF", dir.path() / "G.ASC"};
    std::ostringstream console;
    try {
        tools::convert_idf_to_asc(file, console);
    } catch (const tools::ToolStop&) {
    }
    return 0;
}
