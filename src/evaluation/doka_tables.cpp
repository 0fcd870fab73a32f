/*
 * Handles the DOKA TWR tables: ESRI ASCII grids in one directory, four index grids plus a wet and
 * a drought table for each crop and soil pair. number_doka_table_pairs gives each distinct valid
 * pair two layer numbers from 5 upward. open_doka_set then sizes one grid set from a pair's
 * wet-table header and reads the index grids into layers 1-4. load_doka_tables reads a pair's
 * tables when first needed, and twr_table_lookup turns two depths into a damage fraction. The
 * calls go in that order on one DokaTables, and release_doka_set resets it.
 */
#include "evaluation/doka_tables.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/text_input.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/read_layer.hpp"

namespace kelvaro {

namespace {

// Bound on the converted depth; NaN is sent to the low bound.
constexpr double kDepthLimit = 1e9;

struct IndexFile {
    const char* name;
    const char* description;
};

// Layers 1-4 in this order; twr_table_lookup takes 1 and 2 for wet, 3 and 4 for drought.
constexpr IndexFile kIndexFiles[4] = {
    {"/dka-row-1.asc", "Index for rownumber TWR table (wet)"},
    {"/dka-col-1.asc", "Index for columnnumber TWR table (wet)"},
    {"/dka-row-2.asc", "Index for rownumber TWR table (drought)"},
    {"/dka-col-2.asc", "Index for columnnumber TWR table (drought)"},
};

std::size_t index_position(const DokaTables& t, int crop, int soil, int kind) {
    // Each crop spans highest_soil soils of two kinds. Example: highest_soil 3, crop 2, soil 1,
    // kind 2 gives ((1*3+0)*2+1) = 7.
    return static_cast<std::size_t>(((crop - 1) * t.highest_soil + (soil - 1)) * 2 + (kind - 1));
}

// An index grid's value as a row (or column) of the table, 0 when it is
// nodata or names none.
long long table_index(double value, double nodata, int extent) {
    // Example: with extent 5, the value 5.7 gives 5, while 6.0 and 0.5 give 0. NaN fails the range
    // test and gives 0.
    if (value == nodata || !(value >= 1.0 && value < extent + 1.0)) return 0;
    return static_cast<long long>(value);
}

// Every value needs one character and, but for the last, a separator.
bool header_fits_file(const GridHeader& h, const std::string& name) {
    // An empty grid is not size-checked.
    if (h.nrows <= 0 || h.ncols <= 0) return true;
    std::error_code ec;
    const auto size = std::filesystem::file_size(system_path(name), ec);
    if (ec) return false;
    const long long cells = static_cast<long long>(h.nrows) * h.ncols;
    // n values need at least 2n-1 characters, so a 9-byte file allows at most 5 cells. The second
    // test keeps the count within int, the type of ncell.
    return cells <= static_cast<long long>(size / 2 + 1) && cells <= 0x7fffffffLL;
}

void read_doka_grid(Frame& frame, GridState& grids, DokaTables& t, int layer, const std::string& name,
                    const char* description) {
    ReadLayerArgs args;
    args.Description = description;
    args.ReadUnit.emplace(1, '-');  // assigning "-" trips a false -Wrestrict in g++ 12
    args.FileName = name;
    args.WriteOutput = false;
    args.NoDataError = false;
    args.grid = &t.set;
    read_ascii_layer(frame, grids, layer_in_slot(t.set, layer), args);
}

}  // namespace

int doka_identifier(double value) {
    // Values outside the range, and NaN, give 0; the rest truncate toward zero, so 3.9 gives 3.
    if (!(value > -1e9 && value < 1e9)) return 0;
    return static_cast<int>(value);
}

int DokaTables::layer_of(int crop, int soil, int kind) const {
    // 0 for bounds outside the numbering and for a pair that was never numbered.
    if (crop < 1 || crop > highest_crop || soil < 1 || soil > highest_soil || (kind != 1 && kind != 2)) return 0;
    return layer_index[index_position(*this, crop, soil, kind)];
}

std::string doka_directory(std::string_view item_value) {
    std::string_view d = trim_right(item_value);
    // Removes at most one trailing separator.
    if (!d.empty() && (d.back() == '\\' || d.back() == '/')) d.remove_suffix(1);
    return std::string(d);
}

std::string doka_table_file_name(std::string_view directory, int crop, int soil, int kind) {
    // Example: directory "d", crop 3, soil 2, kind 2 give "d/dka3-2-2.asc". Any kind but 2 gives
    // suffix 1.
    return std::string(trim_right(directory)) + "/dka" + std::to_string(crop) + '-' + std::to_string(soil) + '-' +
           (kind == 2 ? '2' : '1') + ".asc";
}

long long depth_in_centimetres(double value, bool metres) {
    const double x =
        std::isnan(value) ? -kDepthLimit : std::clamp(metres ? value * 100.0 : value, -kDepthLimit, kDepthLimit);
    // Rounds half away from zero. Example: 1.235 m becomes 123.5 cm, which rounds to 124.
    return static_cast<long long>(x >= 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5));
}

