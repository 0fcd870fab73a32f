// A synthetic KELVARO run: a region of grid cells split into districts, a
// wet low part and a dry high part, land uses of most crops, and a year (or
// more) of hydrological results made up to fit them. Everything is derived
// from the parameters and a fixed seed: the same parameters write the same
// bytes on every machine.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::example {

// A land-use class of the hydrological model and its share of the land.
struct LandUseShare {
    int land_use = 0;
    double weight = 0.0;
};

struct SyntheticRunPlan {
    // The grid: rows and columns of cells of `cell_size` metres; the region
    // is an irregular blob inside it, cells outside carry no zone.
    int rows = 40;
    int cols = 60;
    double cell_size = 250.0;
    double x_lower_left = 155000.0;
    double y_lower_left = 463000.0;
    bool whole_grid_active = false;  // true: every cell lies in the region

    // Time: `days` simulated days from 1 January of `first_year`; the
    // hydrological model writes one step every `model_step_days` days.
    int first_year = 2020;
    int days = 366;
    int model_step_days = 1;

    // Svats: the share of cells that hold two svats (the rest hold one).
    double two_svat_share = 0.2;

    // Districts: vertical bands of the region, numbered 1 to `districts`.
    int districts = 4;

    // Land uses (classes of the built-in land-use translation); empty:
    // default_land_uses().
    std::vector<LandUseShare> land_uses;

    // The wet part: the share of the region, from the west, that lies low
    // with shallow groundwater and brackish water in the root zone.
    double wet_share = 0.4;

    // The salt table, with a block every `salt_step_days` days.
    bool salt = true;
    int salt_step_days = 1;

    // Sprinkling: the share of dry-part svats with a sprinkling installation.
    double sprinkling_share = 0.5;

    // The run itself.
    std::string run_id = "example";
    std::string print_step = "OneMonth";  // OneDay, OneDecade, OneMonth or OneYear; the last day ends one
    bool write_layers = true;
    bool write_tables = true;
    std::string output_format = "ascii";

    std::uint64_t seed = 20201231;
};

// The plan of the shipped example run.
SyntheticRunPlan example_run_plan();

// The default mix of land uses: grass, maize, potatoes, beets, cereals,
// other crops, tree nursery, orchards, small fruit, bulbs, and land without
// a crop.
std::vector<LandUseShare> default_land_uses();

// What a generated run holds, for a caller that checks or measures it.
struct SyntheticRunSummary {
    int active_cells = 0;  // cells with a district
    int svats = 0;
    int model_steps = 0;
    std::uint64_t bytes_written = 0;
};

// Throws std::invalid_argument, with a message that says what would do, on
// parameters that cannot be written or that make a run kelvaro refuses.
void check_plan(const SyntheticRunPlan& plan);

// Writes the complete run into `directory` (created when missing): the
// control file `<run_id>.inp` and every input it names. Throws as check_plan
// does, UsedFolder before it writes anything when the directory already
// holds a run (an input folder or a control file: the runs of one folder
// would share their inputs and results), and std::runtime_error when a file
// cannot be written.
struct UsedFolder : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};
SyntheticRunSummary write_synthetic_run(const std::string& directory, const SyntheticRunPlan& plan);

// A KEY=VALUE option as kelvaro_example_data takes it (rows=1000, days=365,
// ...); throws BadOption for an unknown key or a value that is no such value.
struct BadOption : std::invalid_argument {
    explicit BadOption(const std::string& option) : std::invalid_argument("bad option " + option) {}
};
void apply_option(SyntheticRunPlan& plan, std::string_view option);

// Every option apply_option takes, one a line: its form, meaning, range and
// default (the example run's value).
std::string options_help();

}  // namespace kelvaro::example
