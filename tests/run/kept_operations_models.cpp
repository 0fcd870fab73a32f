// The kept operations of the hydrological link and of the crop damage.
#include <cmath>
#include <string>
#include <vector>

#include "crop_damage/crop_tables.hpp"
#include "crop_damage/daily_damage.hpp"
#include "crop_damage/evaluation_cell_sets.hpp"
#include "frame/errors.hpp"
#include "frame/frame.hpp"
#include "hydro_link/area_information.hpp"
#include "hydro_link/further_tables.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"
#include "hydro_link/output_catalogue.hpp"
#include "hydro_link/output_selection.hpp"
#include "hydro_link/surface_water_support.hpp"
#include "hydro_link/svat_tables.hpp"
#include "run/kept_operations.hpp"
#include "support/link_fixture.hpp"

namespace kelvaro::testing {
namespace {

// A layer with a file name, two values and Created set. Each of these is something freed() checks
// was cleared.
Layer filled_layer() {
    Layer layer;
    layer.FileName = "a.asc";
    layer.Values = {1.0, 2.0};
    layer.Created = true;
    return layer;
}

// A layer counts as freed only when its values, its Created flag and its file name are all
// cleared.
bool freed(const Layer& layer) { return layer.Values.empty() && !layer.Created && layer.FileName.empty(); }

bool near(double a, double b) { return std::abs(a - b) < 1e-12; }

// The surface-water domain of units 1, 2 and 3 with the given links, read
// from its key files, and a control file of `items`.
void read_surface_water_keys(TestFrame& t, HydroLinkState& link, const std::string& items,
                             const std::vector<LinkLine>& links = {}) {
    // The control file always starts with "PauseError No", then the row's items. The run files are
    // opened before any key file is read, so an error can be reported.
    t.use_control_file("PauseError No\n" + items);
    t.open_run_files();
    // Surface-water units 1, 2 and 3. `links` gives the lines of the link key file, which is empty
    // by default.
    t.write_file("sw.key", sw_unit_key({1, 2, 3}));
    t.write_file("lnk.key", sw_link_key(links));
    read_area_key_file(t.frame(), link, kSurfaceWaterDomain, "sw");
    read_link_key_file(t.frame(), link, "lnk");
}

// Land-use codes 2 and 5 of value 10, code 3 of value 4; the crop files of
// value 10 behind "d".
void read_land_use(TestFrame& t, HydroLinkState& link) {
    // The items point luse_svat at luse.inp, vg2crp_svat at crops.inp and DirCropFiles at "d".
    read_surface_water_keys(t, link, "luse_svat  luse\nvg2crp_svat  crops\nDirCropFiles  d\n");
    t.write_file("luse.inp", luse_record(2, 10) + "\n" + luse_record(3, 4) + "\n" + luse_record(5, 10) + "\n");
    // Only value 10 has a crop file. Codes 2 and 5 therefore get "d\wheat.crp", and code 3, whose
    // value is 4, gets none.
    t.write_file("crops.inp", "10, wheat.crp\n");
    read_land_use_and_crop_files(t.frame(), link, kVgDomain);
}

}  // namespace

// Rows whose lambda ignores the TestFrame build their state directly. The others read files
// through the frame and may stop, which expect_stop catches.
std::vector<KeptRow> kept_model_rows() {
    return {
        {"get_first_sw_number gives the lowest unit of the surface-water key file",
         [](TestFrame& t) {
             HydroLinkState link;
             // The units are listed out of order, so the lowest unit, 2, is not simply the first
             // line of the file.
             t.write_file("sw.key", sw_unit_key({4, 2, 9}));
             read_area_key_file(t.frame(), link, kSurfaceWaterDomain, "sw");
             return get_first_sw_number(link) == 2;
         }},
        {"get_last_sw_number gives the highest unit of the surface-water key file",
         [](TestFrame& t) {
             HydroLinkState link;
             // With the same unordered key, 9 is the highest unit even though it is the last line.
             t.write_file("sw.key", sw_unit_key({4, 2, 9}));
             read_area_key_file(t.frame(), link, kSurfaceWaterDomain, "sw");
             return get_last_sw_number(link) == 9;
         }},
        {"copy_key_description copies the whole record",
         [](TestFrame&) {
             // Every field is set to a value a default-made record would not have, so a field left
             // uncopied fails the row.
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
             // Three different fields are set, including `complete`. After the reset, each must be
             // back to empty or false.
             KeyDescription record;
             record.label = "VG";
             record.ids = {1};
             record.complete = true;
             reset_key_description(record);
             return record.label.empty() && record.ids.empty() && !record.complete;
         }},
        {"reset_timer_list empties the table",
         [](TestFrame&) {
             // count, steps and current_step are all set to 1, so each must be brought back to
             // zero.
             TimeTable table;
             table.count = 1;
             table.steps.resize(1);
             table.current_step = 1;
             reset_timer_list(table);
             return table.count == 0 && table.steps.empty() && table.current_step == 0;
         }},
        {"read_goto_links lists every unit's downstream and upstream units",
         [](TestFrame& t) {
             HydroLinkState link;
             read_surface_water_keys(t, link, "goto_res  goto\n");
             // Pairs (1,2) and (3,2) give unit 2 two upstream units, in the order 1, 3. Unit 1 has
             // none upstream.
             t.write_file("goto.inp", pair_record(1, 2) + "\n" + pair_record(3, 2) + "\n");
             read_goto_links(t.frame(), link);
             const FurtherTables& f = link.further_tables;
             return f.goto_downstream.entry(1).members == std::vector<int>{2} &&
                    f.goto_upstream.entry(2).members == std::vector<int>{1, 3} &&
                    f.goto_upstream.entry(1).members.empty();
         }},
        {"read_resv_links lists the reversed links of \"resv_res\", and stops without it where the key has them",
         [](TestFrame& t) {
             HydroLinkState link;
             // The link key holds one line from 2 to 1, and resv_res names resv.inp. The pair
             // (2,1) is listed downstream for 2 and upstream for 1.
             read_surface_water_keys(t, link, "resv_res  resv\n", {{2, 1, "rvbw"}});
             t.write_file("resv.inp", pair_record(2, 1) + "\n");
             read_resv_links(t.frame(), link);
             const bool listed = link.further_tables.resv_downstream.entry(2).members == std::vector<int>{1} &&
                                 link.further_tables.resv_upstream.entry(1).members == std::vector<int>{2};
             TestFrame without;
             HydroLinkState other;
             // A second frame whose key holds a link but whose control file lacks resv_res.
             // Reading the reversed links must stop with the missing-file message.
             read_surface_water_keys(without, other, "", {{2, 1, "rvfw"}});
             without.expect_stop([&] { read_resv_links(without.frame(), other); });
             return listed &&
                    without.frame().errors.message_lines[0] == "ERROR missing file resv_res.inp in controlfile";
         }},
        {"read_land_use_and_crop_files reads the value of each land-use code, then their crop files",
         [](TestFrame& t) {
             HydroLinkState link;
             read_land_use(t, link);
             const FurtherTables& f = link.further_tables;
             // The highest code read is 5, so code 3's value of 4 and code 5's value of 10 both
             // lie in range.
             return f.highest_landuse_code == 5 && landuse_value(f, 3) == 4 && landuse_value(f, 5) == 10 &&
                    crop_file_name(f, 2) == "d\\wheat.crp" && crop_file_name(f, 3).empty();
         }},
        {"read_crop_file_table reads the crop files anew for the codes read before",
         [](TestFrame& t) {
             HydroLinkState link;
             read_land_use(t, link);
             // The crop table is rewritten to give value 4 a quoted name with a space. Only the
             // crop files are read again, and code 3, whose value is 4, now gets "d\spring
             // barley.crp".
             t.write_file("crops.inp", "4 'spring barley.crp'\n");
             read_crop_file_table(t.frame(), link, kVgDomain);
             return crop_file_name(link.further_tables, 3) == "d\\spring barley.crp";
         }},
        {"read_compartments reads the value of each index, once until freed",
         [](TestFrame& t) {
             t.use_control_file("PauseError No\ncompartimenten  comp\n");
             t.open_run_files();
             // The first line is a header, and the indices come out of order. The values are
             // stored by index, so index 1's 1.5 comes before index 2's 0.5.
             t.write_file("comp.inp", "index value\n2 0.5\n1 1.5\n");
             HydroLinkState link;
             read_compartments(t.frame(), link);
             const bool read = link.further_tables.compartments == std::vector<double>{1.5, 0.5};
             t.write_file("comp.inp", "index value\n1 7.0\n");
             // A second read with a changed file keeps the first values. Reading is done once
             // until free_compartments is called.
             read_compartments(t.frame(), link);
             return read && link.further_tables.compartments == std::vector<double>{1.5, 0.5};
         }},
        {"free_compartments frees the values, so that the next read reads the file again",
         [](TestFrame& t) {
             t.use_control_file("PauseError No\ncompartimenten  comp\n");
             t.open_run_files();
             t.write_file("comp.inp", "index value\n1 1.5\n");
             HydroLinkState link;
             read_compartments(t.frame(), link);
             // Freeing clears both the values and the compartments_read flag. Clearing the flag is
             // what lets the next read open the file again and get 7.0.
             free_compartments(link);
             const bool freed_now = !link.further_tables.compartments_read && link.further_tables.compartments.empty();
             t.write_file("comp.inp", "index value\n1 7.0\n");
             read_compartments(t.frame(), link);
             return freed_now && link.further_tables.compartments == std::vector<double>{7.0};
         }},
        {"landuse_value gives a code's value, 0 for a code without one",
         [](TestFrame&) {
             FurtherTables f;
             f.highest_landuse_code = 5;
             // Code 3 lies within 1..5 but has no entry, so its value is 0. Code 6 lies above the
             // highest code, so its value is also 0.
             f.landuse_values = {{2, 10}, {5, 7}};
             return landuse_value(f, 2) == 10 && landuse_value(f, 5) == 7 && landuse_value(f, 3) == 0 &&
                    landuse_value(f, 6) == 0;
         }},
        {"crop_file_name gives a code's crop file, the unlisted one within the codes, blank outside",
         [](TestFrame&) {
             FurtherTables f;
             f.highest_landuse_code = 5;
             // Code 3 lies within 1..5 and has no entry, so it gets the unlisted name. Codes 0 and
             // 6 fall outside the codes and get an empty name.
             f.crop_file_names = {{2, "a.crp"}};
             f.unlisted_crop_file_name = "u.crp";
             return crop_file_name(f, 2) == "a.crp" && crop_file_name(f, 3) == "u.crp" && crop_file_name(f, 0).empty() &&
                    crop_file_name(f, 6).empty();
         }},
        {"copy_to_unit_range_array takes the domain's unit range out of the source",
         [](TestFrame&) {
             HydroLinkState link;
             // The domain covers units 3 to 4. The source starts at unit 1, so unit 3 is its third
             // value, 30, and unit 4 its fourth, 40.
             set_first_sw_number(link, 3);
             set_last_sw_number(link, 4);
             UnitRangeArray target;
             copy_to_unit_range_array(link, UnitRangeArray{1, {10, 20, 30, 40, 50}}, target, kSurfaceWaterDomain);
             return target.first == 3 && target.values == std::vector<int>{30, 40};
         }},
        {"set_first_sw_number sets the lowest surface-water unit",
         [](TestFrame&) {
             HydroLinkState link;
             set_first_sw_number(link, 12);
             return get_first_sw_number(link) == 12;
         }},
        {"set_last_sw_number sets the highest surface-water unit",
         [](TestFrame&) {
             HydroLinkState link;
             set_last_sw_number(link, 15);
             return get_last_sw_number(link) == 15;
         }},
        {"find_requested_item_index gives the row of a \"Table Items\" name, -1 or a stop when none",
         [](TestFrame& t) {
             t.use_control_file("PauseError No\n");
             t.open_run_files();
             HydroLinkState link;
             // Rows are counted from 1. The trailing blanks in "sv_Tact  " still find row 2. A
             // missing name gives -1 when the last argument is false and stops the run when it is
             // true.
             link.selection_settings.rows = {{"sv_Hgw", "m"}, {"sv_Tact", "mm"}};
             const bool found = find_requested_item_index(t.frame(), link, "sv_Tact  ", true) == 2 &&
                                find_requested_item_index(t.frame(), link, "sv_X", false) == -1;
             t.expect_stop([&] { find_requested_item_index(t.frame(), link, "sv_X", true); });
             return found && t.frame().errors.message_lines[0] == "ERROR can not find item for name: sv_X";
         }},
        {"find_slot_by_name gives the domain's slot of a name, 0 outside the domains, a stop when none",
         [](TestFrame& t) {
             t.use_control_file("PauseError No\n");
             t.open_run_files();
             // Trailing blanks are ignored, and domain 4 gives slot 0. Lower-case "tpot" stops the
             // run, so the name match is case-sensitive.
             const bool found = find_slot_by_name(t.frame(), kSvatDomain, "Tpot  ") == kSlotTpot &&
                                find_slot_by_name(t.frame(), 4, "Tpot") == 0;
             t.expect_stop([&] { find_slot_by_name(t.frame(), kSvatDomain, "tpot"); });
             return found && t.frame().errors.message_lines[0] == "ERROR can not find layer for key item: tpot";
         }},
        {"free_domain_layers frees the domain's layers only, and ignores another domain",
         [](TestFrame&) {
             HydroLinkState link;
             // Two svat layers and one vg layer. Freeing the svat domain and then domain 4 must
             // leave the vg layer filled.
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
             // current_step counts from 1, so step 2 reads steps[1]. Step 3 lies past the two
             // steps and gives 0, as does domain 0.
             table.steps.resize(2);
             table.steps[1].date_time = 20200102.120000;
             table.current_step = 2;
             const bool current = entity_table_value(link, kSvatDomain) == 20200102.120000;
             table.current_step = 3;
             return current && entity_table_value(link, kSvatDomain) == 0.0 && entity_table_value(link, 0) == 0.0;
         }},
        {"get_svat_area gives a listed svat's area, 0 for another",
         [](TestFrame&) {
             HydroLinkState link;
             SvatAttributeValues a, b;
             a.area = 100.0;
             b.area = 250.0;
             // Areas are looked up by svat id, not by position. Id 4 is not listed and gives 0.
             link.svat_attributes.assign({3, 5}, {a, b});
             return get_svat_area(link, 5) == 250.0 && get_svat_area(link, 3) == 100.0 && get_svat_area(link, 4) == 0.0;
         }},
        {"get_area_value gives the area of a cell, of an output area and of all cells, 0 outside the domains",
         [](TestFrame&) {
             // The areas 80, 450 and 730 are those of the LinkRun fixture after setup.
             LinkRun r;
             r.setup();
             return get_area_value(r.link, kSvatDomain, {.cell = 4}) == 80.0 &&
                    get_area_value(r.link, kSvatDomain, {.area = 2}) == 450.0 &&
                    get_area_value(r.link, kSvatDomain, {.all = true}) == 730.0 &&
                    get_area_value(r.link, 4, {.all = true}) == 0.0;
         }},
        {"drought_damage_fraction follows the drought curve through its three parts",
         [](TestFrame&) {
             // At 0.85, above the upper threshold, the fraction is 0.1 × (1 − 0.85) / (1 − 0.7) =
             // 0.05. At 0.5, halfway between 0.7 and 0.3, it lies halfway from 0.1 to 0.5, giving
             // 0.3. At 0.2 it stays at 0.5, and at 1.0 it is 0.
             CropParameters p;
             p.drought_max_rate = 0.1;
             p.drought_upper_threshold = 0.7;
             p.drought_rate_at_lower = 0.5;
             p.drought_lower_threshold = 0.3;
             return near(drought_damage_fraction(p, 0.85), 0.05) && near(drought_damage_fraction(p, 0.5), 0.3) &&
                    drought_damage_fraction(p, 0.2) == 0.5 && drought_damage_fraction(p, 1.0) == 0.0;
         }},
        {"inundation_damage_fraction rises from its threshold by its slope up to 1",
         [](TestFrame&) {
             CropParameters p;
             // (3 − 2) × 0.25 = 0.25. At 6 the slope gives (6 − 2) × 0.25 = 1.0. At 1, below the
             // threshold, the fraction is 0.
             p.inundation_threshold = 2;
             p.inundation_slope = 0.25;
             return inundation_damage_fraction(p, 3) == 0.25 && inundation_damage_fraction(p, 6) == 1.0 &&
                    inundation_damage_fraction(p, 1) == 0.0;
         }},
        {"waterlogging_damage_fraction follows the waterlogging curve through its three parts",
         [](TestFrame&) {
             CropParameters p;
             // At 0.8 the fraction is 0.3 × (1 − 0.8) / (1 − 0.6) = 0.15. At 0.4, halfway between
             // 0.6 and 0.2, it lies halfway from 0.3 to 1, giving 0.65. At 0.2 it reaches 1, and
             // at 1.0 it is 0.
             p.waterlogging_rate = 0.3;
             p.waterlogging_upper_threshold = 0.6;
             p.waterlogging_lower_threshold = 0.2;
             return near(waterlogging_damage_fraction(p, 0.8), 0.15) && near(waterlogging_damage_fraction(p, 0.4), 0.65) &&
                    waterlogging_damage_fraction(p, 0.2) == 1.0 && waterlogging_damage_fraction(p, 1.0) == 0.0;
         }},
        {"salinity_damage_fraction rises from its threshold by its slope up to 1",
         [](TestFrame&) {
             CropParameters p;
             // 3 gives 0.25. At 7 the slope would give (7 − 2) × 0.25 = 1.25, which is held at 1.
             // At the threshold itself the fraction is 0.
             p.salinity_threshold = 2;
             p.salinity_slope = 0.25;
             return salinity_damage_fraction(p, 3) == 0.25 && salinity_damage_fraction(p, 7) == 1.0 &&
                    salinity_damage_fraction(p, 2) == 0.0;
         }},
        {"soil_map_unit_count gives 370 units for the 2016 soil map (also by default), 72 for 2012, else 0",
         [](TestFrame&) {
             // Each call gets a fresh frame and tables. An edition stored as already read
             // overrides the control file: "1999" gives 0 even though the control file says 2012.
             // A control file without zireltype gives 370.
             auto count = [](const char* items, const char* edition_read_before) {
                 TestFrame f;
                 f.use_control_file(items);
                 CropTables tables;
                 if (edition_read_before) {
                     tables.zireltype_read = true;
                     tables.zireltype_setting = edition_read_before;
                 }
                 return soil_map_unit_count(f.frame(), tables);
             };
             return count("zireltype 2012\n", nullptr) == 72 && count("zireltype 2016\n", nullptr) == 370 &&
                    count("PauseError No\n", nullptr) == 370 && count("zireltype 2012\n", "1999") == 0;
         }},
        {"reset_result_tables frees the evaluation's layers (5) or the long-term ones (8)",
         [](TestFrame&) {
             // Each set holds one filled layer. Kind 7 frees neither, kind 5 frees only the
             // evaluation layers, and kind 8 then frees the long-term ones.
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
}

}  // namespace kelvaro::testing
