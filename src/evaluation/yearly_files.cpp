/*
 * Names, reads, creates, writes and frees the yearly grids in the slots of an evaluation cell set,
 * checks at set-up the headers of the maps the year ends will read, and writes the yearly tables.
 * The slots share storage: free_slots keeps a freed layer's storage, take_spare_storage hands it
 * to the next slot read or created, and release_spare_storage gives it back once the modules are
 * done. A map is named as the user's file when that file exists, else as a series file numbered by
 * the year counter and dated by the days to its year end; the per-step model's grids are numbered
 * by the print counter. InputMapCheck resolves the names a year end would and checks each header
 * against the set's grid. YearlyTableFile opens a table fresh or for appending, and its finish
 * closes it and logs it.
 */
#include "evaluation/yearly_files.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "crop_damage/damage_output.hpp"
#include "evaluation/evaluation_state.hpp"
#include "frame/calendar.hpp"
#include "frame/errors.hpp"
#include "frame/control_file.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/memory_pages.hpp"
#include "frame/output_names.hpp"
#include "frame/run_log.hpp"
#include "frame/run_status.hpp"
#include "frame/run_timers.hpp"
#include "frame/text_format.hpp"
#include "grids/read_layer.hpp"
#include "grids/write_layer.hpp"

namespace kelvaro {

namespace {

// Added to the whole days ahead, so a year end 365 days ahead gives an offset of 364, and a name
// with no year end gives the day before the present TimSim.
constexpr double kLastSimulatedDay = -1.0;  // TimSim has moved on to 1 January

// Hands the storage of a freed slot to `slot` when it has too little, or
// fresh storage first written on the run's team.
void take_spare_storage(Frame& frame, GridDefinition& set, int slot) {
    Layer& target = layer_in_slot(set, slot);
    const std::size_t n = active_cells(set);
    // Storage already large enough is kept as it is, so a slot read again each year reuses its own
    // storage.
    if (target.Values.capacity() >= n) return;
    for (Layer& spare : set.layers) {
        // Only a layer that is not created can give up its storage, and only when its capacity
        // covers every active cell; clearing it leaves it empty after the swap.
        if (&spare == &target || spare.Created || spare.Values.capacity() < n) continue;
        target.Values.swap(spare.Values);
        spare.Values.clear();
        return;
    }
    // Fresh storage, first written on the run's team: its first write is
    // slow page by page.
    WorkerTeam& team = frame.team();
    make_rooms_on_team_pages(team, frame.sharing.cells.threads_or_one(n, team), n, target.Values);
}

}  // namespace

std::string plain_map_name(Frame& frame, std::string_view value) {
    return make_output_file_name(frame, value, FileKind::existing_map);
}

std::string yearly_series_map_name(Frame& frame, std::string_view value, int year_counter,
                                   std::optional<double> year_end) {
    // The last simulated day of that year, from the present TimSim: the
    // model step is one day, so the year end lies whole days ahead.
    const double days_ahead = year_end ? std::round(time_between(get_tim_sim(frame), *year_end) / 86400.0) : 0.0;
    return make_output_file_name(frame, value, FileKind::existing_map, true, days_ahead + kLastSimulatedDay, year_counter);
}

std::string user_yearly_map_name(Frame& frame, std::string_view value, int year_counter,
                                 std::optional<double> year_end) {
    // A value that already names an existing file is taken as it stands, trimmed on the right, for
    // every year; only otherwise is a series name built.
    if (file_exists(frame, value, false)) return std::string(trim_right(value));
    return yearly_series_map_name(frame, value, year_counter, year_end);
}

bool InputMapCheck::per_step() const { return frame_.state.evaluation.preprocessor_on; }

void InputMapCheck::file(const std::string& file_name) { check_map_header(frame_, grids_, file_name, grid_); }

void InputMapCheck::named(std::string_view value) { file(plain_map_name(frame_, value)); }

void InputMapCheck::named_by(std::string_view item, bool necessary) {
    if (necessary) {
        // A necessary item is fetched with get_control_item; an absent optional item checks
        // nothing.
        named(get_control_item(frame_, item));
    } else if (const std::optional<std::string> value = optional_control_item(frame_, item)) {
        named(*value);
    }
}

void InputMapCheck::map_or_number(std::string_view item, bool necessary) {
    const std::optional<std::string> value =
        necessary ? std::optional<std::string>(get_control_item(frame_, item)) : optional_control_item(frame_, item);
    // A value that reads as a number is a rate or a type for every cell, so there is no map to
    // check.
    if (value && is_not_number_text(*value)) named(*value);
}

void InputMapCheck::user_yearly(std::string_view item) {
    const std::string value = get_control_item(frame_, item);
    // One file per year end, with the year counter starting at 0 for the first year end, as
    // read_yearly_input numbers them.
    for (std::size_t n = 0; n < year_ends_.size(); ++n) {
        file(user_yearly_map_name(frame_, value, static_cast<int>(n), year_ends_[n]));
    }
}

void InputMapCheck::yearly_series(std::string_view item) {
    const std::string value = get_control_item(frame_, item);
    for (std::size_t n = 0; n < year_ends_.size(); ++n) {
        file(yearly_series_map_name(frame_, value, static_cast<int>(n), year_ends_[n]));
    }
}

void read_slot_map(Frame& frame, GridState& grids, GridDefinition& set, int slot, const std::string& file_name,
                   std::string_view description, std::string_view unit, CellWithoutData without_data) {
    take_spare_storage(frame, set, slot);
    read_layer(frame, grids, layer_in_slot(set, slot),
               {.Description = std::string(description),
                .ReadUnit = std::string(unit),
                .FileName = file_name,
                .WriteOutput = false,
                .NoDataError = without_data == CellWithoutData::stops,
                .SameGrid = true,
                .grid = &set});
}

bool read_optional_slot_map(Frame& frame, GridState& grids, GridDefinition& set, int slot, std::string_view item,
                            std::string_view description, std::string_view unit) {
    // A slot the set already holds counts as given and is not read again; false means only that
    // the item is absent.
    if (layer_in_slot(set, slot).Created) return true;
    const std::optional<std::string> value = optional_control_item(frame, item);
    if (!value) return false;
    read_slot_map(frame, grids, set, slot, plain_map_name(frame, *value), description, unit);
    return true;
}

void create_slot(Frame& frame, GridDefinition& set, int slot, std::string_view description, std::string_view unit,
                 std::string_view file_name, bool write_output) {
    take_spare_storage(frame, set, slot);
    create_layer(layer_in_slot(set, slot), description, unit, std::nullopt, file_name, write_output, set);
}

void free_slots(GridDefinition& set, std::initializer_list<int> slots) {
    for (const int slot : slots) {
        Layer& layer = layer_in_slot(set, slot);
        // The storage is moved out and cleared rather than released, so the reset layer keeps its
        // capacity for take_spare_storage to hand on.
        std::vector<double> kept = std::move(layer.Values);
        kept.clear();
        layer = Layer{};
        layer.Values = std::move(kept);
    }
}

void read_yearly_input(YearEnd& y, int slot, std::string_view item, std::string_view description,
                       std::string_view unit) {
    std::string name;
    // While the per-step model runs alongside, its "uitv. " grid of the item is read, numbered by
    // the print counter; otherwise the user's map, numbered by the year counter.
    if (y.frame.state.evaluation.preprocessor_on) {
        name = damage_grid_file_name(y.frame, get_control_item(y.frame, "uitv. " + std::string(item)), y.print_counter);
    } else {
        name = user_yearly_map_name(y.frame, get_control_item(y.frame, item), y.state.year_counter);
    }
    read_slot_map(y.frame, y.grids, y.set, slot, name, description, unit);
}

void create_yearly_grid(YearEnd& y, int slot, std::string_view item, std::string_view description,
                        std::string_view unit) {
    // Named as the per-step model's grids are, numbered by the year counter.
    const std::string name = damage_grid_file_name(y.frame, get_control_item(y.frame, item), y.state.year_counter);
    create_slot(y.frame, y.set, slot, description, unit, name, true);
}

void write_yearly_grid(YearEnd& y, int slot, const std::string& format) {
    write_layer(y.frame, y.grids, slot, format, y.set, "OneYear");
}

void release_spare_storage(GridDefinition& set) {
    for (Layer& layer : set.layers) {
        // Assigning an empty vector gives the capacity back, where clear would keep it.
        if (!layer.Created) layer.Values = std::vector<double>();
    }
}

int evaluated_year(Frame& frame) {
    // At a year end TimSim has moved on to 1 January, so the year evaluated is the one before.
    return static_cast<int>(make_date_record(get_tim_sim(frame)).year) - 1;
}

std::string year_text(int year) { return zero_padded_number(year, 4); }

void read_format_item(Frame& frame, std::string_view item, std::string& format) {
    // An absent item leaves `format` as it was, so a format read on an earlier call still holds.
    if (const std::optional<std::string> value = optional_control_item(frame, item)) format = *value;
}

void check_format_items(Frame& frame) {
    // Only an ESRI ASCII grid is written by its designator.
    if (frame.state.output_format != GridFormat::esri_ascii) return;
    const EvaluationSwitches& on = frame.state.evaluation;
    struct FormatItem {
        const char* item;
        std::vector<const char*> grids;  // the items of the grids it formats in this run
    };
    FormatItem items[] = {
        {"Format kosten", {}}, {"Format opbrengst", {}}, {"Format waarde", {}}, {"Format schade", {}}};
    // Module e adds its grid to the yields list only when its item is given, since that grid is
    // written only then.
    auto& [costs, yields, values, damage] = items;
    if (on.module_a) {
        costs.grids = {"uitv. arbeidskosten", "uitv. energiekosten", "uitv. heffingen", "uitv. vaste kosten"};
    }
    if (on.module_b) yields.grids = {"uitv. pot. gewasopbrengst", "uitv. act. gewasopbrengst"};
    if (on.module_c) values.grids = {"uitv. act. gewaswaarde", "uitv. pot. gewaswaarde"};
    if (on.module_d) {
        damage.grids = {"uitv. gem. dervingsfractie droogte", "uitv. gem. dervingsfractie wateroverlast",
                        "uitv. gem. dervingsfractie totaal"};
    }
    if (on.module_e && optional_control_item(frame, "uitv. gem. act. gewasopbrengst")) {
        yields.grids.push_back("uitv. gem. act. gewasopbrengst");
    }
    for (const FormatItem& f : items) {
        if (f.grids.empty()) continue;
        const std::optional<std::string> value = optional_control_item(frame, f.item);
        if (!value) continue;
        // The first letter is made lower case, so "F10.3" and "f10.3" are both f designators.
        const char letter = value->empty() ? '\0' : static_cast<char>(value->front() | 0x20);
        if (letter == 'f' || letter == 'i') {
            // A designator of kind 0 cannot be parsed and stops the run; any other kind passes
            // with no warning.
            if (parse_edit_descriptor(*value).kind != 0) continue;
            stop_with_lines(frame, "ERROR format designator " + *value + " cannot be written",
                            "ERROR check item: " + std::string(f.item) + " in controlfile");
        }
        std::string grids;
        for (std::size_t k = 0; k < f.grids.size(); ++k) {
            // Joins the items as "a, b and c": a comma before each item but the last, " and "
            // before the last, nothing before the first.
            grids += k == 0 ? "" : k + 1 == f.grids.size() ? " and " : ", ";
            grids += f.grids[k];
        }
        log_xml_line(frame, "WARNING " + std::string(f.item) + " " + *value +
                                " is neither an f nor an i designator: the grids of " + grids + " are not written");
    }
}

std::string yearly_table_file_name(std::string_view item_value) {
    std::string name(trim_right(item_value));
    // A name of fewer than four characters, or one not ending in ".out", gets ".out": "kosten"
    // becomes "kosten.out" and "kosten.out" stays as it is.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".out") != 0) name += ".out";
    return name;
}

void show_module(Frame& frame, std::string_view text) {
    frame.console.show_console_line(" KELVARO module     : " + std::string(text), 17);
}

YearlyTableFile::YearlyTableFile(Frame& frame, std::string file_name, bool append)
    : frame_(frame), name_(std::move(file_name)), first_(!append) {
    show_subprocess_on(frame_, "writing", file_name_part(name_));
    if (first_) {
        ensure_file_directory(frame_, name_, {}, true);
        unit_ = open_file(frame_, name_, "UNKNOWN");
    } else {
        // Appending puts two empty lines between the earlier tables and the new one.
        unit_ = open_file(frame_, name_, "UNKNOWN", "FORMATTED", "APPEND");
        line("");
        line("");
    }
}

YearlyTableFile::~YearlyTableFile() {
    // After a stop every file is closed already; never stop from here.
    if (unit_ != 0 && frame_.files.is_open(unit_)) frame_.files.close(unit_, false);
}

void YearlyTableFile::line(std::string_view text) { write_line(frame_, unit_, text); }

void YearlyTableFile::finish(std::string_view log_text) {
    // unit_ is set to 0 so that the destructor does not close the file a second time.
    close_unit(frame_, std::exchange(unit_, 0), true);
    write_map_stack_entry(frame_, log_text, name_, "-");
    show_subprocess(frame_, "done");
}

}  // namespace kelvaro
