/*
 * Helpers over layers and the geometry of their grids: texts put in layer form, slot lookup, layer
 * creation that keeps a layer's value storage, values made later on a worker team, and conversions
 * between active cells, coordinates, rows and columns. A layer created through
 * PendingLayers::create holds no values until make_values has run.
 */
#include "grids/layer.hpp"

#include "grids/grid_state.hpp"

#include <cmath>

#include "frame/frame.hpp"
#include "frame/memory_pages.hpp"
#include "frame/text_format.hpp"
#include "frame/worker_team.hpp"

namespace kelvaro {

std::string layer_text(std::string_view text) {
    // The cut comes before the trim, so blanks left last by the cut go too: a 300-character text
    // whose 255th character is a blank keeps 254.
    text = text.substr(0, kLayerTextLength);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

std::string row_and_column_text(int row, int column) {
    return "row " + format_int(row, 7) + " and column " + format_int(column, 7);
}

// Slots are 1-based; at() throws std::out_of_range for slot 0, for a negative slot and for one
// past the last layer.
Layer& layer_in_slot(GridDefinition& grid, int slot) { return grid.layers.at(static_cast<std::size_t>(slot - 1)); }

const Layer& layer_in_slot(const GridDefinition& grid, int slot) {
    return grid.layers.at(static_cast<std::size_t>(slot - 1));
}

void set_layer_attributes(Layer& layer, std::string_view Description, std::string_view ReadUnit,
                          std::optional<std::string_view> WriteUnit, std::string_view FileName,
                          bool WriteOutput) {
    layer.Description = layer_text(Description);
    layer.ReadUnit = layer_text(ReadUnit);
    layer.WriteUnit = layer_text(WriteUnit ? *WriteUnit : ReadUnit);
    layer.FileName = layer_text(FileName);
    layer.WriteOutput = WriteOutput;
    layer.Created = false;
}

void renew_layer(Layer& layer, std::string_view Description, std::string_view ReadUnit,
                 std::optional<std::string_view> WriteUnit, std::string_view FileName, bool WriteOutput) {
    // The texts may come from the layer itself; take them before it is freed.
    Layer fresh;
    set_layer_attributes(fresh, Description, ReadUnit, WriteUnit, FileName, WriteOutput);
    // Moving the old values in keeps their capacity for the caller's later sizing.
    fresh.Values = std::move(layer.Values);
    fresh.Created = true;
    layer = std::move(fresh);
}

void create_layer(Layer& layer, std::string_view Description, std::string_view ReadUnit,
                  std::optional<std::string_view> WriteUnit, std::string_view FileName, bool WriteOutput,
                  const GridDefinition& grid) {
    renew_layer(layer, Description, ReadUnit, WriteUnit, FileName, WriteOutput);
    assign_on_large_pages(layer.Values, active_cells(grid), 0.0);
}

void PendingLayers::create(GridDefinition& set, int slot, std::string_view Description, std::string_view ReadUnit,
                           std::optional<std::string_view> WriteUnit, std::string_view FileName, bool WriteOutput,
                           const GridDefinition& grid, double value) {
    Layer& layer = layer_in_slot(set, slot);
    renew_layer(layer, Description, ReadUnit, WriteUnit, FileName, WriteOutput);
    layer.Values.clear();
    // A slot is known by its set's address and its number; one already waiting has its count and
    // value replaced, so make_values fills it once.
    for (Waiting& w : waiting_) {
        if (w.set == &set && w.slot == slot) {
            w.n = active_cells(grid);
            w.value = value;
            return;
        }
    }
    waiting_.push_back({&set, slot, active_cells(grid), value});
}

void PendingLayers::make_values(WorkerTeam& team, const WorkSharing& sharing) {
    std::size_t cells = 0;
    for (const Waiting& w : waiting_) cells += w.n;
    // Threads are judged on the cells of all waiting layers together, while each layer is one
    // part, written by one thread.
    const std::size_t threads = sharing.threads_or_one(cells, team);
    for_each_part(&team, threads, static_cast<int>(waiting_.size()), [&](int k) {
        const Waiting& w = waiting_[static_cast<std::size_t>(k)];
        assign_on_large_pages(layer_in_slot(*w.set, w.slot).Values, w.n, w.value);
    });
    // Cleared, so a second call makes nothing.
    waiting_.clear();
}

void create_layer(GridState& grids, Layer& layer, std::string_view Description, std::string_view ReadUnit,
                  std::optional<std::string_view> WriteUnit, std::string_view FileName, bool WriteOutput) {
    create_layer(layer, Description, ReadUnit, WriteUnit, FileName, WriteOutput, grids.default_grid);
}

void free_layer(Layer& layer) { layer = Layer{}; }

void zero_layer_values(Layer& layer) {
    for (double& v : layer.Values) v = 0.0;
}

bool grid_headers_equal(const GridHeader& a, const GridHeader& b) {
    return a.ncols == b.ncols && a.nrows == b.nrows && a.xllcorner == b.xllcorner &&
           a.yllcorner == b.yllcorner && a.cellsize == b.cellsize;
}

double active_cell_centre_x(int k, const GridHeader& header, const GridDefinition& cells) {
    // Column c has its centre at xllcorner + (c - 0.5) · cellsize: column 3 with cellsize 10 and
    // xllcorner 0 gives 25.
    return (cells.icol[static_cast<std::size_t>(k - 1)] - 1 + 0.5) * header.cellsize + header.xllcorner;
}

double active_cell_centre_y(int k, const GridHeader& header, const GridDefinition& cells) {
    // Row 1 is the top row: with 4 rows, cellsize 10 and yllcorner 0, row 1 has its centre at (4 -
    // 1 + 0.5) · 10 = 35.
    return (header.nrows - cells.irow[static_cast<std::size_t>(k - 1)] + 0.5) * header.cellsize +
           header.yllcorner;
}

double column_of_x(double x, const GridHeader& header) {
    // x = xllcorner + 25 with cellsize 10 gives trunc(2.5) + 1, column 3.
    return std::trunc((x - header.xllcorner) / header.cellsize) + 1.0;
}

double row_of_y(double y, const GridHeader& header) {
    // Counted from the top: y = yllcorner + 35 with 4 rows and cellsize 10 gives 4 - trunc(3.5),
    // row 1.
    return header.nrows - std::trunc((y - header.yllcorner) / header.cellsize);
}

}  // namespace kelvaro
