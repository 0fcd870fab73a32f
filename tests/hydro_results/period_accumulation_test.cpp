#include "hydro_results/period_accumulation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "hydro_link/output_selection.hpp"
#include "hydro_results/results_fixture.hpp"

namespace kelvaro {
namespace {

using testing::cell_values;
using testing::make_svat_link;
using testing::period_values;
using testing::select_slot;
using testing::SvatCell;

// Three output areas: zone 7 with cells of 100 and 250 m2, zone 3 with one of
// 250 m2 (so area 1 is zone 3), zone 9 with the nodata cell's neighbour.
HydroLinkState three_areas() {
    HydroLinkState link = make_svat_link({2, 2, 0.0, 0.0, 10.0, -9999.0},
                                         {{1, 1, 100.0, 7}, {1, 2, 250.0, 7}, {2, 1, 250.0, 3}, {2, 2, 50.0, 9}});
    select_slot(link, kSlotPsgw, "m3.d-1", "mm", "sprinkling from groundwater", true);  // summed
    select_slot(link, kSlotHgw, "m+MSL", "m+MSL", "groundwater level", true);          // averaged
    return link;
}

TEST(PeriodAccumulation, SumsAddAreaTotalsAndMeansTakeTheLatestUpdate) {
    HydroLinkState link = three_areas();
    accumulate_period_layers(link, kSvatDomain, 1);
    cell_values(link, kSlotPsgw) = {2.0, -9999.0, 1.5, 4.0};
    cell_values(link, kSlotHgw) = {2.0, -9999.0, 1.5, 4.0};
    accumulate_period_layers(link, kSvatDomain, 2);
    // A nodata cell adds nothing but counts in the mean.
    EXPECT_EQ(period_values(link, kSlotPsgw), (std::vector{1.5, 2.0, 4.0}));
    EXPECT_EQ(period_values(link, kSlotHgw), (std::vector{1.5, 1.0, 4.0}));

    cell_values(link, kSlotPsgw) = {1.0, 1.0, 1.0, 1.0};
    cell_values(link, kSlotHgw) = {3.0, 5.0, 0.5, 0.25};
    accumulate_period_layers(link, kSvatDomain, 2);
    EXPECT_EQ(period_values(link, kSlotPsgw), (std::vector{2.5, 4.0, 5.0}));
    EXPECT_EQ(period_values(link, kSlotHgw), (std::vector{0.5, 4.0, 0.25}));
}

TEST(PeriodAccumulation, TenUpdatesMakeFiftyAndTheResetStartsTheNextPeriodFromNothing) {
    HydroLinkState link = three_areas();
    accumulate_period_layers(link, kSvatDomain, 1);
    cell_values(link, kSlotPsgw) = {2.0, 3.0, 5.0, 0.0};  // each of the first two areas totals 5.0
    for (int day = 0; day < 10; ++day) accumulate_period_layers(link, kSvatDomain, 2);
    EXPECT_EQ(period_values(link, kSlotPsgw), (std::vector{50.0, 50.0, 0.0}));

    zero_domain_layer_values(link);
    EXPECT_EQ(period_values(link, kSlotPsgw), (std::vector{0.0, 0.0, 0.0}));
    EXPECT_EQ(period_values(link, kSlotHgw), (std::vector{0.0, 0.0, 0.0}));
    for (int day = 0; day < 3; ++day) accumulate_period_layers(link, kSvatDomain, 2);
    EXPECT_EQ(period_values(link, kSlotPsgw), (std::vector{15.0, 15.0, 0.0}));
}

TEST(PeriodAccumulation, ModeOneTurnsDischargeUnitsIntoVolumesAndAddsNothing) {
    HydroLinkState link = three_areas();
    select_slot(link, kSlotTact, "m3.hr-1", "mm", "", false);
    select_slot(link, kSlotEic, "mm", "mm", "", false);
    // An unselected slot with a layer keeps its unit and its zeros.
    select_slot(link, kSlotTpot, "m3.d-1", "mm", "", false);
    link.catalogue(kSvatDomain).selected[kSlotTpot - 1] = false;
    cell_values(link, kSlotTpot) = {1.0, 1.0, 1.0, 1.0};
    cell_values(link, kSlotPsgw) = {1.0, 1.0, 1.0, 1.0};

    accumulate_period_layers(link, kSvatDomain, 1);
    const GridDefinition& p = link.svat_period_layers;
    EXPECT_EQ(layer_in_slot(p, kSlotPsgw).ReadUnit, "m3");
    EXPECT_EQ(layer_in_slot(p, kSlotTact).ReadUnit, "m3");
    EXPECT_EQ(layer_in_slot(p, kSlotEic).ReadUnit, "mm");
    EXPECT_EQ(layer_in_slot(p, kSlotTpot).ReadUnit, "m3.d-1");
    EXPECT_EQ(period_values(link, kSlotPsgw), (std::vector{0.0, 0.0, 0.0}));

    accumulate_period_layers(link, kSvatDomain, 2);
    EXPECT_EQ(period_values(link, kSlotTpot), (std::vector{0.0, 0.0, 0.0}));
    EXPECT_EQ(period_values(link, kSlotPsgw), (std::vector{1.0, 2.0, 1.0}));

    // Other modes and domains change nothing.
    accumulate_period_layers(link, kSvatDomain, 3);
    accumulate_period_layers(link, 4, 2);
    EXPECT_EQ(period_values(link, kSlotPsgw), (std::vector{1.0, 2.0, 1.0}));
}

// Layouts of output areas over a grid, each updated five times on one thread
// and then shared out: every period value must have the same bits, whatever
// thread summed its area. Six slots make two groups of slots where the areas
// say which area each cell lies in and their cells come in short runs; long
// runs of the cells of an area share the update out further, by ranges of
// the runs and slots. Without the list of each cell's area the areas
// themselves are shared out. One work serves every layout, as it must when
// the areas change.
TEST(PeriodAccumulation, SharedOverThreadsEveryValueHasTheBitsOfOneThread) {
    struct Layout {
        const char* name;
        int rows;
        int columns;
        int (*zone)(int r, int c);
        std::size_t areas;
        std::size_t most_threads;  // that share an update over each cell's area
    };
    const Layout layouts[] = {
        // Areas of very different sizes, scattered cells and bands of columns.
        {"scattered", 30, 20, [](int r, int c) { return r <= 20 ? 1 + (r * 31 + c) % 11 : 40 + (c - 1) / 5; }, 15, 2},
        // Bands of columns whose borders meander: every area in every row,
        // so the runs make one range, and one slot a part.
        {"bands", 30, 40, [](int r, int c) { return 1 + std::clamp((c - 1 + r % 4 - 1) / 10, 0, 3); }, 4, 6},
        // Blocks of rows, each split in two, one area in the blocks of rows
        // 11-12 and 17-18 that no range may cut.
        {"blocks", 30, 40,
         [](int r, int c) { return (r >= 11 && r <= 12) || (r >= 17 && r <= 18) ? 90 : 10 + (r - 1) / 4 * 2 + (c > 25); },
         17, 7},
    };
    const int summed[] = {kSlotPsgw, kSlotTact, kSlotEic};
    const int averaged[] = {kSlotHgw, kSlotTpot, kSlotPssw};
    // Alone without `work`, else shared on `team` by `sharing`.
    auto run = [&](const Layout& layout, PeriodAccumulationWork* work, WorkerTeam* team, const WorkSharing& sharing,
                   bool cell_areas_known) {
        auto accumulate = [&](HydroLinkState& link, int mode) {
            if (work == nullptr) {
                accumulate_period_layers(link, kSvatDomain, mode);
            } else {
                accumulate_period_layers(link, kSvatDomain, mode, *work, *team, sharing);
            }
        };
        std::vector<SvatCell> cells;
        for (int r = 1; r <= layout.rows; ++r) {
            for (int c = 1; c <= layout.columns; ++c) cells.push_back({r, c, 25.0 + (r * c) % 7, layout.zone(r, c)});
        }
        HydroLinkState link = make_svat_link({layout.rows, layout.columns, 0.0, 0.0, 5.0, -9999.0}, cells);
        if (!cell_areas_known) link.output_areas(kSvatDomain).area_of_cell.clear();
        for (int s : summed) select_slot(link, s, "m3.d-1", "mm", "", true);
        for (int s : averaged) select_slot(link, s, "m+MSL", "m+MSL", "", true);
        accumulate(link, 1);
        for (int day = 1; day <= 5; ++day) {
            for (std::size_t k = 0; k < cells.size(); ++k) {
                const double v = k % 13 == 0 ? -9999.0 : 0.1 * static_cast<double>(day) / static_cast<double>(k + 3);
                for (int i = 0; i < 3; ++i) {
                    cell_values(link, summed[i])[k] = v == -9999.0 ? v : v * (i + 1);
                    cell_values(link, averaged[i])[k] = v == -9999.0 ? v : -v / (i + 1);
                }
            }
            accumulate(link, 2);
        }
        std::vector<std::vector<double>> values;
        for (int s : summed) values.push_back(period_values(link, s));
        for (int s : averaged) values.push_back(period_values(link, s));
        return values;
    };
    for (const bool cell_areas_known : {true, false}) {
        for (const int threads : {1, 2, 3, 7}) {
            WorkerTeam team(threads);
            PeriodAccumulationWork work;
            const WorkSharing sharing{threads, 1};
            for (const Layout& layout : layouts) {
                const auto alone = run(layout, nullptr, nullptr, sharing, true);
                ASSERT_EQ(alone[0].size(), layout.areas) << layout.name;
                const auto shared = run(layout, &work, &team, sharing, cell_areas_known);
                const std::string where = std::string(layout.name) + ", " + std::to_string(threads) + " threads" +
                                          (cell_areas_known ? "" : ", areas only");
                if (cell_areas_known) {
                    EXPECT_EQ(work.stream_threads, std::min<std::size_t>(threads, layout.most_threads)) << where;
                } else {
                    EXPECT_EQ(work.threads > 1, threads > 1) << where;
                    EXPECT_EQ(work.area_bounds.size() > 2, threads > 1) << where;
                }
                for (std::size_t s = 0; s < alone.size(); ++s) {
                    ASSERT_EQ(shared[s].size(), alone[s].size());
                    EXPECT_EQ(std::memcmp(shared[s].data(), alone[s].data(), alone[s].size() * sizeof(double)), 0)
                        << where << ", slot " << s;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kelvaro
