// The batch loop that both tools share: ask for a wildcard, list
// the matching files into DIR.TXT, convert them one by one, delete DIR.TXT.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace tools {

inline constexpr const char* list_file_name = "DIR.TXT";
// Lines of DIR.TXT and the wildcard are texts of 256 characters.
inline constexpr std::size_t text_length = 256;

struct BatchTool {
    std::string_view prompt;            // " GIVE WILDCARD (*.ASC) ? "
    std::string_view output_extension;  // ".IDF"
};

// One file of the batch: names as listed and as built, paths in working_dir.
struct BatchFile {
    std::string input_name;
    std::string output_name;
    std::filesystem::path input;
    std::filesystem::path output;
};

// The output of one conversion from its creation on: removed again unless
// the conversion reaches keep(), so that a conversion that stops never
// leaves a file that looks converted. Made only once the output is created:
// a file of that name from before is left alone until then.
class UnfinishedOutput {
public:
    explicit UnfinishedOutput(std::filesystem::path path) : path_(std::move(path)) {}
    ~UnfinishedOutput();
    UnfinishedOutput(const UnfinishedOutput&) = delete;
    UnfinishedOutput& operator=(const UnfinishedOutput&) = delete;
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

// Converts one file; a failure throws ToolStop, which ends the batch.
using ConvertOne = std::function<void(const BatchFile& file, std::ostream& console)>;

// The part of the name before its first "." followed by the extension.
std::string output_name_for(std::string_view name, std::string_view extension);

// Runs the batch loop in working_dir. With echo_line_end the answer to the
// prompt is followed by a line end on the console (input that is not a
// terminal shows no echo). A ToolStop from a conversion leaves DIR.TXT and
// propagates.
void run_batch(const BatchTool& tool, std::istream& console_in, std::ostream& console,
               const std::filesystem::path& working_dir, bool echo_line_end,
               const ConvertOne& convert);

}  // namespace tools
