#include "evaluation/sprinkling_costs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "crop_damage/evaluation_cell_sets.hpp"
#include "evaluation/evaluation_state.hpp"
#include "evaluation/yearly_files.hpp"
#include "evaluation/yearly_table_text.hpp"
#include "frame/cell_parts.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/part_failures.hpp"
#include "frame/run_log.hpp"
#include "frame/text_input.hpp"

namespace kelvaro {

namespace {

namespace s = evaluation_slot;

// A cost rate: a map for this year only, or a number that replaces the
// built-in rate for this and later years.
struct RateItem {
    const char* item;
    int slot;
    const char* description;
    const char* unit;
    double CropYieldConstants::*rate;
};

constexpr RateItem kLabour{"arbeidskosten", s::labour_cost_rate, "cost of labour for sprinkling", "Euro.mm-1.ha-1",
                           &CropYieldConstants::labour_rate};
constexpr RateItem kEnergy{"energiekosten", s::energy_cost_rate, "cost of energy for sprinkling", "Euro.mm-1.ha-1",
                           &CropYieldConstants::energy_rate};
constexpr RateItem kLevySurface{"heffing oppw.beregening", s::levy_rate_surface_water,
                                "tax sprinkling from surface water", "Euro.m-3",
                                &CropYieldConstants::levy_surface_water};
constexpr RateItem kLevyGround{"heffing gw.beregening", s::levy_rate_groundwater, "tax sprinkling from groundwater",
                               "Euro.m-3", &CropYieldConstants::levy_groundwater};
constexpr RateItem kFixedItems[] = {
    {"invest. oppw.beregening", s::investment_surface_water, "cost of investment sprinkling from surface water",
     "Euro.ha-1", &CropYieldConstants::investment_surface_water},
    {"invest. gw.beregening", s::investment_groundwater, "cost of investment sprinkling from groundwater",
     "Euro.ha-1", &CropYieldConstants::investment_groundwater},
    {"afschrijfper. oppw.beregening", s::write_off_surface_water,
     "period of write off sprinkling from surface water", "year", &CropYieldConstants::write_off_surface_water},
    {"afschrijfper. gw.beregening", s::write_off_groundwater, "period of write off sprinkling from groundwater",
     "year", &CropYieldConstants::write_off_groundwater},
    {"onderh. en verz. oppw.beregening", s::maintenance_surface_water,
     "maintenance and insurance sprinkling from surface water", "%",
     &CropYieldConstants::maintenance_surface_water},
    {"onderh. en verz. gw.beregening", s::maintenance_groundwater,
     "maintenance and insurance sprinkling from groundwater", "%", &CropYieldConstants::maintenance_groundwater},
    {"rentevoet", s::interest_rate, "irate", "%", &CropYieldConstants::interest_rate},
};

// The number of a map-or-number item whose value has the form of a number;
// one too large for a double is no number.
double number_of(Frame& frame, std::string_view item, std::string_view value) {
    double v = 0.0;
    std::size_t pos = 0;
    if (!parse_free_real(next_free_word(value, pos), v)) raise_error(frame, 1010, item, kFormatErrorStatus);
    return v;
}

// The type of sprinkling is the per-step model's grid while that model runs
// alongside, else the user's map or number.
const char* sprinkling_type_item(const Frame& frame) {
    const char* item = frame.state.evaluation.preprocessor_on ? "uitv. beregeningstype" : "beregeningstype";
    return item;
}

[[noreturn]] void stop_write_off(Frame& frame, const std::string& where) {
    raise_error(frame, 9901, {}, std::nullopt, "ERROR write-off period of sprinkling should be above 0, " + where);
}

void read_rate(YearEnd& c, const RateItem& r) {
    const std::optional<std::string> value = optional_control_item(c.frame, r.item);
    if (!value) return;
    if (is_not_number_text(*value)) {
        read_slot_map(c.frame, c.grids, c.set, r.slot, plain_map_name(c.frame, *value), r.description, r.unit);
        return;
    }
    const double number = number_of(c.frame, r.item, *value);
    if ((r.rate == &CropYieldConstants::write_off_surface_water ||
         r.rate == &CropYieldConstants::write_off_groundwater) &&
        !(number > 0.0)) {
        stop_write_off(c.frame, "item: " + std::string(r.item));
    }
    c.state.constants.*(r.rate) = number;
}

// The rate at cell k: its map when one was read this year, else the number.
struct Rate {
    const Layer* map;
    double number;
    double at(int k) const { return map ? map->Values[static_cast<std::size_t>(k - 1)] : number; }
};

Rate rate_of(YearEnd& c, const RateItem& r) {
    const Layer& layer = layer_in_slot(c.set, r.slot);
    return {layer.Created ? &layer : nullptr, c.state.constants.*(r.rate)};
}

// The cost rates of one water source, each from its map or its number.
struct SourceRates {
    Rate labour, energy, levy, investment, write_off, maintenance, interest;

