#include "evaluation/crop_data.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "crop_damage/table_files.hpp"
#include "frame/errors.hpp"
#include "frame/table_reading.hpp"
#include "frame/text_input.hpp"

namespace kelvaro {

namespace {

struct ModelCropDefault {
    double tpot;
    double yield;
    double price;
};

// Crops 1-15: gras, mais, aardappelen, (suiker)bieten, granen, overig,
// boomteelt, glastuinbouw, groot fruit, klein fruit, bollen, loofbos,
// naaldbos, openbegroeid natuurgebied, kale grond in natuurgebied.
constexpr std::array<ModelCropDefault, kModelCropCount> kModelCropDefaults{{
    {379.9, 10500, 0.113},
    {337.29, 14606, 0.111},
    {327.03, 43818, 0.144},
    {327.6, 62206, 0.073},
    {261.84, 8290, 0.208},
    {331.93, 8290, 0.446},
    {343.44, 10, 4570},
    {0, 0, 0},
    {493.15, 33628, 0.735},
    {329.79, 33628, 0.735},
    {196.26, 303748, 0.092},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
}};

struct DokaCropDefault {
    double yield;
    double price;
};

constexpr std::array<DokaCropDefault, kDokaCropCount> kDokaCropDefaults{{
    {10500, 0.113},
    {0, 0.113},
    {43818, 0.144},
    {62206, 0.073},
    {8290, 0.208},
    {8290, 0.671},
    {0, 0},
    {0, 0},
    {14606, 0.111},
    {303748, 0.092},
    {33628, 0.735},
    {33628, 0.735},
    {10, 4570},
    {0, 0},
}};

// One row of a crop data file: the crop number and `reals` reals (one or two).
struct CropRow {
    long long crop = 0;
    double values[2] = {0.0, 0.0};
    int line = 0;  // of the crop number
};

// False at the end of the file; a row cut off by the end is reported in the
// log and not returned.
bool next_crop_row(TableFile& file, int reals, CropRow& row) {
    const int count = file.next_free_record(1 + reals, row.line, [&](int i, std::string_view word) {
        if (!(i == 0 ? parse_free_int(word, row.crop) : parse_free_real(word, row.values[i - 1]))) {
            file.stop_bad_record();
        }
    });
    if (count > 0 && count < 1 + reals) file.warn(row.line, "the last row lacks values and is ignored");
    return count == 1 + reals;
}

// The user's own table: a crop the tables have no entry for would silently
// change the results if skipped.
[[noreturn]] void stop_bad_crop(Frame& frame, const TableFile& file, const CropRow& row, int last_crop) {
    set_message_line(frame, 2, "ERROR line: " + std::to_string(row.line) + ", crop number: " + std::to_string(row.crop));
    raise_error(frame, 9901, {}, std::nullopt,
                "ERROR crop number outside 1-" + std::to_string(last_crop) + " in file: " + file.name());
}

template <class Store>
void read_crop_file(Frame& frame, std::string_view item, int reals, int last_crop, Store&& store) {
    const std::optional<std::string> name = table_file_name(frame, item, "O");
    if (!name) return;
    TableFile file(frame, *name);
    CropRow row;
    while (next_crop_row(file, reals, row)) {
        if (row.crop < 1 || row.crop > last_crop) stop_bad_crop(frame, file, row, last_crop);
        store(static_cast<std::size_t>(row.crop - 1), row, file.name());
    }
    file.close();
}

}  // namespace

CropYieldConstants default_crop_yield_constants() {
    CropYieldConstants c;
    for (std::size_t k = 0; k < kModelCropDefaults.size(); ++k) {
        c.crop_long_term_tpot[k] = kModelCropDefaults[k].tpot;
        c.crop_long_term_yield[k] = kModelCropDefaults[k].yield;
        c.crop_base_price[k] = kModelCropDefaults[k].price;
    }
    for (std::size_t k = 0; k < kDokaCropDefaults.size(); ++k) {
        c.doka_crop_yield[k] = kDokaCropDefaults[k].yield;
        c.doka_crop_price[k] = kDokaCropDefaults[k].price;
    }
    return c;
}

void read_crop_data_files(Frame& frame, CropYieldConstants& constants) {
    if (constants.built) return;
    constants = default_crop_yield_constants();
    constants.built = true;

    read_crop_file(frame, "KELVARO gewasdata opbrengst", 2, kModelCropCount,
                   [&](std::size_t k, const CropRow& row, const std::string&) {
                       constants.crop_long_term_yield[k] = row.values[0];
                       constants.crop_long_term_tpot[k] = row.values[1];
                   });
    read_crop_file(frame, "DOKA gewasdata opbrengst", 1, kDokaCropCount,
                   [&](std::size_t k, const CropRow& row, const std::string&) { constants.doka_crop_yield[k] = row.values[0]; });
    read_crop_file(frame, "KELVARO gewasdata waarde", 2, kModelCropCount,
                   [&](std::size_t k, const CropRow& row, const std::string& file_name) {
        // An elasticity of exactly 0 means a fixed price.
        if (row.values[1] > 0.0) raise_error(frame, 6001, file_name);
        constants.crop_base_price[k] = row.values[0];
        constants.crop_price_elasticity[k] = row.values[1];
    });
    read_crop_file(frame, "DOKA gewasdata waarde", 1, kDokaCropCount,
                   [&](std::size_t k, const CropRow& row, const std::string&) { constants.doka_crop_price[k] = row.values[0]; });
}

}  // namespace kelvaro
