/*
 * Builds the text and bytes of a generated run's input files (ESRI ASCII grids, key files, timer
 * lines, little-endian float records, fixed-column svat lines and salt table lines) and writes
 * them out. Numbers go through shared helpers that print whole values as integers and other values
 * either in their shortest form or with a fixed number of decimals. BdaWriter keeps one file open
 * from construction to close() and records a failed write until close reports it, while
 * write_text_file writes a whole text at once. Both create the parent folders they need.
 */
#include "run_files.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace kelvaro::example {

namespace {

// The shortest text that reads back as the same number.
void append_number(std::string& out, double v) {
    // 32 characters hold the shortest form of any double and any long long. The 1e15 bound keeps
    // the cast within long long's range: infinity fails it and is printed as "inf", and NaN fails
    // the equality test.
    char buf[32];
    // Whole numbers as integers: the shortest form of 100000 is "1e+05",
    // which no reader of a svat number or a day takes.
    const auto r = v == std::floor(v) && std::fabs(v) < 1e15
                       ? std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v))
                       : std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Rounds to exactly `decimals` places: 2.5 with 4 decimals gives "2.5000".
void append_fixed(std::string& out, double v, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, r.ptr);
}

// A whole day as "12.0", a part of a day in full.
void append_day(std::string& out, double day) {
    // Traced: 12 gives "12" from append_number and then ".0", so "12.0"; 12.25 gives "12.25".
    if (day == std::floor(day) && std::fabs(day) < 1e15) {
        append_number(out, day);
        out += ".0";
    } else {
        append_number(out, day);
    }
}

// A formatted line of 160 characters or more throws length_error rather than being silently cut
// short; a negative n, an encoding error, throws too.
std::string printed(const char* format, auto... args) {
    char line[160];
    const int n = std::snprintf(line, sizeof line, format, args...);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof line) throw std::length_error("line too long");
    return std::string(line, static_cast<std::size_t>(n));
}

}  // namespace

// The values must number exactly rows x cols, taken row by row, or invalid_argument is thrown. The
// header numbers use the shortest form, so a cell size of 25 is written "25".
std::string esri_ascii_grid(const GridShape& shape, std::span<const double> values, int decimals) {
    if (values.size() != static_cast<std::size_t>(shape.rows) * static_cast<std::size_t>(shape.cols)) {
        throw std::invalid_argument("grid values do not fill the grid");
    }
    std::string out = "ncols " + std::to_string(shape.cols) + "\nnrows " + std::to_string(shape.rows) +
                      "\nxllcorner ";
    append_number(out, shape.x_lower_left);
    out += "\nyllcorner ";
    append_number(out, shape.y_lower_left);
    out += "\ncellsize ";
    append_number(out, shape.cell_size);
    out += "\nNODATA_value ";
    append_number(out, shape.nodata);
    out += '\n';
    // The reserve is an estimate of decimals + 4 characters per value; longer values only make the
    // string grow.
    out.reserve(out.size() + values.size() * static_cast<std::size_t>(decimals + 4));
    std::size_t k = 0;
    for (int r = 0; r < shape.rows; ++r) {
        for (int c = 0; c < shape.cols; ++c, ++k) {
            if (c > 0) out += ' ';
            const double v = values[k];
            // The comparison with nodata is exact. Nodata cells, and every cell when decimals is 0
            // or less, are written as rounded integers: -9999 gives "-9999", and 3.7 with 0
            // decimals gives "4".
            if (v == shape.nodata || decimals <= 0) {
                append_number(out, std::round(v));
            } else {
                append_fixed(out, v, decimals);
            }
        }
        out += '\n';
    }
    return out;
}

std::string key_file_text(const std::string& result_file, const std::string& timer_name,
                          std::span<const KeyVariable> variables, std::span<const int> ids) {
    std::string t = "* key file of a generated run\n";
    t += "FILE        = " + result_file + "\n";
    t += "TIMER       = " + timer_name + "\n";
    t += "------\n------\n";
    t += "MODE        =         1\n";
    t += "------\n";
    t += printed("NUMVAR      = %9zu\n", variables.size());
    t += "------\n------\n";
    // Each name is padded or cut to 20 columns and each unit to 6, then the description follows; a
    // line that would exceed the 160 characters of printed throws.
    for (const KeyVariable& v : variables) t += printed("%-20.20s%-6.6s%s\n", v.name.c_str(), v.unit.c_str(), v.description.c_str());
    t += "------\n";
    t += printed("NUMID       = %9zu\n", ids.size());
    t += "------\n------\n";
    for (int id : ids) {
        t += std::to_string(id);
        t += '\n';
    }
    return t;
}

