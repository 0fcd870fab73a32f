// The files of the yearly evaluation: the names of its input maps and output
// grids, reading a map into a slot of a cell set, and the yearly district
// tables (".out") that get a head at their first write in a run and one block
// per year end after that.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grids/layer.hpp"

namespace kelvaro {

class Frame;
class GridState;
struct EvaluationState;

// A map the user names: the first existing file of the name with ".asc",
// ".nc" or ".idf", without dates.
std::string plain_map_name(Frame& frame, std::string_view value);
// A yearly map named like the evaluation's own yearly grids: numbered with
// `year_counter` or dated with the last day of the year whose year end
// comes at `year_end` (TimSim then; the present TimSim when absent).
std::string yearly_series_map_name(Frame& frame, std::string_view value, int year_counter,
                                   std::optional<double> year_end = std::nullopt);
// A yearly map the user names: the name itself when that file exists, else
// the yearly series name.
std::string user_yearly_map_name(Frame& frame, std::string_view value, int year_counter,
                                 std::optional<double> year_end = std::nullopt);

// The set-up check of the maps that the year ends will read as inputs of the
// run: each map found by the name its reader will use and its header alone
// held against the grid of the cell set that reads it, so that a map of
// another geometry stops the run before its first day as its read would at
// a year end. The grids the run writes and reads back are no input.
class InputMapCheck {
public:
    // `year_ends`: TimSim at every year end to come, the first one first.
    InputMapCheck(Frame& frame, GridState& grids, const GridHeader& grid, std::vector<double> year_ends)
        : frame_(frame), grids_(grids), grid_(grid), year_ends_(std::move(year_ends)) {}

    Frame& frame() { return frame_; }
    // Whether the damage model runs alongside: the yearly maps are then its grids.
    bool per_step() const;

    // The map of this file name, as it stands.
    void file(const std::string& file_name);
    // The map a value names (".asc", ".nc", ".idf" looked for).
    void named(std::string_view value);
    // The map of `item` when given; a necessary item must be given.
    void named_by(std::string_view item, bool necessary);
    // The map of a map-or-number item when its value names a map.
    void map_or_number(std::string_view item, bool necessary);
    // The map of `item` of every year end, named as user_yearly_map_name names it.
    void user_yearly(std::string_view item);
    // The map of `item` of every year end, named as yearly_series_map_name names it.
    void yearly_series(std::string_view item);

private:
    Frame& frame_;
    GridState& grids_;
    const GridHeader& grid_;
    std::vector<double> year_ends_;
};

// What a cell of the set that a map leaves without data does.
enum class CellWithoutData {
    stops,  // the run, naming the map and the cell
    kept,   // the set's nodata
};
// Reads the map `file_name` into `slot` of `set` with the slot's texts, not
// for output.
void read_slot_map(Frame& frame, GridState& grids, GridDefinition& set, int slot, const std::string& file_name,
                   std::string_view description, std::string_view unit,
                   CellWithoutData without_data = CellWithoutData::stops);
// Reads the map the optional `item` names into `slot`, unless the set holds
// the slot already: each map is read once per run. False when the slot is
// not held and the item is absent.
bool read_optional_slot_map(Frame& frame, GridState& grids, GridDefinition& set, int slot, std::string_view item,
                            std::string_view description, std::string_view unit);

// The slots of a cell set that the evaluation fills and frees again and
// again pass their storage on: a freed slot keeps the storage of its values
// (holding none) until a slot filled after it takes it over, so a year end
// touches fresh memory for no more slots than it holds at once.
// Creates the layer of `slot` over the set, on the storage of a freed slot
// when it has none of its own.
void create_slot(Frame& frame, GridDefinition& set, int slot, std::string_view description, std::string_view unit,
                 std::string_view file_name, bool write_output);
// Frees the layers of `slots`, keeping their storage for the next slots filled.
void free_slots(GridDefinition& set, std::initializer_list<int> slots);

// What a module of the yearly evaluation works with at a year end.
struct YearEnd {
    Frame& frame;
    GridState& grids;
    GridDefinition& set;
    EvaluationState& state;
    int print_counter;  // numbers the per-step model's grids of the year
};
// Reads a yearly input into `slot`: while the per-step model runs alongside,
// its grid of "uitv. <item>"; else the map of `item` the user names, the
// name itself when that file exists, else dated with the last simulated day
// (or numbered with the year counter).
void read_yearly_input(YearEnd& y, int slot, std::string_view item, std::string_view description,
                       std::string_view unit);
// Creates `slot` for the yearly grid of `item`, and writes it.
void create_yearly_grid(YearEnd& y, int slot, std::string_view item, std::string_view description,
                        std::string_view unit);
void write_yearly_grid(YearEnd& y, int slot, const std::string& format);
// Gives the storage the freed slots keep back.
void release_spare_storage(GridDefinition& set);

// The year just evaluated: the year of TimSim minus 1 (the evaluation runs at
// 00:00 of 1 January).
int evaluated_year(Frame& frame);
// `year` in four digits, leading zeros included.
std::string year_text(int year);

// The value of the optional format item `item`, when given, in place of `format`.
void read_format_item(Frame& frame, std::string_view item, std::string& format);
// The evaluation's set-up check of the format items ("Format kosten",
// "Format opbrengst", "Format waarde", "Format schade") whose grids the
// switched-on modules write in ESRI ASCII: an f or i designator that cannot
// be written stops the run, naming the item; a designator of another letter
// writes no grid, which one log line says, naming the grids.
void check_format_items(Frame& frame);

// The item's value with ".out" appended unless it ends in exactly ".out".
std::string yearly_table_file_name(std::string_view item_value);

// The console line of a module of the evaluation.
void show_module(Frame& frame, std::string_view text);

// One table file, open for one year's lines. The first write in a run
// (`append` false) creates its directory and starts the file afresh; a later
// one appends two empty lines first.
class YearlyTableFile {
public:
    YearlyTableFile(Frame& frame, std::string file_name, bool append);
    ~YearlyTableFile();
    YearlyTableFile(const YearlyTableFile&) = delete;
    YearlyTableFile& operator=(const YearlyTableFile&) = delete;

    bool first_write() const { return first_; }
    void line(std::string_view text);
    // Closes the file and writes its log line.
    void finish(std::string_view log_text);

private:
    Frame& frame_;
    std::string name_;
    int unit_ = 0;
    bool first_ = false;
};

}  // namespace kelvaro
