// A whole run with the per-step model on over a small generated link.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "frame/run_timers.hpp"
#include "run/main_program.hpp"
#include "support/link_fixture.hpp"
#include "support/test_run.hpp"

namespace kelvaro {
namespace {

using testing::LinkFixture;
using testing::TestRun;

TEST(LinkWholeRun, EndsNormallyReadingTheStepOfEachUpdatedDay) {
    TestRun t;
    LinkFixture{}.write(t);
    t.write_file("run1.inp", "PauseError No\nKELVARO preprocessor ja\nTimStart 20050101\nTimEnd 20050305\n"
                             "OptDelTimPrn OneDay\n" +
                                 LinkFixture::control_items());
    kelvaro::Run& run = t.run();
    // The damage model's built-in remaining crop leaves decades 1 to 6 without crop.
    std::map<long long, double> hgw_after_day;  // TimSim at the print after a day -> Hgw of cell 1
    run.schedule.on_event = [&](ScheduleEvent e, int) {
        if (e != ScheduleEvent::print || run.hydro_link.svat_layers.layers.empty()) return;
        hgw_after_day[static_cast<long long>(get_tim_sim(run.frame))] =
            run.hydro_link.svat_layers.layers[kSlotHgw - 1].Values[0];
    };
    EXPECT_EQ(t.expect_stop([&] { main_program(run, {"kelvaro", "run1"}); }), "End of program");
    EXPECT_FALSE(t.exists("run1.err")) << t.read_file("run1.err");
    // Six decades unflagged: the first step read is that of set-up, until
    // 1 March, which reads its own step (60), then each day its own.
    EXPECT_DOUBLE_EQ(hgw_after_day.at(20050102), 102.5);
    EXPECT_DOUBLE_EQ(hgw_after_day.at(20050301), 102.5);
    EXPECT_DOUBLE_EQ(hgw_after_day.at(20050302), 6002.5);
    EXPECT_DOUBLE_EQ(hgw_after_day.at(20050306), 6402.5);
    EXPECT_DOUBLE_EQ(run.hydro_link.svat_layers.layers[kSlotSalt - 1].Values[1], LinkFixture::salt(64, 3));
}

}  // namespace
}  // namespace kelvaro
