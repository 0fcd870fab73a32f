#include "crop_damage/evaluation_cell_sets.hpp"

#include "crop_damage/crop_tables.hpp"

namespace kelvaro {

void setup_evaluation_cell_sets(Frame&, GridState&, const CropTables&, EvaluationCellSets& sets) {
    sets.evaluation_layers.layers.assign(kEvaluationSlotCount, Layer{});
    sets.long_term_layers.layers.assign(kLongTermSlotCount, Layer{});
}

void reset_result_tables(EvaluationCellSets& sets, int action) {
    if (action == 5) {
        for (Layer& l : sets.evaluation_layers.layers) free_layer(l);
    } else if (action == 8) {
        for (Layer& l : sets.long_term_layers.layers) free_layer(l);
    }
}

}  // namespace kelvaro