void number_doka_table_pairs(DokaTables& t, std::string_view directory, std::span<const double> crops,
                             std::span<const double> soils) {
    release_doka_set(t);
    t.directory = doka_directory(directory);
    // Entries of the longer span beyond the shorter one are ignored.
    const std::size_t n = std::min(crops.size(), soils.size());
    for (std::size_t k = 0; k < n; ++k) {
        const int crop = doka_identifier(crops[k]);
        const int soil = doka_identifier(soils[k]);
        // The first pass only sizes layer_index from the highest valid crop and soil; the second
        // pass numbers the pairs.
        if (!is_doka_crop(crop) || !is_doka_soil(soil)) continue;
        t.highest_crop = std::max(t.highest_crop, crop);
        t.highest_soil = std::max(t.highest_soil, soil);
    }
    t.layer_index.assign(static_cast<std::size_t>(t.highest_crop) * static_cast<std::size_t>(t.highest_soil) * 2, 0);
    int c = 4;
    for (std::size_t k = 0; k < n; ++k) {
        const int crop = doka_identifier(crops[k]);
        const int soil = doka_identifier(soils[k]);
        if (!is_doka_crop(crop) || !is_doka_soil(soil)) continue;
        int& wet = t.layer_index[index_position(t, crop, soil, kDokaWet)];
        // A repeated pair keeps the numbers it got first.
        if (wet != 0) continue;
        // Example: the first pair gets wet 5 and drought 6, the next gets 7 and 8, and layer_count
        // is then 8. With no valid pair it stays 4.
        wet = c + 1;
        t.layer_index[index_position(t, crop, soil, kDokaDrought)] = c + 2;
        c += 2;
    }
    t.layer_count = c;
}

void open_doka_set(Frame& frame, GridState& grids, DokaTables& t, int crop, int soil) {
    const std::string first = doka_table_file_name(t.directory, crop, soil, kDokaWet);
    GridHeader h;
    // This pair's wet-table header sets the extent of every grid in the set.
    read_ascii_grid_header(frame, grids, std::nullopt, first, h);
    if (!header_fits_file(h, first)) stop_read_error(frame, first, kFormatErrorStatus);

    GridDefinition& set = t.set;
    set = GridDefinition{};
    set.header = h;
    set.header.nodata = definition_nodata(h.nodata);
    const int nrows = std::max(h.nrows, 0);
    const int ncols = std::max(h.ncols, 0);
    // Cells are listed row by row with 1-based row and column. twr_table_lookup's index
    // (row-1)*ncols+(column-1) relies on this order.
    set.ncell = nrows * ncols;
    set.irow.reserve(static_cast<std::size_t>(set.ncell));
    set.icol.reserve(static_cast<std::size_t>(set.ncell));
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
            set.irow.push_back(r);
            set.icol.push_back(c);
        }
    }
    // At least four layers, so the index grids fit even with no pair.
    set.layers.assign(static_cast<std::size_t>(std::max(t.layer_count, 4)), Layer{});
    t.opened = true;
    for (int layer = 1; layer <= 4; ++layer) {
        const IndexFile& f = kIndexFiles[layer - 1];
        read_doka_grid(frame, grids, t, layer, t.directory + f.name, f.description);
    }
}

