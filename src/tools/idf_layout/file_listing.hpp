// The platform layer of the tools: the list of files that "DIR /B wildcard"
// would give, built in-process (no command interpreter sees the console input).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// '*' matches any run of characters, '?' exactly one, case-insensitively
// (ASCII). As DIR does, a trailing ".*" also matches a name without a dot.
bool wildcard_matches(std::string_view pattern, std::string_view name);

// Bare names of the regular files that the wildcard names: its directory part
// (up to the last '/' or '\\', relative to working_dir; working_dir when
// none) and its name pattern ("*" when empty or when the whole wildcard names
// a directory). Enclosing double quotes are dropped. Sorted by name,
// case-insensitively. A directory that does not exist gives no names.
struct FileListing {
    std::filesystem::path directory;  // the directory that was listed
    std::vector<std::string> names;   // bare names, sorted
};
FileListing list_matching_files(const std::filesystem::path& working_dir, std::string_view wildcard);

}  // namespace tools
