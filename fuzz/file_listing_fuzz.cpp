// The tools' file listing: the input is the wildcard typed at the prompt,
// listed in a directory of a few files and one subdirectory, and matched
// against each name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "idf_layout/file_listing.hpp"
#include "support/work_directory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::InWorkDirectory dir;
    for (const char* name : {"A.ASC", "b.asc", "grid.1.idf", "noext", "sub/C.ASC"}) {
        const std::filesystem::path p = dir.path() / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    const std::string_view wildcard(reinterpret_cast<const char*>(data), size);
    const tools::FileListing listing = tools::list_matching_files(dir.path(), wildcard);
    for (const char* name : {"A.ASC", "b.asc", "grid.1.idf", "noext", "", "*.*"}) {
        tools::wildcard_matches(wildcard, name);
    }
    (void)listing;
    return 0;
}
