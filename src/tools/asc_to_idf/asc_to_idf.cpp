#include "asc_to_idf/asc_to_idf.hpp"

#include <fstream>
#include <new>
#include <ostream>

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
    // Each header value is read by a statement of its own, past its keyword.
    const auto past_keyword = [&reader]() -> ListReader& {
        reader.start_read();
        reader.read_text(keyword_length);
        return reader;
    };
    AscHeader h;
    h.ncols = past_keyword().read_int();
    h.nrows = past_keyword().read_int();
    h.xllcorner = past_keyword().read_real();
    h.yllcorner = past_keyword().read_real();
    h.cellsize = past_keyword().read_real();
    h.nodata = past_keyword().read_real();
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

    // Every cell has the one cell size, so the size tables are a single
    // width and height whatever the header says: nothing is sized by it.
    const float size[] = {h.cellsize};
    // An input that ends early or holds a word that is no number stops the
    // conversion half-way: its records must not stay behind as a grid.
    PendingOutput pending(file.output, file.output_name);
    RecordFile out(pending.path(), RecordFile::Mode::create, file.output_name);
    write_idf_dimensions(out, h.ncols, h.nrows);
    write_idf_cell_sizes(out, h.ncols, h.nrows, size, size);
    // The data records are numbered by the flag as the file holds it; reading
    // it back also puts the head records on disk, so a device that refuses
    // them stops the conversion here.
    const std::int32_t flag = read_idf_equidistance_flag(out);

    // The values go out as they are read, so the rows a header promises end
    // with the file; a grid without columns has no row to read.
    float smallest = 1.0e10f;
    float largest = -1.0e10f;
    for (std::int64_t r = 1; h.ncols > 0 && r <= h.nrows; ++r) {
        reader.start_read();
        for (std::int64_t c = 1; c <= h.ncols; ++c) {
            float value = 0;
            try {
                value = reader.read_real();
            } catch (const ListReadError& e) {
                throw ToolStop("ERROR READING ROW " + std::to_string(r) + " OF " + file.input_name +
                               " AT LINE " + std::to_string(reader.line_number()) + ": " + e.what());
            }
            write_idf_cell_value(out, r, c, h.ncols, h.nrows, value, false, flag);
            if (value != h.nodata) {
                if (value < smallest) smallest = value;
                if (value > largest) largest = value;
            }
        }
    }

    // The edges from the corner, the counts and the cell size, once and in
    // double precision: summing ten thousand rows of 0.1 in single precision
    // would move the lower edge by a whole cell.
    IdfExtent extent;
    extent.xmin = h.xllcorner;
    extent.xmax = static_cast<float>(double{h.xllcorner} + static_cast<double>(h.ncols) * double{h.cellsize});
    extent.ymin = h.yllcorner;
    extent.ymax = static_cast<float>(double{h.yllcorner} + static_cast<double>(h.nrows) * double{h.cellsize});

    write_idf_extent(out, console, extent);
    write_idf_value_range(out, smallest, largest);
    write_idf_nodata(out, h.nodata);
    out.close();
    pending.commit();
}

}  // namespace

// Converts one ESRI ASCII grid into a tool IDF file. Throws ToolStop when the
// input cannot be opened or read or the output cannot be written.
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
    const BatchTool torvidane{.prompt = " GIVE WILDCARD (*.ASC) ? ", .output_extension = ".IDF"};
    run_batch(torvidane, console_in, console, working_dir, echo_line_end, convert_asc_to_idf);
}

}  // namespace tools
