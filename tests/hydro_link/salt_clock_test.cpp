/*
 * Tests the clock behind the cached hydrology record value used for salt. Once a timer file has
 * been read, the first get seeds the value from the first step of the svat time table and clears
 * first_use. A set made before any get leaves first_use set, and its value is returned as it is
 * until a timer file exists.
 */
#include "hydro_link/salt_clock.hpp"

#include <gtest/gtest.h>

#include <string>

#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

const std::string kFixtures = std::string(KELVARO_FIXTURES) + "/hydro_link";

TEST(SaltClock, FirstUseTakesTheRunsFirstSvatStepAndSettingKeepsItSeeded) {
    TestFrame t;
    HydroLinkState link;
    Frame& frame = t.frame();
    read_area_key_file(frame, link, kSvatDomain, kFixtures + "/svat");
    // The run starts inside the second step (1 February 2005 12:00).
    frame.timers.tim_start = 20050215.0;
    frame.timers.tim_end = 20050301.0;
    read_timer_file(frame, link, kSvatDomain, true);
    // A start of 15 February falls in step 2, so the seed is that step's time and not the table's
    // first entry.
    ASSERT_EQ(link.time_table(kSvatDomain).first, 2);

    EXPECT_EQ(get_cached_hydrology_record_value(link), 20050201.12);
    EXPECT_FALSE(link.salt_clock.first_use);

    // After seeding, a set replaces the value without seeding again.
    set_cached_hydrology_record_value(link, 20050302.0);
    EXPECT_EQ(get_cached_hydrology_record_value(link), 20050302.0);
    EXPECT_FALSE(link.salt_clock.first_use);
}

TEST(SaltClock, SettingBeforeFirstUseDoesNotSeed) {
    TestFrame t;
    HydroLinkState link;
    set_cached_hydrology_record_value(link, 20100101.0);
    EXPECT_TRUE(link.salt_clock.first_use);
    // No timer file yet: the clock gives what it holds and waits for one.
    EXPECT_EQ(get_cached_hydrology_record_value(link), 20100101.0);
    EXPECT_TRUE(link.salt_clock.first_use);

    read_area_key_file(t.frame(), link, kSvatDomain, kFixtures + "/svat");
    read_timer_file(t.frame(), link, kSvatDomain, false);
    // The timer file now exists, so the get seeds the value from the first step and overrides the
    // 2010 value set earlier.
    EXPECT_EQ(get_cached_hydrology_record_value(link), 20050101.0);
    EXPECT_FALSE(link.salt_clock.first_use);
}

}  // namespace
}  // namespace kelvaro
