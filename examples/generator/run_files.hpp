// The file formats of a KELVARO run's inputs, as the readers of the program
// take them: grids, the hydrological model's key, timer and binary result
// files, its svat tables and the salt table. Text comes back as strings (one
// line or one small file); the binary results are streamed, since a national
// run holds gigabytes of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace kelvaro::example {

// An ESRI ASCII grid: rows of values from the top, nodata where a value
// equals `nodata`. Values are written with `decimals` decimals (0: integers).
struct GridShape {
    int rows = 0;
    int cols = 0;
    double x_lower_left = 0.0;
    double y_lower_left = 0.0;
    double cell_size = 1.0;
    double nodata = -9999.0;
};
std::string esri_ascii_grid(const GridShape& shape, std::span<const double> values, int decimals);

// One result variable of the hydrological model as its key file lists it.
struct KeyVariable {
    std::string name;
    std::string unit;
    std::string description;
};

// A key file in period mode: result file, timer file (without ".tim"), the
// variables in file order and the svat numbers in file order.
std::string key_file_text(const std::string& result_file, const std::string& timer_name,
                          std::span<const KeyVariable> variables, std::span<const int> ids);

// One line of a timer file: a step starting `day` days after 1 January of `year`.
std::string timer_line(double day, int year);

// The binary results: per step, per svat in key order, per variable in key
// order, one little-endian 4-byte real.
class BdaWriter {
public:
    explicit BdaWriter(const std::string& path);
    ~BdaWriter();
    BdaWriter(const BdaWriter&) = delete;
    BdaWriter& operator=(const BdaWriter&) = delete;
    void append(std::span<const float> values);
    void close();  // throws when the file could not be written in full

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::vector<unsigned char> buffer_;
    bool failed_ = false;
};
// The bytes of values as the writer puts them in the file.
std::string bda_bytes(std::span<const float> values);

// "mod2svat": the cell of the zone grid (numbered row by row from 1), the
// svat and its model layer.
std::string mod2svat_line(int cell, int svat, int layer);

// "area_svat": the attributes of a svat.
struct SvatAttributes {
    int svat = 0;
    double area = 0.0;       // m2
    double elevation = 0.0;  // soil surface, m+MSL
    int soil_unit = 0;
    int land_use = 0;
    double root_zone = 0.0;  // thickness, m
};
std::string area_svat_line(const SvatAttributes& a);

// "scap_svat": sprinkling capacities of a svat from groundwater and from
// surface water (mm/d); a svat with neither is not sprinkled.
std::string scap_svat_line(int svat, double groundwater_capacity, double surface_water_capacity);

// The salt table: one header line, then blocks of one line per svat, the
// block's time in days after the first model step.
std::string salt_header();
std::string salt_line(double day, int svat, double concentration);
void append_salt_line(std::string& out, double day, int svat, double concentration);

// Writes text to a file, creating its directory; throws on failure.
void write_text_file(const std::string& path, const std::string& text);

}  // namespace kelvaro::example
