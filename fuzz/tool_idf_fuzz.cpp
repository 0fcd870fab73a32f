// velsurant's reader: the input as a tool IDF file written out as an ESRI
// ASCII grid. A ToolStop is the tool's normal end on bad input.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "idf_layout/record_file.hpp"
#include "idf_layout/tool_stop.hpp"
#include "idf_to_asc/idf_to_asc.hpp"
#include "support/work_directory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::InWorkDirectory dir;
    {
        std::ofstream out(dir.path() / "G.IDF", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::ostringstream ascii;
    try {
        tools::RecordFile idf(dir.path() / "G.IDF", tools::RecordFile::Mode::read, "G.IDF");
        tools::write_idf_as_ascii_grid(idf, ascii, "G.IDF");
    } catch (const tools::ToolStop&) {
    }
    return 0;
}
