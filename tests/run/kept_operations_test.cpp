// Operations the interface keeps although no run calls them: each is called
// here, so that neither its removal nor a fault in it goes unseen.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "crop_damage/evaluation_cell_sets.hpp"
#include "frame/console.hpp"
#include "frame/files.hpp"
#include "grids/esri_ascii.hpp"
#include "grids/grid_state.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"
#include "hydro_link/output_selection.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

Layer filled_layer() {
    Layer layer;
    layer.FileName = "a.asc";
    layer.Values = {1.0, 2.0};
    layer.Created = true;
    return layer;
}

bool freed(const Layer& layer) { return layer.Values.empty() && !layer.Created && layer.FileName.empty(); }

TEST(KeptOperations, EachDoesWhatItSays) {
    struct Row {
        const char* name;
        std::function<bool(TestFrame&)> holds;
    };
    const Row rows[] = {
        {"put_console_text writes its text at the row (mode 2), clears the screen (mode 3)",
         [](TestFrame& t) {
             t.frame().console.put_console_text(1, 5, "kept", 2);
             const bool written = t.screen().row(5).find("kept") != std::string::npos;
             t.frame().console.put_console_text(1, 5, "", 3);
             return written && t.screen().row(5).find("kept") == std::string::npos;
         }},
        {"write_ascii_grid_header writes the six lines a header reader reads back",
         [](TestFrame& t) {
             GridState grids;
             const int unit = open_file(t.frame(), "h.asc", "UNKNOWN");
             write_ascii_grid_header(t.frame(), unit, "h.asc", 3, 2, 100.0, 200.5, 25.0, -9999.0);
             close_unit(t.frame(), unit);
             GridHeader h;
             read_ascii_grid_header(t.frame(), grids, std::nullopt, "h.asc", h);
             return h.ncols == 3 && h.nrows == 2 && h.xllcorner == 100.0 && h.yllcorner == 200.5 &&
                    h.cellsize == 25.0 && h.nodata == -9999.0;
         }},
        {"copy_key_description copies the whole record",
         [](TestFrame&) {
             KeyDescription source;
             source.label = "SV";
             source.nvar = 2;
             source.names = {"a", "b"};
             source.ids = {7, 9};
             KeyDescription target;
             copy_key_description(source, target);
             return target.label == "SV" && target.nvar == 2 && target.names == source.names &&
                    target.ids == source.ids;
         }},
        {"reset_key_description empties the record",
         [](TestFrame&) {
             KeyDescription record;
             record.label = "VG";
             record.ids = {1};
             record.complete = true;
             reset_key_description(record);
             return record.label.empty() && record.ids.empty() && !record.complete;
         }},
        {"reset_timer_list empties the table",
         [](TestFrame&) {
             TimeTable table;
             table.count = 1;
             table.steps.resize(1);
             table.current_step = 1;
             reset_timer_list(table);
             return table.count == 0 && table.steps.empty() && table.current_step == 0;
         }},
        {"free_domain_layers frees the domain's layers only, and ignores another domain",
         [](TestFrame&) {
             HydroLinkState link;
             link.layers(kSvatDomain).layers.assign(2, filled_layer());
             link.layers(kVgDomain).layers.assign(1, filled_layer());
             free_domain_layers(link, kSvatDomain);
             free_domain_layers(link, 4);
             return freed(link.layers(kSvatDomain).layers[0]) && freed(link.layers(kSvatDomain).layers[1]) &&
                    !freed(link.layers(kVgDomain).layers[0]);
         }},
        {"entity_table_value gives the current step's time, 0 outside the table or the domains",
         [](TestFrame&) {
             HydroLinkState link;
             TimeTable& table = link.time_table(kSvatDomain);
             table.steps.resize(2);
             table.steps[1].date_time = 20200102.120000;
             table.current_step = 2;
             const bool current = entity_table_value(link, kSvatDomain) == 20200102.120000;
             table.current_step = 3;
             return current && entity_table_value(link, kSvatDomain) == 0.0 && entity_table_value(link, 0) == 0.0;
         }},
        {"reset_result_tables frees the evaluation's layers (5) or the long-term ones (8)",
         [](TestFrame&) {
             EvaluationCellSets sets;
             sets.evaluation_layers.layers.assign(1, filled_layer());
             sets.long_term_layers.layers.assign(1, filled_layer());
             reset_result_tables(sets, 7);
             const bool untouched = !freed(sets.evaluation_layers.layers[0]) && !freed(sets.long_term_layers.layers[0]);
             reset_result_tables(sets, 5);
             const bool evaluation = freed(sets.evaluation_layers.layers[0]) && !freed(sets.long_term_layers.layers[0]);
             reset_result_tables(sets, 8);
             return untouched && evaluation && freed(sets.long_term_layers.layers[0]);
         }},
    };
    for (const Row& row : rows) {
        TestFrame t;
        EXPECT_TRUE(row.holds(t)) << row.name;
    }
}

}  // namespace
}  // namespace kelvaro