// Example: day 1 of 2005 gives "1.0 2005\n".
std::string timer_line(double day, int year) {
    std::string t;
    append_day(t, day);
    t += ' ';
    t += std::to_string(year);
    t += '\n';
    return t;
}

// Writes each float's bit pattern as 4 bytes, lowest byte first, whatever the host's byte order,
// so the result holds 4 bytes per value.
std::string bda_bytes(std::span<const float> values) {
    std::string bytes;
    bytes.reserve(values.size() * 4);
    for (float v : values) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xff));
    }
    return bytes;
}

// Creates the parent folders, then opens the file for writing, emptying any existing one; if it
// cannot be opened the constructor throws.
BdaWriter::BdaWriter(const std::string& path) : path_(path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw std::runtime_error("cannot create " + path);
}

// Closes the file without reporting errors; only close() reports a failed write.
BdaWriter::~BdaWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

// buffer_ is reused from call to call. A short fwrite sets failed_ but does not throw; the error
// surfaces only in close().
void BdaWriter::append(std::span<const float> values) {
    buffer_.resize(values.size() * 4);
    unsigned char* p = buffer_.data();
    for (float v : values) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        for (int b = 0; b < 4; ++b) *p++ = static_cast<unsigned char>((bits >> (8 * b)) & 0xff);
    }
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
}

// A second call does nothing. file_ is cleared before the throw, so the destructor does not close
// the file again.
void BdaWriter::close() {
    if (file_ == nullptr) return;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failed_ || !closed) throw std::runtime_error("cannot write " + path_);
}

// Cell in 10 columns, two blanks, svat in 10 and layer in 5: (1, 2, 1) gives "         1
// 2    1".
std::string mod2svat_line(int cell, int svat, int layer) { return printed("%10d  %10d%5d\n", cell, svat, layer); }

std::string area_svat_line(const SvatAttributes& a) {
    // Columns: svat 1-10, area 11-20 with one decimal, elevation 21-28 with three, soil unit
    // 37-42, land use 59-64 and root zone 65-72.
    return printed("%10d%10.1f%8.3f        %6d                %6d%8.3f\n", a.svat, a.area, a.elevation, a.soil_unit,
                   a.land_use, a.root_zone);
}

std::string scap_svat_line(int svat, double groundwater_capacity, double surface_water_capacity) {
    // Groundwater in 11-18, surface water in 19-26. The first field that is
    // not blank decides the source, so a surface-water svat leaves the
    // groundwater field blank.
    if (groundwater_capacity <= 0.0 && surface_water_capacity > 0.0) {
        return printed("%10d        %8.2f\n", svat, surface_water_capacity);
    }
    // In every other case both fields are printed, even when they are zero or negative, so the
    // groundwater field is never blank and comes first.
    return printed("%10d%8.2f%8.2f\n", svat, groundwater_capacity, surface_water_capacity);
}

// Names the four columns that append_salt_line writes, in the same order.
std::string salt_header() { return "time,svat,unused,concentration\n"; }

std::string salt_line(double day, int svat, double concentration) {
    std::string t;
    append_salt_line(t, day, svat, concentration);
    return t;
}

// Example: day 1, svat 5, concentration 0.00123 gives "1.0,5,0.0,0.0012"; the third column is
// always "0.0".
void append_salt_line(std::string& out, double day, int svat, double concentration) {
    append_day(out, day);
    out += ',';
    append_number(out, svat);
    out += ",0.0,";
    append_fixed(out, concentration, 4);
    out += '\n';
}

void write_text_file(const std::string& path, const std::string& text) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    // The file is closed even after a short write; either failure then throws "cannot write".
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

}  // namespace kelvaro::example
