#include "evaluation/yearly_table_text.hpp"

#include <array>
#include <cmath>
#include <functional>

#include "evaluation/evaluation_state.hpp"
#include "evaluation/yearly_files.hpp"
#include "frame/control_file.hpp"
#include "frame/frame.hpp"
#include "frame/run_log.hpp"
#include "frame/switches.hpp"
#include "frame/text_format.hpp"

namespace kelvaro {

namespace {

constexpr std::array<std::string_view, kModelCropCount> kCropLabels = {
    "-  1: gras",         "-  2: mais",         "-  3: aardappelen",
    "-  4: (suiker)bieten", "-  5: granen",     "-  6: overig",
    "-  7: boomteelt",    "-  8: glastuinbouw", "-  9: groot fruit",
    "- 10: klein fruit",  "- 11: bollen",       "- 12: loofbos",
    "- 13: naaldbos",     "- 14: openbegroeid natuurgebied", "- 15: kale grond in natuurgebied"};

constexpr std::string_view kAmountsHeader =
    "     Gewas         Areaal   Areaal oppw.     Areaal gw.   Bereg. oppw.     Bereg. gw.";
constexpr std::string_view kCostsHeader =
    "     Gewas  Arbeidskosten  Energiekosten      Heffingen   Vaste kosten  Totale kosten";
constexpr std::string_view kDamageHeader =
    "     Gewas         Areaal        Droogte      Inundatie    Verdrassing           Zout         Totaal";
constexpr std::string_view kYieldHeader =
    "     Gewas         Areaal   AvgOpbrengst   PotOpbrengst   ActOpbrengst        Derving";
constexpr std::string_view kValueHeader =
    "     Gewas       Prijs      Areaal   PotWaarde   ActWaarde     Derving";

// The item's file name, or empty when the item is absent.
std::string table_item(Frame& frame, std::string_view item) {
    const std::string value = get_control_item(frame, item, 1, "O");
    return value == kItemNotFound ? std::string() : yearly_table_file_name(value);
}

void title_block(YearlyTableFile& file, int rule_length, std::string_view title, int year) {
    const std::string rule(static_cast<std::size_t>(rule_length), '-');
    file.line(rule);
    file.line(std::string(title) + year_text(year));
    file.line(rule);
}

void crop_head(YearlyTableFile& file, const DistrictCropIndex& index, const std::function<bool(int)>& has_cells) {
    file.line("KELVARO gewassen: ");
    for (int c = 1; c <= index.crop_count(); ++c) {
        const std::string_view label = model_crop_label(index.crop_id_of_index(c));
        if (has_cells(c) && !label.empty()) file.line(label);
    }
}

void damage_head(Frame& frame, YearlyTableFile& file) {
    file.line("");
    file.line("KELVARO instelling schadecomponenten: ");
    if (drought_damage_enabled(frame)) file.line("- droogte");
    if (inundation_damage_enabled(frame)) file.line("- inundatie");
    if (waterlogging_damage_enabled(frame)) file.line("- verdrassing");
    if (salinity_damage_enabled(frame)) file.line("- zout");
    file.line("");
}

template <class Element>
using RowText = std::function<std::string(int d, int c, const Element&)>;

// "Totaal" over all districts when there is more than one, then every
// district; each with the rows of the crops that have cells there and, with
// `total_row`, the row of all crops.
template <class Element>
void district_blocks(YearlyTableFile& file, const DistrictCropTable<Element>& table, std::string_view header,
                     const RowText<Element>& row, bool total_row) {
    const DistrictCropIndex& index = *table.index;
    const auto block = [&](int d) {
        file.line(header);
        for (int c = 1; c <= index.crop_count(); ++c) {
            const Element& x = table.at(d, c);
            if (x.cell_count != 0) {
                std::string text;
                append_int(text, index.crop_id_of_index(c), 10);
                file.line(text + row(d, c, x));
            }
        }
        if (total_row) file.line("    Totaal" + row(d, 0, table.at(d, 0)));
    };
    if (index.district_count() > 1) {
        file.line("");
        file.line("Totaal");
        block(0);
    }
    for (int d = 1; d <= index.district_count(); ++d) {
        file.line("");
        std::string text = "District: ";
        append_int(text, index.district_id_of_index(d), 10);
        file.line(text);
        block(d);
    }
}

std::string fixed_columns(std::initializer_list<double> values, int width, int decimals) {
    std::string text;
    for (double v : values) append_fixed(text, v, width, decimals);
    return text;
}

// The price at which cell values are counted: none once it reached the cap.
double value_price(double price) { return price < kPriceCap ? price : 0.0; }

}  // namespace

std::string_view model_crop_label(int crop) {
    return crop >= 1 && crop <= kModelCropCount ? kCropLabels[static_cast<std::size_t>(crop - 1)]
                                                : std::string_view();
}

void write_sprinkling_tables(Frame& frame, EvaluationState& state) {
    const auto& table = state.aggregation.sprinkling;
    if (!table.allocated) return;
    const int year = evaluated_year(frame);
    if (const std::string name = table_item(frame, "uitv. beregeningsgiften tabel"); !name.empty()) {
        YearlyTableFile file(frame, name, state.tables.sprinkling_amounts_written);
        title_block(file, 31, "KELVARO beregeningsgiften: ", year);
        district_blocks<SprinklingElement>(
            file, table, kAmountsHeader,
            [](int, int, const SprinklingElement& x) {
                return fixed_columns({x.area, x.area_surface_water, x.area_groundwater, x.sprinkling_surface_water,
                                      x.sprinkling_groundwater},
                                     15, 1);
            },
            true);
        file.finish("Sprinkling info for each district for year: ", year);
    }
    if (const std::string name = table_item(frame, "uitv. beregeningskosten tabel"); !name.empty()) {
        YearlyTableFile file(frame, name, state.tables.sprinkling_costs_written);
        if (file.first_write()) {
            crop_head(file, *table.index, [&](int c) { return table.at(0, c).cell_count != 0; });
        }
        title_block(file, 31, "KELVARO beregeningskosten: ", year);
        district_blocks<SprinklingElement>(
            file, table, kCostsHeader,
            [](int, int, const SprinklingElement& x) {
                const double total = x.labour_cost + x.energy_cost + x.tax + x.fixed_cost;
                return fixed_columns({x.labour_cost, x.energy_cost, x.tax, x.fixed_cost, total}, 15, 1);
            },
            true);
        file.finish("Sprinkling cost for each district for year: ", year);
    }
}

void write_damage_and_yield_tables(Frame& frame, EvaluationState& state) {
    const auto& table = state.aggregation.damage_yield;
    if (!table.allocated) return;
    const auto has_cells = [&](int c) { return table.at(0, c).cell_count != 0; };
    if (const std::string name = table_item(frame, "uitv. dervingsfracties tabel"); !name.empty()) {
        YearlyTableFile file(frame, name, state.tables.damage_fractions_written);
        const int year = evaluated_year(frame);
        if (file.first_write()) {
            crop_head(file, *table.index, has_cells);
            damage_head(frame, file);
        }
        title_block(file, 30, "KELVARO dervingsfracties: ", year);
        district_blocks<DamageYieldElement>(
            file, table, kDamageHeader,
            [](int, int, const DamageYieldElement& x) {
                std::string text;
                append_fixed(text, x.area, 15, 1);
                return text + fixed_columns({x.drought_damage, x.inundation_damage, x.waterlogging_damage,
                                             x.salinity_damage, x.total_damage},
                                            15, 2);
            },
            false);
        file.finish("Crop damagefractions for year: ", year);
    }
    if (const std::string name = table_item(frame, "uitv. gewasopbrengst tabel"); !name.empty()) {
        YearlyTableFile file(frame, name, state.tables.crop_yield_written);
        const int year = evaluated_year(frame);
        if (file.first_write()) {
            crop_head(file, *table.index, has_cells);
            damage_head(frame, file);
        }
        title_block(file, 28, "KELVARO gewasopbrengst: ", year);
        district_blocks<DamageYieldElement>(
            file, table, kYieldHeader,
            [](int, int, const DamageYieldElement& x) {
                return fixed_columns({x.area, x.long_term_yield, x.potential_yield, x.actual_yield,
                                      x.potential_yield - x.actual_yield},
                                     15, 1);
            },
            false);
        file.finish("Crop yield information for year: ", year);
    }
}

void write_value_tables(Frame& frame, EvaluationState& state) {
    const auto& values = state.aggregation.crop_value;
    const DistrictCropIndex& index = state.aggregation.evaluation_index;
    if (!values.allocated) return;
    if (const std::string name = table_item(frame, "uitv. gewaswaarde tabel"); !name.empty()) {
        YearlyTableFile file(frame, name, state.tables.crop_value_written);
        const int year = evaluated_year(frame);
        if (file.first_write()) {
            crop_head(file, index, [&](int c) { return values.at(c).cell_count != 0; });
            damage_head(frame, file);
        }
        title_block(file, 25, "KELVARO gewaswaarde: ", year);
        file.line("");
        file.line(kValueHeader);
        for (int c = 1; c <= index.crop_count(); ++c) {
            const CropValueElement& x = values.at(c);
            if (x.cell_count == 0) continue;
            std::string text;
            append_int(text, index.crop_id_of_index(c), 10);
            append_fixed(text, x.price, 12, 3);
            text += fixed_columns({x.area, x.potential_value, x.actual_value, x.potential_value - x.actual_value},
                                  12, 2);
            file.line(text);
        }
        file.finish("Crop value information for year: ", year);
    }
    if (const std::string name = table_item(frame, "uitv. gewasopbrengst euro tabel"); !name.empty()) {
        const auto& table = state.aggregation.damage_yield;
        if (!table.allocated) {
            // The money per district needs this year's means per district,
            // which only the crop yield module with its damage table makes.
            log_xml_line(frame, "WARNING table " + name +
                                    " not written: it needs module b with the item \"uitv. dervingsfracties tabel\"");
            return;
        }
        YearlyTableFile file(frame, name, state.tables.crop_yield_euro_written);
        const int year = evaluated_year(frame);
        if (file.first_write()) {
            crop_head(file, *table.index, [&](int c) { return table.at(0, c).cell_count != 0; });
            damage_head(frame, file);
        }
        title_block(file, 37, "KELVARO gewasopbrengst in Keuro: ", year);
        district_blocks<DamageYieldElement>(
            file, table, kYieldHeader,
            [&](int, int c, const DamageYieldElement& x) {
                // Thousands of euros at the year's price, as the cell values count them.
                const double keuro = value_price(values.at(c).price) * x.area / 1000.0;
                const double potential = x.potential_yield * keuro;
                const double actual = x.actual_yield * keuro;
                return fixed_columns({x.area, x.long_term_yield * keuro, potential, actual, potential - actual}, 15,
                                     1);
            },
            false);
        file.finish("Crop yield information for year: ", year);
    }
}

}  // namespace kelvaro
