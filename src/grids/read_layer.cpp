/*
 * Reads a layer's values from an ESRI ASCII or IDF grid file: the name comes from a control item
 * or is given, the layer is sized over the grid's active cells, and each active cell takes the
 * file cell at its own row and column when the geometries are equal, or the one under its centre
 * otherwise. read_ascii_layer picks a parallel fill from rows parsed in parts, a LayerFiller fed
 * in file order, or fill_layer's random access, by how the rows were read, whether the headers
 * match and whether the file order follows the cells.
 */
#include "grids/read_layer.hpp"

#include <algorithm>
#include <cstdint>

#include "frame/console.hpp"
#include "frame/control_file.hpp"
#include "frame/cell_parts.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/memory_pages.hpp"
#include "frame/part_failures.hpp"
#include "frame/run_status.hpp"
#include "frame/text_input.hpp"
#include "frame/worker_team.hpp"
#include "grids/ascii_text.hpp"
#include "grids/data_file.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/grid_format.hpp"
#include "grids/idf.hpp"
#include "grids/idf_file.hpp"

namespace kelvaro {

namespace layer_reading {

std::string resolve_file_name(Frame& frame, const ReadLayerArgs& args) {
    // An item wins over a file name; only a given file name loses its trailing blanks.
    if (args.Item) return get_control_item(frame, *args.Item);
    if (args.FileName) return std::string(trim_right(*args.FileName));
    stop_with_lines(frame, "ERROR either FileName or Item should be available", "ERROR check subroutine readlayer");
}

GridDefinition& start_reading(Frame& frame, GridState& grids, const ReadLayerArgs& args, std::string& name) {
    name = resolve_file_name(frame, args);
    // A layer to be created needs a description, a read unit and the output flag; the write unit
    // may be left out.
    if (args.Create && (!args.Description || !args.ReadUnit || !args.WriteOutput)) {
        stop_with_lines(frame, "ERROR if layer should be created the following should be available:",
                        "Description, ReadUnit, WriteOutput");
    }
    // Without a grid of its own the read goes onto the run's default grid.
    return args.grid != nullptr ? *args.grid : grids.default_grid;
}

void prepare_layer(Layer& layer, const ReadLayerArgs& args, const std::string& file_name,
                   const GridDefinition& grid, bool zero_values, Frame* frame) {
    const std::size_t n = active_cells(grid);
    if (args.Create) {
        renew_layer(layer, args.Description.value_or(std::string()), args.ReadUnit.value_or(std::string()),
                    args.WriteUnit ? std::optional<std::string_view>(*args.WriteUnit) : std::nullopt, file_name,
                    args.WriteOutput.value_or(false));
    }
    // The layer must cover this grid; sizing it keeps a caller's slip from
    // writing past its values.
    if (zero_values || layer.Values.capacity() < n) {
        // Fresh storage on large pages: a few faults at its first touch
        // instead of one for every small page, taken on the team when there is one.
        if (frame != nullptr) {
            WorkerTeam& team = frame->team();
            // The team's share of threads is judged on the n cells by the cell sharing.
            assign_on_team_pages(team, frame->sharing.cells.threads_or_one(n, team), layer.Values, n, 0.0);
        } else {
            assign_on_large_pages(layer.Values, n, 0.0);
        }
    } else {
        // Storage already large enough is reused: values a renewed layer carried over stay until
        // the fill writes over them, and any new tail is zero.
        layer.Values.resize(n);
    }
}

void stop_cell_error(Frame& frame, int code, const std::string& file_name, int row, int column) {
    const std::string where = row_and_column_text(row, column);
    // A non-finite value gets catalogue message 2001 plus its place; code 9902 names a point
    // outside the grid area; any other code is told as nodata where a value was expected.
    if (code == kNonFiniteCell) {
        stop_with_lines(frame, catalogue_lines(2001, file_name, std::nullopt, {})[0],
                        "ERROR no finite number at " + where);
    }
    const char* what = code == 9902 ? "ERROR point outside grid area reading NoData when value expected (see file: "
                                    : "ERROR reading NoData when value expected (see file: ";
    raise_error(frame, code, {}, std::nullopt, what + file_name + " at " + where + ")");
}

namespace {

// The failure of a cell the file does not hold, told as the end of the file.
constexpr int kMissingCell = -1;

// The file cell under the centre of active cell k; false when outside the file.
bool file_cell_under_centre(const GridDefinition& grid, int k, const GridHeader& file, int& row, int& column) {
    const double x = active_cell_centre_x(k, grid.header, grid);
    const double y = active_cell_centre_y(k, grid.header, grid);
    const double r = row_of_y(y, file);
    const double c = column_of_x(x, file);
    // Written as a negation so that a NaN row or column also counts as outside.
    if (!(r >= 1 && r <= file.nrows && c >= 1 && c <= file.ncols)) return false;
    row = static_cast<int>(r);
    column = static_cast<int>(c);
    return true;
}

// Fills the layer from the values of a whole file raster (`cells`, in raster
// order) of the grid's own geometry, in parts of the cells on at most
// `threads` threads of the team: the values, nodata cells and failures a
// LayerFiller or fill_layer would give, the first failing cell in cell order
// told.
void fill_from_raster(Frame& frame, WorkerTeam& team, std::size_t threads, Layer& layer, const ReadLayerArgs& args,
                      const GridDefinition& grid, const GridHeader& file, const std::string& file_name,
                      const double* cells) {
    // Bounded by both the listed cells and the values, so neither list is read past its end.
    const std::size_t ncell = std::min(listed_cells(grid), layer.Values.size());
    const std::int64_t ncols = file.ncols;
    const CellRule rule(file, grid, args.NoDataError);
    double* values = layer.Values.data();
    const CellParts parts(team, frame.sharing.cells, threads, ncell);
    PartFailures failures(parts.count());
    // Each part stops at its own first failing cell, leaving the rest of its range as it was;
    // failures are kept by part, so the earliest in cell order can be told afterwards.
    parts.run([&](std::size_t part, std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
            const int r = grid.irow[k];
            const int c = grid.icol[k];
            // A cell outside the file's raster fails as outside the file without any value being
            // read.
            int code = kCellOutsideFile;
            double v = 0.0;
            if (cell_inside_grid(r, c, file)) {
                v = cells[(std::int64_t{r} - 1) * ncols + (c - 1)];
                // The rule judges the value; 0 accepts it, any other code is the failure.
                code = rule.take(v);
            }
            if (code == 0) {
                values[k] = v;
                continue;
            }
            values[k] = 0.0;
            failures.fail(part, {code, 0, k});
            return;
        }
    });
    // Values past the listed cells are zero, as LayerFiller::finish leaves them.
    std::fill(values + ncell, values + layer.Values.size(), 0.0);
    if (const PartFailure* f = failures.first()) {
        stop_cell_error(frame, f->code, file_name, grid.irow[f->at], grid.icol[f->at]);
    }
}

}  // namespace

std::int64_t file_index_of(const GridDefinition& grid, std::size_t k, const GridHeader& file, bool same_grid) {
    int row = grid.irow[k];
    int column = grid.icol[k];
    // With equal geometry the cell's own row and column index the file; otherwise the file cell
    // under its centre, which takes the 1-based k + 1.
    if (same_grid ? !cell_inside_grid(row, column, file)
                  : !file_cell_under_centre(grid, static_cast<int>(k + 1), file, row, column)) {
        return kOutsideFile;
    }
    // Row-major from 0: row 2, column 3 of a 5-column file gives 1 · 5 + 2 = 7.
    return (std::int64_t{row} - 1) * file.ncols + (column - 1);
}

// In order means the file indices of the cells inside the file never decrease; equal indices
// count, so several cells on one file cell keep the order. Indices 0, 4, 4, 2 give false.
bool file_order_follows_cells(const GridDefinition& grid, const GridHeader& file, bool same_grid) {
    const std::size_t n = listed_cells(grid);
    std::int64_t last = -1;
    if (same_grid) {
        // The common case as one tight pass over the cell lists.
        const int* irow = grid.irow.data();
        const int* icol = grid.icol.data();
        bool ordered = true;
        for (std::size_t k = 0; k < n; ++k) {
            const int r = irow[k];
            const int c = icol[k];
            if (!cell_inside_grid(r, c, file)) continue;
            const std::int64_t index = (std::int64_t{r} - 1) * file.ncols + (c - 1);
            // No early exit: the flag is folded in, keeping the loop free of branches on order.
            ordered &= index >= last;
            last = index;
        }
        return ordered;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t index = file_index_of(grid, k, file, same_grid);
        if (index < 0) continue;
        if (index < last) return false;
        last = index;
    }
    return true;
}

LayerFiller::LayerFiller(Frame& frame, Layer& layer, const ReadLayerArgs& args, const GridDefinition& grid,
                         const GridHeader& file, bool same_grid, const std::string& file_name)
    : frame_(frame),
      grid_(grid),
      file_(file),
      file_name_(file_name),
      values_(layer.Values.data()),
      rule_(file, grid, args.NoDataError),
      same_grid_(same_grid),
      ncell_(std::min(listed_cells(grid), layer.Values.size())),
      nvalues_(layer.Values.size()) {
    // Positioned on the first cell the file holds, so wanted() is ready before any take.
    seek();
}

// Cells outside the file are failed on the way; wanted_ becomes the next file index wanted, or -1
// once every listed cell is passed.
void LayerFiller::seek() {
    for (; k_ < ncell_; ++k_) {
        const std::int64_t index = file_index_of(grid_, k_, file_, same_grid_);
        if (index >= 0) {
            wanted_ = index;
            return;
        }
        fail(kCellOutsideFile);
    }
    wanted_ = -1;
}

void LayerFiller::finish() {
    // What the file did not hand over it does not hold.
    while (k_ < ncell_) {
        fail(kMissingCell);
        next();
    }
    // Values of a grid whose cell lists fall short of its cell count.
    std::fill(values_ + ncell_, values_ + nvalues_, 0.0);
    if (failed_cell_ == SIZE_MAX) return;
    // A cell the file never reached is told as a read error at the end of the file rather than by
    // its place.
    if (failure_ == kMissingCell) stop_read_error(frame_, file_name_, kMissingCell);
    stop_cell_error(frame_, failure_, file_name_, grid_.irow[failed_cell_], grid_.icol[failed_cell_]);
}

}  // namespace layer_reading

