// The batch loop that both tools share: ask for a wildcard, list the
// matching files (in memory, in the lines a list file DIR.TXT would hold),
// convert them one by one.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace tools {

// The list file of earlier versions: one left in the current directory is
// never taken for a grid.
inline constexpr const char* list_file_name = "DIR.TXT";
// Lines of the list and the wildcard are texts of 256 characters.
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

// The output of one conversion, written under a temporary name beside the
// output's own and given that name only by commit(): a conversion that
// stops, on its input, on a failed write or by a signal, leaves no file that
// looks converted, and a file of the output's name from before stays as it
// was until the new one is whole. The temporary is created empty at once
// and removed again unless committed.
class PendingOutput {
public:
    // Throws ToolStop "CANNOT CREATE OUTPUT FILE <name>" when a file of the
    // output's name is there and may not be written (it stays as it is), or
    // when no temporary can be made beside `output`.
    PendingOutput(const std::filesystem::path& output, std::string name);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Where the conversion writes.
    const std::filesystem::path& path() const { return temporary_; }
    // The written file becomes the output (replacing a file of that name);
    // throws ToolStop "CANNOT CREATE OUTPUT FILE <name>" when it cannot.
    void commit();

private:
    std::filesystem::path output_;
    std::string name_;
    std::filesystem::path temporary_;
    std::string temporary_text_;  // the path the signal handlers remove
    bool committed_ = false;
};

// Converts one file; a failure throws ToolStop, which ends the batch.
using ConvertOne = std::function<void(const BatchFile& file, std::ostream& console)>;

// The part of the name before its first "." followed by the extension.
std::string output_name_for(std::string_view name, std::string_view extension);

// Runs the batch loop in working_dir. With echo_line_end the answer to the
// prompt is followed by a line end on the console (input that is not a
// terminal shows no echo). A ToolStop from a conversion propagates.
void run_batch(const BatchTool& tool, std::istream& console_in, std::ostream& console,
               const std::filesystem::path& working_dir, bool echo_line_end,
               const ConvertOne& convert);

// A tool's whole program: `run` in the current directory on the standard
// streams, echoing the line end when the input is no terminal. A stop shows
// its text, any other failure (no working directory, say) `name` and its
// text; every end returns exit status 0. A signal that ends the program
// and can be caught first removes the output under way; past a file-size
// limit a write fails (SIGXFSZ is ignored) and the conversion stops.
using ToolProgram = void (*)(std::istream& console_in, std::ostream& console,
                             const std::filesystem::path& working_dir, bool echo_line_end);
int tool_main(ToolProgram run, std::string_view name);

}  // namespace tools
