// What the writers of the hydrological results keep from call to call: the
// layers' directory, the start of the current print period, and the open CSV
// tables.
#pragma once

#include <array>
#include <string>

#include "frame/calendar.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_results/balance_table_files.hpp"
#include "hydro_results/groundwater_statistics.hpp"
#include "hydro_results/period_accumulation.hpp"

namespace kelvaro {

struct ResultLayersWriter {
    bool legends_written = false;
    int period_number = -1;  // 0 at the first print time
    std::string directory;        // "DirLayers"
    DateRecord period_start;
};

struct ResultTablesWriter {
    std::array<BalanceTableSet, kDomainCount> tables;  // per domain, one per entity
    DateRecord period_start;
};

struct HydroResultsState {
    ResultLayersWriter layers;
    ResultTablesWriter tables;
    GroundwaterStatistics groundwater_statistics;  // hydrological-year mode only
    PeriodAccumulationWork accumulation;
};

}  // namespace kelvaro
