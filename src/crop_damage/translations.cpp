// The land-use translations (to model crops and to DOKA crops) and the soil
// translation (to DOKA soils), each built at most once per run.
#include <optional>
#include <span>
#include <string>

#include "crop_damage/crop_defaults.hpp"
#include "crop_damage/crop_tables.hpp"
#include "crop_damage/table_files.hpp"
#include "frame/control_file.hpp"
#include "frame/frame.hpp"
#include "frame/table_reading.hpp"

namespace kelvaro {

namespace {

// The table to model crops (`model`) or to DOKA crops: every class without a
// crop, then the built-in pairs, then the pairs of the file the item names,
// each overwriting its class.
void build_landuse_table(Frame& frame, CropTables& tables, bool model) {
    // Picks the table once, so the clearing, the built-in pairs and the file pairs below all write
    // to the same one; the PairStore result is used only for the file's pairs.
    const auto set = [&](long long landuse_class, long long crop) {
        return model ? tables.set_landuse_crop(landuse_class, crop) : tables.set_landuse_doka_crop(landuse_class, crop);
    };
    // Clears every class to 0 first, so a class named neither by the built-in pairs nor by the
    // file maps to no crop.
    for (int landuse_class = 1; landuse_class <= kLanduseClassCount; ++landuse_class) set(landuse_class, 0);
    for (const LanduseDefault& pair : kLandusePairs) {
        set(pair.landuse_class, model ? pair.crop : pair.doka_crop);
    }
    // With no file name, the table holds only the built-in pairs.
    const std::optional<std::string> name =
        table_file_name(frame, model ? "KELVARO vertaling landgebruik" : "DOKA vertaling landgebruik", "O");
    if (name) {
        TableFile file(frame, *name);
        for_each_pair(file, [&](int line, int landuse_class, int crop) {
            const PairStore result = set(landuse_class, crop);
            // A pair with a class outside the table is dropped with a warning; reading goes on
            // with the next pair.
            if (result == PairStore::key_out_of_range) {
                file.warn(line, "land-use class " + std::to_string(landuse_class) + " outside 1-46, pair skipped");
            } else if (result == PairStore::value_out_of_range) {
                // The users index their 15-row (14-row) crop tables with it.
                file.warn(line, std::string(model ? "crop " : "DOKA crop ") + std::to_string(crop) +
                                    " of land-use class " + std::to_string(landuse_class) +
                                    (model ? " outside 1-15" : " outside 1-14") + ", counts as no crop");
            }
        });
        file.close();
    }
    (model ? tables.landuse_to_crop_built : tables.landuse_to_doka_crop_built) = true;
}

// Reads the control item only on the first call; the setting is "2016" unless the item gives
// exactly "2012".
void read_zireltype(Frame& frame, CropTables& tables) {
    if (tables.zireltype_read) return;
    tables.zireltype_read = true;
    tables.zireltype_setting = "2016";
    if (get_control_item(frame, "zireltype", 1, "O", "2012 2016") == "2012") tables.zireltype_setting = "2012";
}

// The number of soil units of an edition: 370 for "2016", 72 for "2012", 0 for any other text.
int edition_unit_count(const std::string& setting) {
    if (setting == "2016") return 370;
    if (setting == "2012") return 72;
    return 0;
}

}  // namespace

// Builds each land-use table at most once per run, and only when a switch needs it: the model-crop
// table for the preprocessor or modules a, b or c, the DOKA-crop table for modules d or e. Both
// can be built in one call.
void read_landuse_translation(Frame& frame, CropTables& tables) {
    const EvaluationSwitches& on = frame.state.evaluation;
    const bool crop_due = !tables.landuse_to_crop_built &&
                          (on.preprocessor_on || on.module_a || on.module_b || on.module_c);
    const bool doka_due = !tables.landuse_to_doka_crop_built && (on.module_d || on.module_e);
    if (crop_due) build_landuse_table(frame, tables, true);
    if (doka_due) build_landuse_table(frame, tables, false);
}

void read_soil_translation(Frame& frame, CropTables& tables) {
    const EvaluationSwitches& on = frame.state.evaluation;
    // Runs only for modules d or e, and only once; later calls return here.
    if (tables.soil_translation_built || !(on.module_d || on.module_e)) return;

    read_zireltype(frame, tables);
    // Sizes the translation for the edition, so that unit numbers are checked against 1..370 or
    // 1..72.
    tables.create_soil_translation(edition_unit_count(tables.zireltype_setting));

    const std::optional<std::string> name = table_file_name(frame, "DOKA vertaling bodemtype", "O");
    // Without a file, the edition's built-in list is used, its i-th entry going to unit i+1 (entry
    // 0 to unit 1).
    if (!name) {
        const std::span<const int> defaults =
            tables.zireltype_setting == "2012" ? std::span<const int>(kSoil2012) : std::span<const int>(kSoil2016);
        int unit = 0;
        for (int doka_soil : defaults) tables.set_doka_soil(++unit, doka_soil);
    } else {
        TableFile file(frame, *name);
        // Pairs whose unit lies outside the edition are skipped with a warning; any other pair is
        // stored.
        for_each_pair(file, [&](int line, int unit, int doka_soil) {
            if (tables.set_doka_soil(unit, doka_soil) == PairStore::key_out_of_range) {
                file.warn(line, "soil unit " + std::to_string(unit) + " outside 1-" +
                                    std::to_string(tables.soil_unit_count()) + ", pair skipped");
            }
        });
        file.close();
    }
    tables.soil_translation_built = true;
}

// Gives the edition's unit count without building the translation; the setting is read here if
// nothing has read it yet.
int soil_map_unit_count(Frame& frame, CropTables& tables) {
    read_zireltype(frame, tables);
    return edition_unit_count(tables.zireltype_setting);
}

}  // namespace kelvaro
