// The DOKA damage tables: per DOKA crop, DOKA soil and kind (1 wet, 2
// drought) a grid of yield losses in percent, addressed through two index
// grids per kind from a position on the GLG x GHG plane. The tables of a run
// live in one layer set whose cells are every cell of the table raster; a
// table file is read the first time a cell needs it, and only then.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crop_damage/crop_tables.hpp"
#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;

inline constexpr int kDokaSoilCount = 72;
inline constexpr int kDokaWet = 1;
inline constexpr int kDokaDrought = 2;

// A DOKA crop (1-14) and soil (1-72) that name table files; anything else,
// the -9999 of the translations among it, is no crop or no soil.
inline bool is_doka_crop(int crop) { return crop >= 1 && crop <= kDokaCropCount; }
inline bool is_doka_soil(int soil) { return soil >= 1 && soil <= kDokaSoilCount; }
// The whole number of an identifier slot's value, truncated toward zero;
// values beyond any identifier (and NaN) give 0.
int doka_identifier(double value);

struct DokaTables {
    std::string directory;  // "dir DOKA" without its one trailing separator
    // Layers 1-4 the row and column index grids of kind 1 and 2, then per
    // table pair its wet and its drought table.
    GridDefinition set;
    bool opened = false;
    int highest_crop = 0;
    int highest_soil = 0;
    int layer_count = 0;
    // Layer number per (crop, soil, kind), 0 for none; see layer_of.
    std::vector<int> layer_index;

    int layer_of(int crop, int soil, int kind) const;
};

// The result of one look-up. `out_of_range`: the cell's warning (the
// position was clamped, the table holds nodata there, or the table gives no
// value). `no_value`: the last case alone (the index grids point outside the
// table, or at its nodata), whose fraction is 0.0.
struct DokaLookup {
    double fraction = 0.0;
    bool out_of_range = false;
    bool no_value = false;
};

// The item value without its trailing blanks and one trailing "\" or "/".
std::string doka_directory(std::string_view item_value);
// directory + "/dka" + crop + "-" + soil + "-" + kind + ".asc"; the numbers
// in as many characters as they need.
std::string doka_table_file_name(std::string_view directory, int crop, int soil, int kind);
// A depth map's value in whole centimetres: times 100 when the map is in
// metres, then rounded half away from zero (12.5 gives 13, -0.5 gives -1).
// Beyond +-1e9 cm (and NaN) the depth is held at +-1e9: far outside any table.
long long depth_in_centimetres(double value, bool metres);

// Numbers the table pairs in the order of their first cell. `crops` and
// `soils` hold the cells' DOKA crop and soil identifiers; a cell whose crop
// or soil is none of the tables' takes no pair.
void number_doka_table_pairs(DokaTables& tables, std::string_view directory, std::span<const double> crops,
                             std::span<const double> soils);
// Opens the set on the geometry of the wet table of (crop, soil) and reads the
// four index grids. A header that promises more cells than its file can hold
// stops the run before anything is allocated.
void open_doka_set(Frame& frame, GridState& grids, DokaTables& tables, int crop, int soil);
// Reads the wet and drought tables of (crop, soil) unless they are in already.
void load_doka_tables(Frame& frame, GridState& grids, DokaTables& tables, int crop, int soil);
// The damage fraction of table layer `layer` at GLG and GHG (whole
// centimetres below surface) for `kind` (1 or 2). Never reads outside a grid.
DokaLookup twr_table_lookup(const DokaTables& tables, int layer, long long glg, long long ghg, int kind);
// Frees every layer and forgets the pairs and the directory.
void release_doka_set(DokaTables& tables);

}  // namespace kelvaro
