#include "asc_to_idf/asc_to_idf.hpp"

#include <fstream>
#include <new>
#include <ostream>
#include <vector>

#include "asc_to_idf/list_directed.hpp"
#include "idf_layout/record_file.hpp"
#include "idf_layout/tool_idf.hpp"
#include "idf_layout/tool_stop.hpp"

namespace tools {

namespace {

// The keyword before each header value: a text of up to 20 characters that
// is not looked at.
constexpr std::size_t keyword_length = 20;

struct AscHeader {
    std::int32_t ncols = 0;
    std::int32_t nrows = 0;
    float xllcorner = 0, yllcorner = 0, cellsize = 0, nodata = 0;
};

AscHeader read_header(ListReader& reader) {
    AscHeader h;
    reader.start_read();
    reader.read_text(keyword_length);
    h.ncols = reader.read_int();
    reader.start_read();
    reader.read_text(keyword_length);
    h.nrows = reader.read_int();
    reader.start_read();
    reader.read_text(keyword_length);
    h.xllcorner = reader.read_real();
    reader.start_read();
    reader.read_text(keyword_length);
    h.yllcorner = reader.read_real();
    reader.start_read();
    reader.read_text(keyword_length);
    h.cellsize = reader.read_real();
    reader.start_read();
    reader.read_text(keyword_length);
    h.nodata = reader.read_real();
    return h;
}

void convert(const BatchFile& file, std::ifstream& in, std::ostream& console) {
    ListReader reader(in);
    AscHeader h;
    try {
        h = read_header(reader);
    } catch (const ListReadError& e) {
        throw ToolStop("ERROR READING HEADER OF " + file.input_name + " AT LINE " +
                       std::to_string(reader.line_number()) + ": " + e.what());
    }

    const std::size_t ncols = h.ncols > 0 ? static_cast<std::size_t>(h.ncols) : 0;
    const std::size_t nrows = h.nrows > 0 ? static_cast<std::size_t>(h.nrows) : 0;
    const float ymax = h.yllcorner + static_cast<float>(h.nrows) * h.cellsize;
    std::vector<float> column_widths(ncols, h.cellsize);
    std::vector<float> row_heights(nrows, h.cellsize);
    std::vector<float> row(ncols);

    RecordFile out(file.output, RecordFile::Mode::create, file.output_name);
    write_idf_dimensions(out, h.ncols, h.nrows);
    write_idf_cell_sizes(out, h.ncols, h.nrows, column_widths, row_heights);
    const std::int32_t flag = read_idf_equidistance_flag(out);

    float smallest = 1.0e10f;
    float largest = -1.0e10f;
    for (std::size_t r = 1; r <= nrows; ++r) {
        try {
            reader.start_read();
            reader.read_reals(row);
        } catch (const ListReadError& e) {
            throw ToolStop("ERROR READING ROW " + std::to_string(r) + " OF " + file.input_name +
                           " AT LINE " + std::to_string(reader.line_number()) + ": " + e.what());
        }
        for (std::size_t c = 1; c <= ncols; ++c) {
            const float value = row[c - 1];
            write_idf_cell_value(out, static_cast<std::int64_t>(r), static_cast<std::int64_t>(c),
                                 h.ncols, h.nrows, value, false, flag);
            if (value != h.nodata) {
                if (value < smallest) smallest = value;
                if (value > largest) largest = value;
            }
        }
    }

    float width_sum = 0;
    for (const float w : column_widths) width_sum += w;
    float height_sum = 0;
    for (const float w : row_heights) height_sum += w;
    IdfExtent extent;
    extent.xmin = h.xllcorner;
    extent.xmax = extent.xmin + width_sum;
    extent.ymax = ymax;
    extent.ymin = ymax - height_sum;

    write_idf_extent(out, console, extent);
    write_idf_value_range(out, smallest, largest);
    write_idf_nodata(out, h.nodata);
    out.close();
}

}  // namespace

void convert_asc_to_idf(const BatchFile& file, std::ostream& console) {
    std::ifstream in(file.input, std::ios::binary);
    if (!in) throw ToolStop("CANNOT OPEN INPUT FILE " + file.input_name);
    try {
        convert(file, in, console);
    } catch (const std::bad_alloc&) {
        throw ToolStop("NOT ENOUGH MEMORY FOR " + file.input_name);
    }
}

void run_torvidane(std::istream& console_in, std::ostream& console,
                   const std::filesystem::path& working_dir, bool echo_line_end) {
    run_batch(torvidane_tool, console_in, console, working_dir, echo_line_end, convert_asc_to_idf);
}

}  // namespace tools
