#include "grids/grid_state.hpp"
#include "grids/read_layer.hpp"

#include <cmath>

#include "frame/console.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/text_format.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/idf.hpp"

namespace kelvaro {

namespace layer_reading {

std::string resolve_file_name(Frame& frame, const ReadLayerArgs& args) {
    if (args.Item) return get_control_item(frame, *args.Item);
    if (args.FileName) return std::string(trim_right(*args.FileName));
    stop_with_lines(frame, "ERROR either FileName or Item should be available", "ERROR check subroutine readlayer");
}

void check_create_arguments(Frame& frame, const ReadLayerArgs& args) {
    if (args.Create && (!args.Description || !args.ReadUnit || !args.WriteOutput)) {
        stop_with_lines(frame, "ERROR if layer should be created the following should be available:",
                        "Description, ReadUnit, WriteOutput");
    }
}

GridDefinition& grid_of(GridState& grids, const ReadLayerArgs& args) {
    return args.grid != nullptr ? *args.grid : grids.default_grid;
}

void prepare_layer(Layer& layer, const ReadLayerArgs& args, const std::string& file_name,
                   const GridDefinition& grid) {
    if (args.Create) {
        const std::string read_unit = args.ReadUnit.value_or(std::string());
        create_layer(layer, args.Description.value_or(std::string()), read_unit,
                     args.WriteUnit ? std::optional<std::string_view>(*args.WriteUnit) : std::nullopt, file_name,
                     args.WriteOutput.value_or(false), grid);
    } else {
        // The layer must already cover this grid; sizing it keeps a caller's
        // slip from writing past its values.
        layer.Values.assign(grid.ncell > 0 ? static_cast<std::size_t>(grid.ncell) : 0, 0.0);
    }
}

void stop_cell_error(Frame& frame, int code, const std::string& file_name, int row, int column) {
    std::string text = code == 9902 ? "ERROR point outside grid area reading NoData when value expected (see file: "
                                    : "ERROR reading NoData when value expected (see file: ";
    text += file_name;
    text += " at row ";
    append_int(text, row, 7);
    text += " and column ";
    append_int(text, column, 7);
    text += ")";
    raise_error(frame, code, {}, std::nullopt, text);
}

bool file_cell_under_centre(const GridDefinition& grid, int k, const GridHeader& file, int& row, int& column) {
    const double x = active_cell_centre_x(k, grid.header, grid);
    const double y = active_cell_centre_y(k, grid.header, grid);
    const double r = row_of_y(y, file);
    const double c = column_of_x(x, file);
    if (!(r >= 1 && r <= file.nrows && c >= 1 && c <= file.ncols)) return false;
    row = static_cast<int>(r);
    column = static_cast<int>(c);
    return true;
}

}  // namespace layer_reading

void read_ascii_layer(Frame& frame, GridState& grids, Layer& layer, const ReadLayerArgs& args) {
    using namespace layer_reading;
    const std::string name = resolve_file_name(frame, args);
    grids.grid_file_name = name;
    check_create_arguments(frame, args);
    GridDefinition& grid = grid_of(grids, args);

    const int unit = open_file(frame, name, "OLD");
    grids.data_unit = unit;
    GridHeader file;
    read_ascii_grid_header(frame, grids, unit, name, file);
    const bool same = grid_headers_equal(file, grid.header);
    if (args.SameGrid && !same) raise_error(frame, 4001, name);

    prepare_layer(layer, args, name, grid);

    std::vector<double> cells;
    read_ascii_grid_values(frame, unit, name, file, cells);
    fill_layer(frame, layer, args, grid, file, same, name, [&](std::int64_t index) -> double {
        // Only a grid definition whose cells lie outside its own raster gets here.
        if (index < 0 || static_cast<std::size_t>(index) >= cells.size()) return file.nodata;
        return cells[static_cast<std::size_t>(index)];
    });
    close_unit(frame, unit);
    if (grids.data_unit == unit) grids.data_unit = 0;
}

void read_layer(Frame& frame, GridState& grids, Layer& layer, const ReadLayerArgs& args) {
    const std::string name = layer_reading::resolve_file_name(frame, args);
    frame.console.show_console_line(" Subprocess         : reading \"" + file_name_part(name) + "\"", 23);
    // The name is resolved once; the readers get it without the item.
    ReadLayerArgs resolved = args;
    resolved.Item.reset();
    resolved.FileName = name;
    const std::string_view n = name;
    if (n.ends_with(".asc")) {
        read_ascii_layer(frame, grids, layer, resolved);
    } else if (n.ends_with(".idf")) {
        read_idf_layer(frame, grids, layer, resolved);
    } else {
        raise_error(frame, 2005, name);
    }
    frame.console.show_console_line(" Subprocess         : done", 23);
}

}  // namespace kelvaro