void load_doka_tables(Frame& frame, GridState& grids, DokaTables& t, int crop, int soil) {
    for (int kind : {kDokaWet, kDokaDrought}) {
        const int layer = t.layer_of(crop, soil, kind);
        // Layer 0 of an unnumbered pair, and numbers beyond the set, are skipped without a
        // message. A table already read is not read again.
        if (layer < 5 || layer > static_cast<int>(t.set.layers.size())) continue;
        if (layer_in_slot(t.set, layer).Created) continue;
        read_doka_grid(frame, grids, t, layer, doka_table_file_name(t.directory, crop, soil, kind),
                       kind == kDokaWet ? "TWR table (wet)" : "TWR table (drought)");
    }
}

DokaLookup twr_table_lookup(const DokaTables& t, int layer, long long glg, long long ghg, int kind) {
    DokaLookup out;
    if (kind != kDokaWet && kind != kDokaDrought) return out;
    const GridDefinition& set = t.set;
    const long long nrows = set.header.nrows;
    const long long ncols = set.header.ncols;
    const std::size_t ncell = active_cells(set);
    auto values_of = [&](int l) -> const std::vector<double>* {
        if (l < 1 || l > static_cast<int>(set.layers.size())) return nullptr;
        const Layer& x = layer_in_slot(set, l);
        // A layer whose size differs from the set's cells counts as absent.
        return x.Created && x.Values.size() == ncell ? &x.Values : nullptr;
    };
    const std::vector<double>* table = values_of(layer);
    const std::vector<double>* rows = values_of(kind == kDokaWet ? 1 : 3);
    const std::vector<double>* cols = values_of(kind == kDokaWet ? 2 : 4);

    // Depths beyond the plane are clamped onto its edge: row 1 and column
    // ncols are never addressed. Not std::clamp: a plane of one row or
    // column has its low edge above its high one.
    const auto onto_plane = [&out](long long x, long long low, long long high) {
        if (x < low || x > high) out.out_of_range = true;
        return x < low ? low : x > high ? high : x;
    };
    // Example: with nrows 100, glg 30 gives row 71; ghg 20 gives column 21.
    const long long row = onto_plane(nrows - glg + 1, 2, nrows);
    const long long column = onto_plane(ghg + 1, 1, ncols - 1);
    auto outside = [&] {
        out.out_of_range = true;
        out.no_value = true;
        out.fraction = 0.0;
        return out;
    };
    // A table of one row or one column has no plane to clamp onto.
    if (table == nullptr || rows == nullptr || cols == nullptr || row < 1 || row > nrows || column < 1 ||
        column > ncols) {
        return outside();
    }
    // The plane cell at (row, column); its index grids name the table cell that holds the
    // percentage.
    const std::size_t n = static_cast<std::size_t>((row - 1) * ncols + (column - 1));
    const double nodata = set.header.nodata;
    // Nodata here only flags out_of_range; the lookup goes on through the index grids.
    if ((*table)[n] == nodata) out.out_of_range = true;
    const long long r = table_index((*rows)[n], nodata, static_cast<int>(nrows));
    const long long s = table_index((*cols)[n], nodata, static_cast<int>(ncols));
    if (r == 0 || s == 0) return outside();
    const double percent = (*table)[static_cast<std::size_t>((r - 1) * ncols + (s - 1))];
    if (percent == nodata) return outside();
    // Example: a percentage of 35 gives a fraction of 0.35.
    out.fraction = percent / 100.0;
    return out;
}

// Resets every field, including the grid set, the directory and opened.
void release_doka_set(DokaTables& t) { t = DokaTables{}; }

}  // namespace kelvaro
