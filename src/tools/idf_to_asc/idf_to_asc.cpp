#include "idf_to_asc/idf_to_asc.hpp"

#include <charconv>
#include <fstream>
#include <ostream>
#include <string>

#include "idf_layout/free_format.hpp"
#include "idf_layout/record_file.hpp"
#include "idf_layout/tool_idf.hpp"
#include "idf_layout/tool_stop.hpp"

namespace tools {

namespace {

constexpr const char* line_end = "\r\n";

void header_line(std::string& text, const char* keyword, const std::string& field) {
    text += keyword;
    text += field;
    text += line_end;
}

// Ten wide with two decimals where that text reads back to the value the
// file holds; else the shortest text that does (0.001 must not become
// "0.00", nor 10000000 or -1e30 asterisks).
std::string header_real(float value) {
    std::string text = fixed_real(value, 10, 2);
    const auto first = text.find_first_not_of(' ');
    float back = 0;
    if (first != std::string::npos &&
        std::from_chars(text.data() + first, text.data() + text.size(), back).ptr == text.data() + text.size() &&
        back == value) {
        return text;
    }
    char shortest[32];
    const auto end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
    text.assign(shortest, end);
    if (text.size() < 10) text.insert(0, 10 - text.size(), ' ');
    return text;
}

// The header records of a tool IDF file, checked.
struct IdfGridHeader {
    IdfDimensions dims;
    IdfExtent extent;
    float cellsize = 0;
    float nodata = 0;
};

// Reads and checks the header records: ToolStop "ONLY EQUI.DIST. IDF
// SUSTAINED" or "DX.NE.DY", or a stop naming `name` for a grid without cells
// or one whose records the file does not hold.
IdfGridHeader read_checked_idf_header(RecordFile& idf, const std::string& name) {
    const IdfGridHeader h{read_idf_dimensions(idf), read_idf_extent(idf), read_idf_cell_size_checked(idf),
                          read_idf_nodata(idf)};
    const IdfDimensions& dims = h.dims;
    // The header's counts decide the loop of the writer: a grid without
    // cells, or with more cells than the file holds, is refused here.
    if (dims.ncols < 1 || dims.nrows < 1) {
        throw ToolStop("NO CELLS IN " + name + ": NCOLS " + std::to_string(dims.ncols) + ", NROWS " +
                       std::to_string(dims.nrows));
    }
    const std::int64_t last_record = idf_cell_record(dims.nrows, dims.ncols, dims.ncols, dims.nrows, 0);
    if (const std::int64_t present = idf.record_count(); present < last_record) {
        throw ToolStop("ERROR READING RECORD " + std::to_string(present + 1) + " OF " + name);
    }
    return h;
}

// The ESRI ASCII grid of a file with that header, lines ending in CR LF.
void write_ascii_grid_of_idf(RecordFile& idf, const IdfGridHeader& h, std::ostream& out) {
    const IdfDimensions& dims = h.dims;
    std::string text;
    header_line(text, "NCOLS         ", fixed_int(dims.ncols, 10));
    header_line(text, "NROWS         ", fixed_int(dims.nrows, 10));
    header_line(text, "XLLCORNER     ", header_real(h.extent.xmin));
    header_line(text, "YLLCORNER     ", header_real(h.extent.ymin));
    header_line(text, "CELLSIZE      ", header_real(h.cellsize));
    header_line(text, "NODATA_VALUE  ", header_real(h.nodata));
    out << text;
    text.clear();

    // One value per line, one blank and the free real form: 16 characters.
    constexpr std::size_t flush_at = 1 << 16;
    for (std::int64_t row = 1; row <= dims.nrows; ++row) {
        for (std::int64_t column = 1; column <= dims.ncols; ++column) {
            const float value = idf.read_real(idf_cell_record(row, column, dims.ncols, dims.nrows, 0));
            text += ' ';
            text += free_real(value);
            text += line_end;
            if (text.size() >= flush_at) {
                out << text;
                text.clear();
            }
        }
    }
    out << text;
}

}  // namespace

// Converts one file: opens the input, checks its header, then writes the
// output (see PendingOutput). Throws ToolStop on a stop or a read or write
// failure, which leaves no output and a grid of the output's name from
// before as it was.
void convert_idf_to_asc(const BatchFile& file, std::ostream& /*console*/) {
    RecordFile idf(file.input, RecordFile::Mode::read, file.input_name);
    // The input is checked before the output is begun, and the grid of the
    // output's name, the one an IDF left half-written would restore, is
    // replaced only by a whole new one.
    const IdfGridHeader header = read_checked_idf_header(idf, file.input_name);
    PendingOutput pending(file.output, file.output_name);
    std::ofstream out(pending.path(), std::ios::binary | std::ios::trunc);
    if (!out) throw ToolStop("CANNOT CREATE OUTPUT FILE " + file.output_name);
    write_ascii_grid_of_idf(idf, header, out);
    out.close();
    if (!out) throw ToolStop("ERROR WRITING " + file.output_name);
    pending.commit();
}

void run_velsurant(std::istream& console_in, std::ostream& console,
                   const std::filesystem::path& working_dir, bool echo_line_end) {
    const BatchTool velsurant{.prompt = " GIVE WILDCARD (*.IDF) ? ", .output_extension = ".ASC"};
    run_batch(velsurant, console_in, console, working_dir, echo_line_end, convert_idf_to_asc);
}

}  // namespace tools
