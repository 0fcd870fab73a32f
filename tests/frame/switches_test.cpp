#include "frame/switches.hpp"

#include <gtest/gtest.h>

#include <string>

#include "frame/frame.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

using SwitchOperation = bool (*)(Frame&);

struct SwitchCase {
    const char* control;
    SwitchOperation operation;
    bool expected;
};

TEST(DamageSwitches, ValueFromItem) {
    const SwitchCase cases[] = {
        // Each operation reads its own item, and only that one.
        {"droogteschade ja\n", drought_damage_enabled, true},
        {"inundatieschade ja\n", inundation_damage_enabled, true},
        {"verdrassingsschade ja\n", waterlogging_damage_enabled, true},
        {"zoutschade ja\n", salinity_damage_enabled, true},
        {"beregeningskosten ja\n", sprinkling_costs_enabled, true},
        {"zoutschade ja\n", drought_damage_enabled, false},
        {"droogteschade ja\n", sprinkling_costs_enabled, false},
        // The four answers.
        {"droogteschade yes\n", drought_damage_enabled, true},
        {"droogteschade nee\n", drought_damage_enabled, false},
        {"droogteschade no\n", drought_damage_enabled, false},
        // "=" before the value is dropped; an item without value counts as absent.
        {"zoutschade = ja\n", salinity_damage_enabled, true},
        {"zoutschade\n", salinity_damage_enabled, false},
        {"* no switches at all\n", drought_damage_enabled, false},
        {"* no switches at all\n", inundation_damage_enabled, false},
        {"* no switches at all\n", waterlogging_damage_enabled, false},
        {"* no switches at all\n", salinity_damage_enabled, false},
        {"* no switches at all\n", sprinkling_costs_enabled, false},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.control);
        TestFrame t;
        t.use_control_file(c.control);
        EXPECT_EQ(c.operation(t.frame()), c.expected);
    }
}

TEST(DamageSwitches, AnswerOutsideTheOptionsStopsTheRun) {
    for (const char* answer : {"Ja", "YES", "1"}) {
        SCOPED_TRACE(answer);
        TestFrame t;
        t.use_control_file(std::string("PauseError No\ndroogteschade ") + answer + "\n");
        t.expect_stop([&] { drought_damage_enabled(t.frame()); });
        EXPECT_TRUE(t.frame().errors.error_flag);
        EXPECT_EQ(t.frame().errors.message_lines[0],
                  "item: droogteschade should have one of the following options: ja nee yes no");
    }
}

TEST(DamageSwitches, ReadOnceAndKeptForTheRun) {
    TestFrame t;
    t.use_control_file("droogteschade ja\n");
    EXPECT_TRUE(drought_damage_enabled(t.frame()));

    // The control file changes under the run (written anew and opened again,
    // so the reader cannot serve the old text from a buffer): a switch read
    // already keeps its value, one read for the first time sees the new file.
    t.use_control_file("droogteschade nee\nzoutschade ja\n");
    EXPECT_TRUE(drought_damage_enabled(t.frame()));
    EXPECT_TRUE(salinity_damage_enabled(t.frame()));
}

}  // namespace
}  // namespace kelvaro