void read_ascii_layer(Frame& frame, GridState& grids, Layer& layer, const ReadLayerArgs& args) {
    using namespace layer_reading;
    std::string name;
    GridDefinition& grid = start_reading(frame, grids, args, name);

    const int unit = open_data_file(frame, grids, name);
    std::FILE* fp = data_stream(frame, unit, name);
    TextScanner scanner(frame, fp, name, grids.text_buffer);
    GridHeader file;
    scan_whole_ascii_header(frame, scanner, file);
    const bool same = grid_headers_equal(file, grid.header);
    // SameGrid demands equal headers, error 4001 otherwise.
    if (args.SameGrid && !same) raise_error(frame, 4001, name);
    scanner.require_cells(file);

    const bool in_order = file_order_follows_cells(grid, file, same);
    // Cells out of file order ask for freshly zeroed storage.
    prepare_layer(layer, args, name, grid, !in_order, &frame);

    const std::int64_t n = raster_cells(file);
    const double* parsed = nullptr;
    WorkerTeam& team = frame.team();
    const WorkSharing& sharing = frame.sharing.ascii_lines;
    // Rows are parsed in parts only when more than one thread is given to the file's cells;
    // otherwise parsed stays null and the scanner reads the rows.
    const std::size_t threads = sharing.threads_or_one(static_cast<std::size_t>(n), team);
    if (threads > 1) {
        parsed = read_ascii_rows_in_parts(fileno(fp), scanner.offset(), scanner.file_size(), file, team, threads,
                                          sharing.parts(threads), grids.ascii_rows);
    }
    // Every index the fillers ask for lies in the file's raster.
    if (parsed != nullptr && same) {
        fill_from_raster(frame, team, threads, layer, args, grid, file, name, parsed);
    } else if (parsed != nullptr && in_order) {
        LayerFiller filler(frame, layer, args, grid, file, same, name);
        // Indices are asked for in rising order; the loop ends once none is wanted or one lies
        // past the raster, and finish fails whatever is left as missing.
        for (std::int64_t i = filler.wanted(); i >= 0 && i < n; i = filler.wanted()) filler.take(i, parsed[i]);
        filler.finish();
    } else if (parsed != nullptr) {
        // Parsed rows out of cell order: each cell looks up its index in the parsed raster.
        fill_layer(frame, layer, args, grid, file, same, name, [&](std::int64_t i) { return parsed[i]; });
    } else if (in_order) {
        // One pass: each value goes straight to the cells that take it.
        LayerFiller filler(frame, layer, args, grid, file, same, name);
        scan_ascii_rows(scanner, file, [&](std::int64_t index, double v) { filler.take(index, v); });
        filler.finish();
    } else {
        // Cells in another order: the file's values first.
        std::vector<double> cells(static_cast<std::size_t>(n), file.nodata);
        // Cells the scan does not reach keep the file's nodata.
        scan_ascii_rows(scanner, file, [&](std::int64_t i, double v) { cells[static_cast<std::size_t>(i)] = v; });
        fill_layer(frame, layer, args, grid, file, same, name,
                   [&](std::int64_t i) { return cells[static_cast<std::size_t>(i)]; });
    }
    close_data_file(frame, grids, unit);
}