    SprinklingRates at(int k) const {
        return {labour.at(k),    energy.at(k),      levy.at(k),    investment.at(k),
                write_off.at(k), maintenance.at(k), interest.at(k)};
    }
    // The annuity factor is the same for every cell when no map gives the
    // interest or the write-off.
    bool uniform_annuity() const { return interest.map == nullptr && write_off.map == nullptr; }
};

SourceRates source_rates(YearEnd& c, bool surface) {
    const RateItem* f = kFixedItems;
    return {rate_of(c, kLabour),
            rate_of(c, kEnergy),
            rate_of(c, surface ? kLevySurface : kLevyGround),
            rate_of(c, surface ? f[0] : f[1]),
            rate_of(c, surface ? f[2] : f[3]),
            rate_of(c, surface ? f[4] : f[5]),
            rate_of(c, f[6])};
}

std::string cell_text(const GridDefinition& set, int k) {
    const std::size_t i = static_cast<std::size_t>(k - 1);
    return row_and_column_text(set.irow[i], set.icol[i]);
}

// Labour, energy and levies alone (the fixed cost 0).
SprinklingCosts variable_sprinkling_costs(double area_m2, double depth_mm, const SprinklingRates& rates) {
    return {.labour = area_m2 / 10000.0 * depth_mm * rates.labour,
            .energy = area_m2 / 10000.0 * depth_mm * rates.energy,
            .levies = area_m2 * depth_mm / 1000.0 * rates.levy};
}

double fixed_sprinkling_cost(double area_m2, const SprinklingRates& rates, double annuity) {
    return area_m2 / 10000.0 * ((rates.maintenance / 100.0 + annuity) * rates.investment);
}

// Why a cell's fixed cost cannot be made.
enum CostFailure { kNoWriteOff = 1, kNoFiniteCost = 2 };

// One of the four costs of every cell, in parts of the cells on the run's
// team; a cell that is neither sprinkled from surface water nor from
// groundwater costs nothing. The first cell in cell order whose fixed cost
// cannot be made stops the run, however many threads.
void compute_costs(YearEnd& c, int which) {
    Layer& out = layer_in_slot(c.set, which);
    const Layer& type = layer_in_slot(c.set, s::sprinkling_type);
    const Layer& area = layer_in_slot(c.set, s::area);
    const Layer& surface = layer_in_slot(c.set, s::sprinkling_surface_water);
    const Layer& ground = layer_in_slot(c.set, s::sprinkling_groundwater);
    const SourceRates sources[2] = {source_rates(c, true), source_rates(c, false)};
    double annuity[2] = {0.0, 0.0};
    for (int i = 0; i < 2; ++i) {
        const SourceRates& r = sources[i];
        if (r.uniform_annuity()) annuity[i] = annuity_factor(r.interest.number, r.write_off.number);
    }
    const CellParts parts(c.frame, c.frame.sharing.cells, c.set.ncell);
    // A failure is at its 1-based cell, its detail 1 for sprinkling from surface water.
    PartFailures failures(parts.count());
    parts.run([&](std::size_t part, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            const double t = type.Values[i];
            if (t != 1.0 && t != 2.0) {
                out.Values[i] = 0.0;
                continue;
            }
            const bool from_surface = t == 1.0;
            const int source = from_surface ? 0 : 1;
            const int k = static_cast<int>(i + 1);
            const double a = area.Values[i];
            const SprinklingRates rates = sources[source].at(k);
            if (which != s::fixed_cost) {
                const SprinklingCosts costs =
                    variable_sprinkling_costs(a, from_surface ? surface.Values[i] : ground.Values[i], rates);
                out.Values[i] = which == s::labour_cost   ? costs.labour
                                : which == s::energy_cost ? costs.energy
                                                          : costs.levies;
                continue;
            }
            const double factor = sources[source].uniform_annuity() ? annuity[source]
                                                                    : annuity_factor(rates.interest, rates.write_off);
            const double fixed = fixed_sprinkling_cost(a, rates, factor);
            // A write-off period of 0 or less is the cause to tell, whatever cost it made.
            const int failure = !(rates.write_off > 0.0) ? kNoWriteOff : std::isfinite(fixed) ? 0 : kNoFiniteCost;
            if (failure != 0) {
                failures.fail(part, {failure, 0, static_cast<std::size_t>(k), from_surface ? 1 : 0});
                return;
            }
            out.Values[i] = fixed;
        }
    });
    if (const PartFailure* f = failures.first()) {
        const int cell = static_cast<int>(f->at);
        if (f->code == kNoWriteOff) {
            const Layer& map =
                layer_in_slot(c.set, f->detail != 0 ? s::write_off_surface_water : s::write_off_groundwater);
            stop_write_off(c.frame, "map: " + map.FileName + " at " + cell_text(c.set, cell));
        }
        raise_error(c.frame, 9901, {}, std::nullopt,
                    "ERROR fixed cost of sprinkling is no finite number at " + cell_text(c.set, cell) +
                        ": check the interest rate, write-off period, maintenance and investment");
    }
}

// One cost grid of the year from its rates, whose maps are freed after.
template <class Rates>
void cost_grid(YearEnd& c, int slot, const char* item, const char* description, const Rates& rates) {
    for (const RateItem& r : rates) read_rate(c, r);
    create_yearly_grid(c, slot, item, description, "Euro");
    compute_costs(c, slot);
    write_yearly_grid(c, slot, c.state.cost_format);
    for (const RateItem& r : rates) free_slots(c.set, {r.slot});
}

// The cells whose sprinkled water of the year the costs leave out: a cell
// is costed for the water of its own type of sprinkling only, so water from
// the other source, or water on a cell of neither type, reaches neither the
// costs nor the sprinkling tables. One log line a year counts them.
void log_water_not_costed(YearEnd& c) {
    const double* type = layer_in_slot(c.set, s::sprinkling_type).Values.data();
    const double* surface = layer_in_slot(c.set, s::sprinkling_surface_water).Values.data();
    const double* ground = layer_in_slot(c.set, s::sprinkling_groundwater).Values.data();
    const CellParts parts(c.frame, c.frame.sharing.cells, c.set.ncell);
    struct Count {
        long long other_source = 0, no_type = 0;
    };
    std::vector<Count> counts(parts.count());
    parts.run([&](std::size_t part, std::size_t first, std::size_t last) {
        Count& n = counts[part];
        for (std::size_t i = first; i < last; ++i) {
            const double t = type[i];
            if (t == 1.0) {
                n.other_source += ground[i] > 0.0 ? 1 : 0;
            } else if (t == 2.0) {
                n.other_source += surface[i] > 0.0 ? 1 : 0;
            } else {
                n.no_type += surface[i] > 0.0 || ground[i] > 0.0 ? 1 : 0;
            }
        }
    });
    Count all;
    for (const Count& n : counts) {
        all.other_source += n.other_source;
        all.no_type += n.no_type;
    }
    const long long cells = all.other_source + all.no_type;
    std::string line = "sprinkling costs " + year_text(evaluated_year(c.frame)) + ": sprinkled water of " +
                       std::to_string(cells) + " cells not costed";
    if (cells > 0) {
        line = "WARNING " + line + " (" + std::to_string(all.other_source) +
               " sprinkled from the other source than their type of sprinkling, " + std::to_string(all.no_type) +
               " without a type of sprinkling 1 or 2)";
    }
    log_xml_line(c.frame, line);
}

}  // namespace

