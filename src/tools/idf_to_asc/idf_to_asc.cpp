#include "idf_to_asc/idf_to_asc.hpp"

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

}  // namespace

void write_idf_as_ascii_grid(RecordFile& idf, std::ostream& out) {
    const IdfDimensions dims = read_idf_dimensions(idf);
    const IdfExtent extent = read_idf_extent(idf);
    const float cellsize = read_idf_cell_size_checked(idf);
    const float nodata = read_idf_nodata(idf);

    std::string text;
    header_line(text, "NCOLS         ", fixed_int(dims.ncols, 10));
    header_line(text, "NROWS         ", fixed_int(dims.nrows, 10));
    header_line(text, "XLLCORNER     ", fixed_real(extent.xmin, 10, 2));
    header_line(text, "YLLCORNER     ", fixed_real(extent.ymin, 10, 2));
    header_line(text, "CELLSIZE      ", fixed_real(cellsize, 10, 2));
    header_line(text, "NODATA_VALUE  ", fixed_real(nodata, 10, 2));
    out << text;
    text.clear();

    // One value per line, one blank and the free real form: 16 characters.
    constexpr std::size_t flush_at = 1 << 16;
    for (std::int64_t row = 1; row <= dims.nrows; ++row) {
        for (std::int64_t column = 1; column <= dims.ncols; ++column) {
            const float value = idf.read_real(12 + (row - 1) * dims.ncols + column);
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

void convert_idf_to_asc(const BatchFile& file, std::ostream& /*console*/) {
    RecordFile idf(file.input, RecordFile::Mode::read, file.input_name);
    std::ofstream out(file.output, std::ios::binary | std::ios::trunc);
    if (!out) throw ToolStop("CANNOT CREATE OUTPUT FILE " + file.output_name);
    write_idf_as_ascii_grid(idf, out);
    out.close();
    if (!out) throw ToolStop("ERROR WRITING " + file.output_name);
}

void run_velsurant(std::istream& console_in, std::ostream& console,
                   const std::filesystem::path& working_dir, bool echo_line_end) {
    run_batch(velsurant_tool, console_in, console, working_dir, echo_line_end, convert_idf_to_asc);
}

}  // namespace tools
