// Every map of a run is a layer: one value per active cell of a grid
// definition, with the texts that say where it comes from and goes to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

class Frame;
class GridState;
class WorkerTeam;
struct WorkSharing;

// Geometry of a raster. Rows come before columns, although both grid file
// formats store the column count first. Row 1 is the top row.
struct GridHeader {
    int nrows = 0;
    int ncols = 0;
    double xllcorner = 0.0;
    double yllcorner = 0.0;
    double cellsize = 0.0;
    double nodata = 0.0;
};

// Texts are held without trailing blanks and cut at 255 characters.
struct Layer {
    std::string FileName;
    std::string Description;
    std::string ReadUnit;
    std::string WriteUnit;
    std::vector<double> Values;  // active cell k (1-based) is Values[k - 1]
    bool WriteOutput = false;
    bool Created = false;
};

// A layer set: slots numbered from 1 over one list of active cells.
struct GridDefinition {
    std::vector<Layer> layers;  // slot s is layers[s - 1]
    int ncell = 0;
    std::vector<int> irow;  // active cell k lies at row irow[k - 1] ...
    std::vector<int> icol;  // ... and column icol[k - 1]
    GridHeader header;
};

inline constexpr std::size_t kLayerTextLength = 255;

inline std::size_t active_cells(const GridDefinition& grid) {
    return grid.ncell > 0 ? static_cast<std::size_t>(grid.ncell) : 0;
}
// The active cells whose row and column the cell lists hold: lists that fall
// short of the count give no cell past their end.
inline std::size_t listed_cells(const GridDefinition& grid) {
    return std::min({active_cells(grid), grid.irow.size(), grid.icol.size()});
}
// The cells of a raster; none where a count is not positive.
inline std::int64_t raster_cells(const GridHeader& h) {
    return h.ncols > 0 && h.nrows > 0 ? std::int64_t{h.ncols} * h.nrows : 0;
}
// The rows and the columns of a raster; none where the count is not positive.
inline std::size_t row_count(const GridHeader& h) { return static_cast<std::size_t>(std::max(h.nrows, 0)); }
inline std::size_t column_count(const GridHeader& h) { return static_cast<std::size_t>(std::max(h.ncols, 0)); }

// The system's nodata: what a grid definition carries when the file it
// takes its header from has none (an ASCII grid without its nodata line, an
// IDF that says NaN), so that no grid written over it says NaN.
inline constexpr double kSystemNodata = -9999.0;
inline double definition_nodata(double file_nodata) {
    return file_nodata == file_nodata ? file_nodata : kSystemNodata;
}

// The values of a grid's cells as a writer takes them: cell k (0-based)
// takes own[k], or, where `group_of_cell` is given and names a group
// (1-based), that group's value.
struct CellValues {
    std::span<const double> own;
    std::span<const int> group_of_cell;
    std::span<const double> group_values;

    // The cells the values cover.
    std::size_t count() const { return std::min(own.size(), group_of_cell.empty() ? own.size() : group_of_cell.size()); }
    // use(value_at), value_at(k) giving cell k's value, as plain as the values allow.
    template <class Use>
    auto with_value_at(const Use& use) const {
        if (group_of_cell.empty()) return use([v = own.data()](std::size_t k) { return v[k]; });
        return use([v = own.data(), group = group_of_cell.data(), values = group_values.data(),
                    groups = group_values.size()](std::size_t k) {
            const auto a = static_cast<std::size_t>(group[k]);
            return a >= 1 && a <= groups ? values[a - 1] : v[k];
        });
    }
};

Layer& layer_in_slot(GridDefinition& grid, int slot);
const Layer& layer_in_slot(const GridDefinition& grid, int slot);

// (Re)creates the layer over the active cells of `grid`, every value 0.0.
// Without a write unit the layer is written in its read unit.
void create_layer(Layer& layer, std::string_view Description, std::string_view ReadUnit,
                  std::optional<std::string_view> WriteUnit, std::string_view FileName, bool WriteOutput,
                  const GridDefinition& grid);

// The layer anew with these texts, Created, its values' storage kept but
// not sized: a layer read again and again touches no fresh memory.
void renew_layer(Layer& layer, std::string_view Description, std::string_view ReadUnit,
                 std::optional<std::string_view> WriteUnit, std::string_view FileName, bool WriteOutput);

// Layers created one after another whose values are made afterwards all
// together on the run's team, a layer to a part: the first write of a large
// layer's fresh storage is what costs (under a virtual machine more than the
// values' later use), and its pages are best written by one thread.
class PendingLayers {
public:
    // Slot `slot` of `set` created as create_layer creates it, but its values
    // (n copies of `value`, n the active cells of `grid`) wait for
    // make_values; until then the layer holds none. Creating a waiting slot
    // again replaces what it waits for.
    void create(GridDefinition& set, int slot, std::string_view Description, std::string_view ReadUnit,
                std::optional<std::string_view> WriteUnit, std::string_view FileName, bool WriteOutput,
                const GridDefinition& grid, double value = 0.0);
    // Makes the values of every waiting layer on the threads of `team` that
    // `sharing` gives their cells.
    void make_values(WorkerTeam& team, const WorkSharing& sharing);

private:
    struct Waiting {
        GridDefinition* set;
        int slot;
        std::size_t n;
        double value;
    };
    std::vector<Waiting> waiting_;
};
// The same over the run's default grid.
// No run calls this; it is kept, and KeptOperations tests it.
void create_layer(GridState& grids, Layer& layer, std::string_view Description, std::string_view ReadUnit,
                  std::optional<std::string_view> WriteUnit, std::string_view FileName, bool WriteOutput);

// Sets the texts of a layer that holds no values.
void set_layer_attributes(Layer& layer, std::string_view Description, std::string_view ReadUnit,
                          std::optional<std::string_view> WriteUnit, std::string_view FileName,
                          bool WriteOutput);
void free_layer(Layer& layer);
void zero_layer_values(Layer& layer);

// ncols, nrows and the corner and cell size exactly equal; nodata is not compared.
bool grid_headers_equal(const GridHeader& a, const GridHeader& b);

// k is the 1-based active-cell number.
double active_cell_centre_x(int k, const GridHeader& header, const GridDefinition& cells);
double active_cell_centre_y(int k, const GridHeader& header, const GridDefinition& cells);
// The row or column that holds a coordinate, truncated toward zero.
double column_of_x(double x, const GridHeader& header);
double row_of_y(double y, const GridHeader& header);
inline bool cell_inside_grid(int row, int column, const GridHeader& header) {
    return row >= 1 && row <= header.nrows && column >= 1 && column <= header.ncols;
}
// "row R and column C" as messages name a cell.
std::string row_and_column_text(int row, int column);

// A text as layers hold it: without trailing blanks, at most 255 characters.
std::string layer_text(std::string_view text);

}  // namespace kelvaro
