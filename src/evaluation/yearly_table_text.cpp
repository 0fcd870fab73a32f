#include "evaluation/yearly_table_text.hpp"

#include <array>
#include <functional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "evaluation/evaluation_state.hpp"
#include "evaluation/yearly_files.hpp"
#include "frame/control_file.hpp"
#include "frame/run_log.hpp"
#include "frame/switches.hpp"
#include "frame/text_format.hpp"

namespace kelvaro {

namespace {

constexpr std::array<std::string_view, kModelCropCount> kModelCropLabels = {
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

// What a yearly table writes at its first write in a run, before its first
// year: nothing, the crops with cells, or those and the damage components.
enum class Head { none, crops, crops_and_damage };

struct YearlyTable {
    std::string_view item;  // names the file
    Head head;
    std::string_view title;        // of each year's block, before the year
    std::string_view log_text;     // of each year's log line, before the year
    std::string_view header = {};  // of the rows of each district
    bool total_row = false;        // after them, the row of all crops
};

constexpr YearlyTable kAmountsTable{"uitv. beregeningsgiften tabel", Head::none, "KELVARO beregeningsgiften: ",
                                    "Sprinkling info for each district for year: ", kAmountsHeader, true};
constexpr YearlyTable kCostsTable{"uitv. beregeningskosten tabel", Head::crops, "KELVARO beregeningskosten: ",
                                  "Sprinkling cost for each district for year: ", kCostsHeader, true};
constexpr YearlyTable kDamageTable{"uitv. dervingsfracties tabel", Head::crops_and_damage, "KELVARO dervingsfracties: ",
                                   "Crop damagefractions for year: ", kDamageHeader};
constexpr YearlyTable kYieldTable{"uitv. gewasopbrengst tabel", Head::crops_and_damage, "KELVARO gewasopbrengst: ",
                                  "Crop yield information for year: ", kYieldHeader};
constexpr YearlyTable kValueTable{"uitv. gewaswaarde tabel", Head::crops_and_damage, "KELVARO gewaswaarde: ",
                                  "Crop value information for year: "};
constexpr YearlyTable kKeuroTable{"uitv. gewasopbrengst euro tabel", Head::crops_and_damage,
                                  "KELVARO gewasopbrengst in Keuro: ", "Crop yield information for year: ",
                                  kYieldHeader};

// The item's file name, or empty when the item is absent.
std::string table_item(Frame& frame, std::string_view item) {
    const std::optional<std::string> value = optional_control_item(frame, item);
    return value ? yearly_table_file_name(*value) : std::string();
}

void between_rules(YearlyTableFile& file, const std::string& text, std::size_t rule_length) {
    const std::string rule(rule_length, '-');
    file.line(rule);
    file.line(text);
    file.line(rule);
}

// `heading`, then the label of every crop of the index that has cells.
void crop_head(YearlyTableFile& file, std::string_view heading, std::span<const std::string_view> labels,
               const DistrictCropIndex& index, const std::function<bool(int)>& has_cells) {
    file.line(heading);
    for (int c = 1; c <= index.crop_count(); ++c) {
        const std::size_t crop = static_cast<std::size_t>(index.crop_id_of_index(c));
        if (has_cells(c) && crop >= 1 && crop <= labels.size()) file.line(labels[crop - 1]);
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

// The columns after the crop of a row of crop index c (0: all crops).
template <class Element>
using RowText = std::function<std::string(int c, const Element&)>;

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
            if (x.cell_count != 0) file.line(format_int(index.crop_id_of_index(c), 10) + row(c, x));
        }
        if (total_row) file.line("    Totaal" + row(0, table.at(d, 0)));
    };
    if (index.district_count() > 1) {
        file.line("");
        file.line("Totaal");
        block(0);
    }
    for (int d = 1; d <= index.district_count(); ++d) {
        file.line("");
        file.line("District: " + format_int(index.district_id_of_index(d), 10));
        block(d);
    }
}

std::string fixed_columns(std::initializer_list<double> values, int width, int decimals) {
    std::string text;
    for (double v : values) append_fixed(text, v, width, decimals);
    return text;
}

// The header and the row of every crop with cells: its price, area,
// potential and actual value, and what the damage cost.
template <class Element>
void value_rows(YearlyTableFile& file, const CropTable<Element>& table) {
    const DistrictCropIndex& index = *table.index;
    file.line("");
    file.line(kValueHeader);
    for (int c = 1; c <= index.crop_count(); ++c) {
        const Element& x = table.at(c);
        if (x.cell_count == 0) continue;
        file.line(format_int(index.crop_id_of_index(c), 10) + format_fixed(x.price, 12, 3) +
                  fixed_columns({x.area, x.potential_value, x.actual_value, x.potential_value - x.actual_value},
                                12, 2));
    }
}

// The price at which cell values are counted: none once it reached the cap.
double value_price(double price) { return price < kPriceCap ? price : 0.0; }

// The yearly table `t` when its item is present: at its first write in a
// run its head, then the year's title, `body` and the log line.
void write_yearly_table(Frame& frame, const YearlyTable& t, bool& written, const DistrictCropIndex& index,
                        const std::function<bool(int)>& has_cells, const std::function<void(YearlyTableFile&)>& body) {
    const std::string name = table_item(frame, t.item);
    if (name.empty()) return;
    YearlyTableFile file(frame, name, std::exchange(written, true));
    const int year = evaluated_year(frame);
    if (file.first_write() && t.head != Head::none) {
        crop_head(file, "KELVARO gewassen: ", kModelCropLabels, index, has_cells);
        if (t.head == Head::crops_and_damage) damage_head(frame, file);
    }
    // The rules are as long as the title with a year of four digits.
    between_rules(file, std::string(t.title) + year_text(year), t.title.size() + 4);
    body(file);
    file.finish(std::string(t.log_text) + year_text(year));
}

template <class Element>
void write_district_table(Frame& frame, const YearlyTable& t, bool& written, const DistrictCropTable<Element>& table,
                          const std::type_identity_t<RowText<Element>>& row) {
    write_yearly_table(frame, t, written, *table.index, [&](int c) { return table.at(0, c).cell_count != 0; },
                       [&](YearlyTableFile& file) { district_blocks(file, table, t.header, row, t.total_row); });
}

constexpr std::array<std::string_view, kDokaCropCount> kDokaCropLabels = {
    "-  1: gras zonder herinzaaingskosten", "-  2: gras zonder herinzaaingskosten", "-  3: aardappelen",
    "-  4: suikerbieten",  "-  5: granen",      "-  6: grove zomergroenten", "-  7: wintergroenten",
    "-  8: bladgroenten",  "-  9: snijmais",    "- 10: bloembollen",         "- 11: groot fruit",
    "- 12: klein fruit",   "- 13: boomteelt",   "- 14: overige boomteelt"};

constexpr std::string_view kLongTermDamageHeader =
    "     Gewas         Areaal        droogte  wateroverlast         totaal";

// A long-term table, written once: the DOKA crops with cells, then the title
// between rules as long as it.
void long_term_head(YearlyTableFile& file, const DistrictCropIndex& index, const std::function<bool(int)>& has_cells,
                    const std::string& title) {
    crop_head(file, "DOKA gewassen: ", kDokaCropLabels, index, has_cells);
    file.line("");
    between_rules(file, title, title.size());
}

}  // namespace

void write_sprinkling_tables(Frame& frame, EvaluationState& state) {
    const auto& table = state.aggregation.sprinkling;
    if (!table.allocated) return;
    write_district_table(frame, kAmountsTable, state.tables.sprinkling_amounts_written, table,
                         [](int, const SprinklingElement& x) {
                             return fixed_columns({x.area, x.area_surface_water, x.area_groundwater,
                                                   x.sprinkling_surface_water, x.sprinkling_groundwater},
                                                  15, 1);
                         });
    write_district_table(frame, kCostsTable, state.tables.sprinkling_costs_written, table,
                         [](int, const SprinklingElement& x) {
                             const double total = x.labour_cost + x.energy_cost + x.tax + x.fixed_cost;
                             return fixed_columns({x.labour_cost, x.energy_cost, x.tax, x.fixed_cost, total}, 15, 1);
                         });
}

void write_damage_and_yield_tables(Frame& frame, EvaluationState& state) {
    const auto& table = state.aggregation.damage_yield;
    if (!table.allocated) return;
    write_district_table(frame, kDamageTable, state.tables.damage_fractions_written, table,
                         [](int, const DamageYieldElement& x) {
                             return format_fixed(x.area, 15, 1) +
                                    fixed_columns({x.drought_damage, x.inundation_damage, x.waterlogging_damage,
                                                   x.salinity_damage, x.total_damage},
                                                  15, 2);
                         });
    write_district_table(frame, kYieldTable, state.tables.crop_yield_written, table,
                         [](int, const DamageYieldElement& x) {
                             return fixed_columns({x.area, x.long_term_yield, x.potential_yield, x.actual_yield,
                                                   x.potential_yield - x.actual_yield},
                                                  15, 1);
                         });
}

void write_value_tables(Frame& frame, EvaluationState& state) {
    const auto& values = state.aggregation.crop_value;
    if (!values.allocated) return;
    write_yearly_table(frame, kValueTable, state.tables.crop_value_written, *values.index,
                       [&](int c) { return values.at(c).cell_count != 0; },
                       [&](YearlyTableFile& file) { value_rows(file, values); });
    const auto& table = state.aggregation.damage_yield;
    if (table.allocated) {
        write_district_table(frame, kKeuroTable, state.tables.crop_yield_euro_written, table,
                             [&](int c, const DamageYieldElement& x) {
                                 // Thousands of euros at the year's price, as the cell values count them.
                                 const double keuro = value_price(values.at(c).price) * x.area / 1000.0;
                                 const double potential = x.potential_yield * keuro;
                                 const double actual = x.actual_yield * keuro;
                                 return fixed_columns(
                                     {x.area, x.long_term_yield * keuro, potential, actual, potential - actual}, 15, 1);
                             });
    } else if (const std::string name = table_item(frame, kKeuroTable.item); !name.empty()) {
        // The money per district needs this year's means per district,
        // which only the crop yield module with its damage table makes.
        log_xml_line(frame, "WARNING table " + name +
                                " not written: it needs module b with the item \"uitv. dervingsfracties tabel\"");
    }
}

void write_long_term_damage_table(Frame& frame, const AggregationTables& tables, const std::string& file_name) {
    const auto& table = tables.long_term_damage;
    YearlyTableFile file(frame, file_name, false);
    long_term_head(file, tables.long_term_index, [&](int c) { return table.at(0, c).cell_count != 0; },
                   "KELVARO langjarig gemiddelde dervingsfractie");
    district_blocks<LongTermDamageElement>(
        file, table, kLongTermDamageHeader,
        [](int, const LongTermDamageElement& x) {
            return format_fixed(x.area, 15, 1) + fixed_columns({x.drought_damage, x.wet_damage, x.total_damage}, 15, 2);
        },
        false);
    file.finish("Long term damagefractions for each district");
}

void write_long_term_value_table(Frame& frame, const AggregationTables& tables, const std::string& file_name) {
    const auto& table = tables.long_term_value;
    YearlyTableFile file(frame, file_name, false);
    long_term_head(file, tables.long_term_index, [&](int c) { return table.at(c).cell_count != 0; },
                   "KELVARO langjarig gemiddelde gewaswaarde");
    value_rows(file, table);
    file.finish("Crop information for long term average");
}

}  // namespace kelvaro
