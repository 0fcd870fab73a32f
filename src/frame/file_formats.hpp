// The formats of the files a run writes and reads, each a value chosen once
// from the text that names it; every other place asks the value. The text
// stays only where a message or the log shows it.
#pragma once

#include <string_view>

namespace kelvaro {

// The format of a grid file: "Format output" chooses the one every grid of
// the run is written in, and a map read is taken by its extension. Unknown:
// a name of neither, with which nothing is written.
enum class GridFormat { unknown, esri_ascii, idf };

// What an output name is made for, which decides its extension: a grid in
// either format, a CSV table, a netCDF file, an existing input map (".asc",
// ".nc" or ".idf", whichever exists first), or another file (no extension).
enum class FileKind { other, esri_ascii, idf, csv, netcdf, existing_map };

// "ascii" an ESRI ASCII grid, "idf" an IDF grid, as "Format output" names
// them (exactly, trailing blanks aside); any other text unknown.
constexpr GridFormat grid_format_named(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name == "ascii") return GridFormat::esri_ascii;
    if (name == "idf") return GridFormat::idf;
    return GridFormat::unknown;
}

constexpr FileKind file_kind_of(GridFormat format) {
    switch (format) {
        case GridFormat::esri_ascii: return FileKind::esri_ascii;
        case GridFormat::idf: return FileKind::idf;
        case GridFormat::unknown: break;
    }
    return FileKind::other;
}

// The extension a file of the kind gets, with its point; none for another
// file or an existing map, whose extension is found.
constexpr std::string_view extension_of(FileKind kind) {
    switch (kind) {
        case FileKind::esri_ascii: return ".asc";
        case FileKind::idf: return ".idf";
        case FileKind::csv: return ".csv";
        case FileKind::netcdf: return ".nc";
        case FileKind::other:
        case FileKind::existing_map: break;
    }
    return {};
}

constexpr std::string_view extension_of(GridFormat format) { return extension_of(file_kind_of(format)); }

}  // namespace kelvaro
