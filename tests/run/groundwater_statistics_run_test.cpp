// The hydrological-year mode through the model schedule: the link reads the
// steps of the 14th and the 28th, and the statistics follow each of them.
#include <gtest/gtest.h>

#include <string>

#include "hydro_link/output_catalogue.hpp"
#include "run/model_schedule.hpp"
#include "run/run.hpp"
#include "support/link_fixture.hpp"
#include "support/test_run.hpp"

namespace kelvaro {
namespace {

using testing::LinkFixture;
using testing::TestRun;

TEST(HydrologicalYearRun, TheScheduleKeepsTheStatisticsOfTheStepsRead) {
    TestRun t;
    LinkFixture fixture;
    fixture.steps = 460;  // daily from 1 January 2005 to 5 April 2006
    fixture.write(t);
    std::string timer;
    for (int s = 0; s < fixture.steps; ++s) {
        timer += s < 365 ? std::to_string(s) + ".0 2005\n" : std::to_string(s - 365) + ".0 2006\n";
    }
    t.write_file("svat.tim", timer);
    std::string items = LinkFixture::control_items();
    items.replace(items.find("End Table"), 9, "sv_Gt_calc  [-]\nEnd Table");
    LinkFixture::write_crop_every_decade(t);
    t.use_control_file("PauseError No\nTimStart 20050414\nTimEnd 20060328\n" + items +
                           LinkFixture::crop_every_decade_item(),
                       "run1");
    t.open_run_files();
    kelvaro::Run& run = t.run();
    run.frame.state.run_mode = 2;
    run.frame.state.evaluation.preprocessor_on = true;
    run.frame.timers.tim_start = 20050414.0;
    run.frame.timers.tim_end = 20060328.0;
    run.frame.timers.tim_sim = 20050414.0;

    run_model_setup(run);
    // Every day of the hydrological year asks the link; only the 14th and
    // the 28th bring a step.
    for (int day = 1; day <= 348; ++day) {
        run.frame.timers.tim_sim = add_time_interval(20050414.0, day);
        run_day_work(run, 1);
    }
    ASSERT_EQ(run.frame.timers.tim_sim, 20060328.0);

    // Cell 1 holds 100 s + 2.5 at step s (1 January 2005 is step 1): the
    // lowest levels are those of 14 April, 28 April and 14 May 2005 (steps
    // 104, 118, 134), the highest those of 28 February, 14 and 28 March 2006
    // (424, 438, 452); one hydrological year divides by 1.
    const auto& gxg = run.hydro_link.gxg_layers.layers;
    EXPECT_DOUBLE_EQ(gxg[kGxgSlotGlg - 1].Values[0], 100.0 * (104 + 118 + 134) / 3 + 2.5);
    EXPECT_DOUBLE_EQ(gxg[kGxgSlotGhg - 1].Values[0], 100.0 * (424 + 438 + 452) / 3 + 2.5);
    EXPECT_EQ(gxg[kGxgSlotGt - 1].Values[0], 1.0);  // levels far above the surface
}

}  // namespace
}  // namespace kelvaro