bool map_has_grid_geometry(std::string_view file_name, const GridHeader& file, const GridHeader& grid) {
    // An IDF file is matched by idf_matches_grid, any other by exact header equality, nodata not
    // compared.
    return grid_format_of(file_name) == GridFormat::idf ? idf_file::idf_matches_grid(file, grid)
                                                        : grid_headers_equal(file, grid);
}

void require_map_geometry(Frame& frame, const std::string& file_name, const GridHeader& file,
                          const GridHeader& grid) {
    if (!map_has_grid_geometry(file_name, file, grid)) raise_error(frame, 4001, file_name);
}

void check_map_header(Frame& frame, GridState& grids, const std::string& file_name, const GridHeader& grid) {
    GridHeader file;
    // Only the header is read; an unknown format fails with error 2005 before any geometry check.
    switch (grid_format_of(file_name)) {
        case GridFormat::esri_ascii: read_ascii_grid_header(frame, grids, std::nullopt, file_name, file); break;
        case GridFormat::idf: read_idf_header(frame, grids, std::nullopt, file_name, std::nullopt, file); break;
        case GridFormat::unknown: raise_error(frame, 2005, file_name);
    }
    require_map_geometry(frame, file_name, file, grid);
}

void read_layer(Frame& frame, GridState& grids, Layer& layer, const ReadLayerArgs& args) {
    const std::string name = layer_reading::resolve_file_name(frame, args);
    show_subprocess_on(frame, "reading", file_name_part(name));
    // The name is resolved once; the readers get it without the item.
    ReadLayerArgs resolved = args;
    resolved.Item.reset();
    resolved.FileName = name;
    switch (grid_format_of(name)) {
        case GridFormat::esri_ascii: read_ascii_layer(frame, grids, layer, resolved); break;
        case GridFormat::idf: read_idf_layer(frame, grids, layer, resolved); break;
        case GridFormat::unknown: raise_error(frame, 2005, name);
    }
    show_subprocess(frame, "done");
}

}  // namespace kelvaro