void read_sprinkling_type(Frame& frame, GridState& grids, GridDefinition& set, int slot) {
    const char* item = sprinkling_type_item(frame);
    const std::string value = get_control_item(frame, item);
    const char* description = "type of sprinkling (1=surface water, 2=groundwater)";
    if (is_not_number_text(value)) {
        // The damage model writes its nodata where a svat's table line names
        // no source: such a cell is not sprinkled, as any type but 1 and 2.
        read_slot_map(frame, grids, set, slot, plain_map_name(frame, value), description, "-",
                      CellWithoutData::kept);
        return;
    }
    create_slot(frame, set, slot, description, "-", value, false);
    Layer& layer = layer_in_slot(set, slot);
    std::fill(layer.Values.begin(), layer.Values.end(), number_of(frame, item, value));
}

void check_sprinkling_type_map(InputMapCheck& check) {
    if (!check.per_step()) check.map_or_number(sprinkling_type_item(check.frame()), true);
}

double annuity_factor(double interest_percent, double write_off_years) {
    const double r = interest_percent / 100.0;
    // At r = 0 the annuity is the straight-line write-off, its limit.
    if (r == 0.0) return 1.0 / write_off_years;
    const double growth = std::pow(1.0 + r, write_off_years);
    return r * growth / (growth - 1.0);
}

