// The run as a whole: the frame and the state of every subsystem. Only the
// top floor (the main program and the model schedule) sees all of it.
#pragma once

#include <iosfwd>
#include <memory>

#include "crop_damage/crop_tables.hpp"
#include "crop_damage/damage_state.hpp"
#include "crop_damage/evaluation_cell_sets.hpp"
#include "evaluation/evaluation_state.hpp"
#include "frame/frame.hpp"
#include "grids/grid_state.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_results/hydro_results_state.hpp"
#include "run/model_schedule.hpp"

namespace kelvaro {

class Run {
public:
    Run(std::unique_ptr<ConsoleScreen> screen, std::unique_ptr<Clock> clock, std::ostream& err,
        std::istream& in)
        : frame(std::move(screen), std::move(clock), err, in) {}

    Frame frame;
    GridState grids;
    HydroLinkState hydro_link;
    HydroResultsState hydro_results;
    CropTables crop_tables;
    DamageState damage;
    EvaluationCellSets evaluation_cells;
    EvaluationState evaluation;
    ModelSchedule schedule;
};

}  // namespace kelvaro
