#include "idf_layout/batch.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <istream>
#include <map>
#include <ostream>
#include <system_error>
#include <vector>

#include "idf_layout/file_listing.hpp"
#include "idf_layout/tool_stop.hpp"

namespace tools {

namespace fs = std::filesystem;

namespace {

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A line of at most 256 characters without its carriage return and without
// trailing blanks.
std::string as_text_line(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > text_length) line.resize(text_length);
    const auto last = line.find_last_not_of(' ');
    line.resize(last == std::string::npos ? 0 : last + 1);
    return line;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// The output names written in this batch, by name and, for names that differ
// only in case, by file identity (a case-insensitive file system).
class WrittenOutputs {
public:
    bool contains(const BatchFile& file) const {
        const auto it = by_folded_name_.find(folded(file.output_name));
        if (it == by_folded_name_.end()) return false;
        return std::any_of(it->second.begin(), it->second.end(), [&](const BatchFile& w) {
            return w.output_name == file.output_name || same_file(w.output, file.output);
        });
    }
    void add(const BatchFile& file) { by_folded_name_[folded(file.output_name)].push_back(file); }

private:
    std::map<std::string, std::vector<BatchFile>> by_folded_name_;
};

bool output_is_input(const BatchFile& file) {
    if (file.output_name == file.input_name) return true;
    return folded(file.output_name) == folded(file.input_name) && same_file(file.input, file.output);
}

// Lists the matching files into DIR.TXT, one bare name per line (CR LF), as
// "DIR /B wildcard > DIR.TXT" did, without a command interpreter. The list
// file itself is never listed: it is being rewritten and is no grid.
void write_list_file(const fs::path& working_dir, std::string_view wildcard) {
    FileListing listing = list_matching_files(working_dir, wildcard);
    if (same_file(listing.directory, working_dir)) {
        std::erase_if(listing.names,
                      [](const std::string& name) { return folded(name) == list_file_name; });
    }
    std::ofstream out(working_dir / list_file_name, std::ios::binary | std::ios::trunc);
    for (const auto& name : listing.names) out << name << "\r\n";
    out.close();
    if (!out) throw ToolStop(std::string("CANNOT WRITE ") + list_file_name);
}

}  // namespace

UnfinishedOutput::~UnfinishedOutput() {
    if (kept_) return;
    std::error_code ec;
    fs::remove(path_, ec);
}

std::string output_name_for(std::string_view name, std::string_view extension) {
    const auto dot = name.find('.');
    return std::string(name.substr(0, dot == std::string_view::npos ? 0 : dot)) + std::string(extension);
}

void run_batch(const BatchTool& tool, std::istream& console_in, std::ostream& console,
               const fs::path& working_dir, bool echo_line_end, const ConvertOne& convert) {
    console << tool.prompt << std::flush;
    std::string wildcard;
    if (!std::getline(console_in, wildcard)) wildcard.clear();
    wildcard = as_text_line(std::move(wildcard));
    if (echo_line_end) console << '\n';

    write_list_file(working_dir, wildcard);

    const fs::path list_path = working_dir / list_file_name;
    std::ifstream list(list_path, std::ios::binary);
    if (!list) throw ToolStop(std::string("CANNOT OPEN ") + list_file_name);

    WrittenOutputs written;
    std::string line;
    while (std::getline(list, line)) {
        BatchFile file;
        file.input_name = as_text_line(std::move(line));
        file.output_name = output_name_for(file.input_name, tool.output_extension);
        file.input = working_dir / file.input_name;
        file.output = working_dir / file.output_name;
        console << " BUSY WITH " << file.input_name << '\n';

        if (output_is_input(file)) {
            console << " SKIPPED " << file.input_name << ": ITS OUTPUT NAME " << file.output_name
                    << " IS ITS OWN NAME\n";
            continue;
        }
        if (written.contains(file)) {
            console << " SKIPPED " << file.input_name << ": " << file.output_name
                    << " WAS ALREADY WRITTEN IN THIS BATCH\n";
            continue;
        }
        written.add(file);
        convert(file, console);
    }
    list.close();
    std::error_code ec;
    fs::remove(list_path, ec);
}

}  // namespace tools
