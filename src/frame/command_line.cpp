/*
 * Turns argument 1 into the run identifier and the run directory, both kept in the frame's run
 * files; a malformed identifier writes lines to the console and stops the process. The steps run
 * in a fixed order: enclosing quotes and trailing blanks are stripped, the directory is split off,
 * and the extension is checked and dropped before the characters are checked, because a separator
 * or a dot would otherwise fail the character test.
 */
#include "frame/command_line.hpp"

#include <filesystem>
#include <system_error>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"

namespace kelvaro {

namespace {

constexpr const char* kNoRunId = "Please specify a RunID";

// Nothing of the run is on the screen yet: the lines go on the first rows,
// and the cursor stays below them for the stop text that follows.
void write_console_lines(Frame& frame, const std::vector<std::string>& lines) {
    // Rows start at 1, so the six usage lines take rows 1-6 and the cursor ends on row 7.
    int row = 1;
    for (const std::string& line : lines) frame.console.show_console_line(line, row++);
    frame.console.set_console_row(row);
}

[[noreturn]] void stop_with_usage(Frame& frame, int usage_variant) {
    write_console_lines(frame, usage_text(usage_variant));
    stop_immediately(kNoRunId);
}

}  // namespace

std::vector<std::string> usage_text(int usage_variant) {
    return {
        "* Error: Improper model call. Model should be called as follows:",
        "* ",
        usage_variant == 1 ? "* vardonitemodel RunId" : "* vardonite RunId",
        "* ",
        "* where RunId is the name of the vrd file without extension.",
        "* ",
    };
}

std::string get_first_argument(const ProgramArguments& args) {
    if (args.size() < 2) return {};
    return std::string(trim_right(args[1]));
}

std::string get_program_argument_0(const ProgramArguments& args, std::size_t length) {
    if (args.empty()) return {};
    return args[0].substr(0, length);
}

std::string get_current_directory() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::current_path(ec);
    return ec ? std::string() : p.string();
}

std::string parse_command_line(Frame& frame, const ProgramArguments& args, int usage_variant) {
    RunFiles& files = frame.state.files;
    // An identifier that is already kept means the arguments were read before, so they are not
    // looked at again.
    if (!files.run_id.empty()) return files.run_id;

    const std::string raw = get_first_argument(args);
    if (raw.empty()) stop_with_usage(frame, usage_variant);

    std::string id = raw;
    // A lone quote also matches here and leaves an empty identifier, which the final emptiness
    // check turns into the usage stop.
    if (raw.size() >= 1 && raw.front() == '"' && raw.back() == '"') {
        id = raw.size() <= 2 ? std::string() : raw.substr(1, raw.size() - 2);
    }
    id = std::string(trim_right(id));

    // Both separators end the directory: '/' is this platform's own, the
    // backslash is how control files written elsewhere name directories.
    const std::size_t sep = id.find_last_of("/\\");
    // For "runs/abc.vrd" the directory becomes "runs" and the identifier "abc.vrd"; blanks after
    // the separator are dropped as well.
    if (sep != std::string::npos) {
        files.run_directory = id.substr(0, sep);
        id = std::string(trim_left(std::string_view(id).substr(sep + 1)));
    } else {
        files.run_directory = get_current_directory();
    }

    const std::size_t dot = id.find('.');
    if (dot != std::string::npos) {
        // Everything from the first dot must equal the input extension, so a name with a second
        // dot is refused.
        if (id.substr(dot) != files.inp_extension) {
            write_console_lines(frame, {" Extension of input file should be " + files.inp_extension});
            stop_immediately("Invalid extension");
        }
        id.erase(dot);
    }

    if (id.find_first_not_of(kRunIdCharacters) != std::string::npos) {
        write_console_lines(frame, {" Invalid character in run name",
                                  " Only alphanumeric characters and underscore allowed"});
        stop_immediately("Invalid character in run name");
    }

    // The identifier is empty here when the argument named only a directory, only an extension, or
    // held nothing between its quotes.
    if (id.empty()) stop_with_usage(frame, usage_variant);
    files.run_id = id;
    return id;
}

}  // namespace kelvaro