SprinklingCosts sprinkling_costs(double area_m2, double depth_mm, const SprinklingRates& rates) {
    SprinklingCosts c = variable_sprinkling_costs(area_m2, depth_mm, rates);
    c.fixed = fixed_sprinkling_cost(area_m2, rates, annuity_factor(rates.interest, rates.write_off));
    return c;
}

void check_sprinkling_cost_maps(InputMapCheck& check) {
    // In the order of the year end's reads. The type and the amounts are
    // the per-step model's grids while it runs alongside.
    check_sprinkling_type_map(check);
    if (!check.per_step()) {
        check.user_yearly("oppw.beregening");
        check.user_yearly("gw.beregening");
    }
    for (const RateItem& r : {kLabour, kEnergy, kLevySurface, kLevyGround}) check.map_or_number(r.item, false);
    for (const RateItem& r : kFixedItems) check.map_or_number(r.item, false);
}

void update_sprinkling_costs(YearEnd& c) {
    Frame& frame = c.frame;
    EvaluationState& state = c.state;
    read_crop_data_files(frame, state.constants);
    if (!std::exchange(state.sprinkling_first_call_done, true)) {
        read_format_item(frame, "Format kosten", state.cost_format);
    }
    show_module(frame, "main (update cost of sprinkling)");
    read_sprinkling_type(frame, c.grids, c.set, s::sprinkling_type);
    read_yearly_input(c, s::sprinkling_surface_water, "oppw.beregening", "sprinkling precipitation from surface water",
                      "mm");
    read_yearly_input(c, s::sprinkling_groundwater, "gw.beregening", "sprinkling precipitation from groundwater", "mm");
    cost_grid(c, s::labour_cost, "uitv. arbeidskosten", "sprinkling cost of labour", std::array{kLabour});
    cost_grid(c, s::energy_cost, "uitv. energiekosten", "sprinkling cost of energy", std::array{kEnergy});
    cost_grid(c, s::levies, "uitv. heffingen", "sprinkling cost tax", std::array{kLevySurface, kLevyGround});
    cost_grid(c, s::fixed_cost, "uitv. vaste kosten", "sprinkling cost fixed", kFixedItems);
    log_water_not_costed(c);

    aggregate_by_district_and_crop(frame, state.aggregation, c.set, state.constants, 1);
    free_slots(c.set, {s::sprinkling_surface_water, s::sprinkling_groundwater, s::sprinkling_type, s::labour_cost,
                       s::energy_cost, s::levies, s::fixed_cost});

    write_sprinkling_tables(frame, state);
    release_aggregation_tables(state.aggregation, 1);
    show_module(frame, "main (done)");
}

}  // namespace kelvaro
