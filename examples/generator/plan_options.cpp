// The generator's options as text (KEY=VALUE), shared by the programs that
// generate runs of other sizes. One table serves both the reading of an
// option and the usage text, so that no option goes unexplained.
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "synthetic_run.hpp"

namespace kelvaro::example {

namespace {

using Field = std::variant<int SyntheticRunPlan::*, double SyntheticRunPlan::*, bool SyntheticRunPlan::*,
                           std::uint64_t SyntheticRunPlan::*, std::string SyntheticRunPlan::*,
                           std::vector<LandUseShare> SyntheticRunPlan::*>;

// One row of the option table: the key is matched exactly against the text before "=", the type of
// the member that field points to picks the parser, and form, meaning and range are used only to
// build the help text.
struct Option {
    std::string_view key;
    std::string_view form;     // what stands after "="
    Field field;
    std::string_view meaning;
    std::string_view range;    // empty: the form says it
};

// The count 22 must equal the number of rows, and the help lists the options in this order. The
// range texts appear only in the help: apply_option converts a value to the member's type without
// comparing it to them. If two rows share a key, apply_option uses only the first.
constexpr std::array<Option, 22> kOptions{{
    {"rows", "N", &SyntheticRunPlan::rows, "rows of grid cells", "1 or more; rows x cols at most 400000000"},
    {"cols", "N", &SyntheticRunPlan::cols, "columns of grid cells", "1 or more, and at least districts"},
    {"cell_size", "M", &SyntheticRunPlan::cell_size, "side of a cell in metres", "above 0 and below 10000"},
    {"x", "M", &SyntheticRunPlan::x_lower_left, "x of the grid's lower left corner, m", "any number"},
    {"y", "M", &SyntheticRunPlan::y_lower_left, "y of the grid's lower left corner, m", "any number"},
    {"whole_grid", "yes|no", &SyntheticRunPlan::whole_grid_active,
     "yes: every cell in the region; no: a blob inside the grid", ""},
    {"first_year", "YYYY", &SyntheticRunPlan::first_year, "the run starts on 1 January of this year", "1901-9000"},
    {"days", "N", &SyntheticRunPlan::days, "days simulated; the last one must end a print period",
     "1 or more"},
    {"model_step", "DAYS", &SyntheticRunPlan::model_step_days, "days per step of the hydrological results",
     "1 or more"},
    {"two_svat_share", "F", &SyntheticRunPlan::two_svat_share, "share of the cells that hold two svats, not one",
     "0-1"},
    {"districts", "N", &SyntheticRunPlan::districts, "districts: bands of columns from west to east", "1 to cols"},
    {"wet_share", "F", &SyntheticRunPlan::wet_share,
     "share of the region, from the west, low, wet and brackish", "0-1"},
    {"sprinkling_share", "F", &SyntheticRunPlan::sprinkling_share,
     "share of the svats of the dry part that sprinkle", "0-1"},
    {"land_uses", "CLASS:WEIGHT,...", &SyntheticRunPlan::land_uses,
     "land-use classes and their weights",
     "classes 1-46, weights 0 or more"},
    {"salt", "yes|no", &SyntheticRunPlan::salt, "a salt table, and the salinity damage reckoned from it", ""},
    {"salt_step", "DAYS", &SyntheticRunPlan::salt_step_days, "days between the blocks of the salt table",
     "1 or more"},
    {"run_id", "NAME", &SyntheticRunPlan::run_id, "the run's name: its control file is NAME.inp",
     "letters, digits and _"},
    {"print_step", "STEP", &SyntheticRunPlan::print_step, "the print period of the output grids and tables",
     "OneDay, OneDecade, OneMonth or OneYear"},
    {"write_layers", "yes|no", &SyntheticRunPlan::write_layers,
     "hydrological results as grids (results/layers/)", ""},
    {"write_tables", "yes|no", &SyntheticRunPlan::write_tables,
     "the same as a table per district (results/tables/)", ""},
    {"format", "ascii|idf", &SyntheticRunPlan::output_format, "the format of the output grids", ""},
    {"seed", "N", &SyntheticRunPlan::seed, "another seed makes another region, land use and weather",
     "0 to 18446744073709551615"},
}};

template <class T>
T number(std::string_view key, std::string_view value) {
    // The whole value must be consumed, so an empty value, "12abc" or "1e3" given for an int
    // throws, as does a number outside T's range. std::from_chars takes no leading "+", and for an
    // unsigned T it takes no "-", so "seed=-1" throws.
    T v{};
    const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
    if (r.ec != std::errc() || r.ptr != value.data() + value.size()) throw BadOption(std::string(key) + "=" + std::string(value));
    return v;
}

// Only the exact lower-case words are taken; "Yes" or "1" throws.
bool yes_no(std::string_view key, std::string_view value) {
    if (value == "yes") return true;
    if (value == "no") return false;
    throw BadOption(std::string(key) + "=" + std::string(value));
}

// Splits the value at commas into CLASS:WEIGHT pairs: "3:0.5,7:1" gives {3, 0.5} and {7, 1}. An
// empty value gives an empty list, and a trailing comma ends the loop. An empty pair, as in
// "1:2,,3:4", has no colon and throws; the message then shows only the key and the bad pair.
std::vector<LandUseShare> land_uses(std::string_view key, std::string_view value) {
    std::vector<LandUseShare> uses;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view pair = value.substr(0, comma);
        const std::size_t colon = pair.find(':');
        if (colon == std::string_view::npos) throw BadOption(std::string(key) + "=" + std::string(pair));
        // Both halves go through number, so "x:1" or "3:" throws like any other bad number.
        uses.push_back({number<int>(key, pair.substr(0, colon)), number<double>(key, pair.substr(colon + 1))});
        value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    }
    return uses;
}

// std::to_chars without a format writes the shortest text that reads back as the same double, such
// as "0.1" or "1e+20"; 32 characters hold any such text.
std::string shortest(double v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// An option's value in a plan, as the option would be typed.
std::string value_text(const SyntheticRunPlan& plan, const Field& field) {
    // Turns an option's value back into text that apply_option would accept: yes/no for flags, the
    // shortest form for doubles, CLASS:WEIGHT pairs for land uses and std::to_string for the
    // integer types.
    return std::visit(
        [&](auto member) -> std::string {
            const auto& v = plan.*member;
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return v ? "yes" : "no";
            } else if constexpr (std::is_same_v<T, double>) {
                return shortest(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, std::vector<LandUseShare>>) {
                std::string text;
                // An empty list is shown as default_land_uses(), so the help names a mix even when
                // the plan leaves the field empty.
                for (const LandUseShare& u : v.empty() ? default_land_uses() : v) {
                    if (!text.empty()) text += ',';
                    text += std::to_string(u.land_use) + ':' + shortest(u.weight);
                }
                return text;
            } else {
                return std::to_string(v);
            }
        },
        field);
}

}  // namespace

void apply_option(SyntheticRunPlan& s, std::string_view option) {
    // The split is at the first "=", so the value itself may contain "=". An option without "=" or
    // with a key not in the table throws with the whole option text.
    const std::size_t eq = option.find('=');
    if (eq == std::string_view::npos) throw BadOption(std::string(option));
    const std::string_view k = option.substr(0, eq);
    const std::string_view v = option.substr(eq + 1);
    for (const Option& o : kOptions) {
        if (o.key != k) continue;
        std::visit(
            [&](auto member) {
                auto& target = s.*member;
                using T = std::remove_cvref_t<decltype(target)>;
                if constexpr (std::is_same_v<T, bool>) {
                    target = yes_no(k, v);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    target = std::string(v);
                } else if constexpr (std::is_same_v<T, std::vector<LandUseShare>>) {
                    target = land_uses(k, v);
                } else {
                    target = number<T>(k, v);
                }
            },
            o.field);
        // Only the first row whose key matches is applied.
        return;
    }
    throw BadOption(std::string(option));
}

// Builds two lines per option: "  key=form  meaning", then an indented line with the range, when
// there is one, and the default taken from example_run_plan.
std::string options_help() {
    const SyntheticRunPlan defaults = example_run_plan();
    std::string text;
    for (const Option& o : kOptions) {
        text += "  " + std::string(o.key) + "=" + std::string(o.form) + "  " + std::string(o.meaning) + "\n      ";
        const std::string default_text = "default " + value_text(defaults, o.field);
        // For an option without a range, only the default is printed. Example: range "0-1" (3
        // characters) with "default 0.1" (11) stays under 70 and gives "0-1; default 0.1".
        if (!o.range.empty()) {
            // A long default (the land-use mix) goes on a line of its own.
            text += std::string(o.range) + (o.range.size() + default_text.size() > 70 ? "\n      " : "; ");
        }
        text += default_text + "\n";
    }
    return text;
}

}  // namespace kelvaro::example
