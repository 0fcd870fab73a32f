/*
 * Tests the numeric helpers: RD grid coordinates to WGS84 latitude and longitude, AFGEN table
 * interpolation, index sorts that use up their input, and a key sort that carries a companion
 * array along. Interpolation takes a Frame because a table without data stops the run through the
 * frame's error state. The sorts need no frame.
 */
#include "frame/numeric_utils.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/frame.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

TEST(RdToWgs84, OriginGivesTheReferencePointExactly) {
    // At the grid origin the result must match the reference point bit for bit, hence EXPECT_EQ
    // and not a tolerance.
    EXPECT_EQ(rd_to_latitude(155000.0, 463000.0), 52.15517);
    EXPECT_EQ(rd_to_longitude(155000.0, 463000.0), 5.387206);
}

TEST(RdToWgs84, NorthMovesLatitudeAndEastMovesLongitude) {
    // 100 km north of the origin, along its meridian, and 100 km east.
    EXPECT_NEAR(rd_to_latitude(155000.0, 563000.0), 52.15517 + 0.8986, 0.001);
    EXPECT_NEAR(rd_to_longitude(155000.0, 563000.0), 5.387206, 0.0001);
    // Going east also lowers the latitude, by about 0.0091 degrees, so the two axes are not
    // independent.
    EXPECT_NEAR(rd_to_longitude(255000.0, 463000.0), 5.387206 + 1.4610, 0.001);
    EXPECT_NEAR(rd_to_latitude(255000.0, 463000.0), 52.15517 - 0.0091, 0.001);
}

// Between points the value is linear: x = 15 lies halfway between 10 and 20 and gives 1.5. Outside
// the range the end value is held, and a one-point table returns its only y everywhere.
TEST(Afgen, InterpolatesAndHoldsBeyondTheEnds) {
    AfgenTable table{{0.0, 10.0, 20.0}, {0.0, 1.0, 2.0}, true};
    AfgenTable single{{5.0}, {7.0}, true};
    struct Case {
        const AfgenTable* table;
        double x;
        double expected;
    };
    const Case cases[] = {
        {&table, -5.0, 0.0}, {&table, 0.0, 0.0},  {&table, 5.0, 0.5},  {&table, 15.0, 1.5},
        {&table, 20.0, 2.0}, {&table, 25.0, 2.0}, {&single, -1.0, 7.0}, {&single, 5.0, 7.0},
        {&single, 9.0, 7.0},
    };
    TestFrame t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(afgen_interpolate(t.frame(), *c.table, c.x), c.expected);
    }
}

// A table flagged as not allocated and an empty table flagged allocated both set error_flag and
// stop with the same message.
TEST(Afgen, TableWithoutDataStopsTheRun) {
    const AfgenTable cases[] = {
        AfgenTable{{0.0, 1.0}, {0.0, 1.0}, false},
        AfgenTable{{}, {}, true},
    };
    for (const AfgenTable& table : cases) {
        TestFrame t;
        t.use_control_file("PauseError No\n");
        t.expect_stop([&] { afgen_interpolate(t.frame(), table, 1.0); });
        EXPECT_TRUE(t.frame().errors.error_flag);
        EXPECT_EQ(t.frame().errors.message_lines[0],
                  "ERROR internal error matrix not allocated for AFGEN function");
    }
}

// Positions are 1-based, and ties keep their input order. For {3,1,3,2} decreasing, the two 3s
// come as 1 then 3, followed by 4 (value 2) and 2 (value 1). Every input value is overwritten with
// -99999 or 99999, and values beyond those marks still sort.
TEST(SortIndex, RealValues) {
    struct Case {
        std::vector<double> values;
        const char* order;
        std::vector<int> positions;
        double mark;  // every value afterwards
    };
    const Case cases[] = {
        {{3, 1, 3, 2}, "decrease", {1, 3, 4, 2}, -99999},
        {{3, 1, 3, 2}, "increase", {2, 4, 1, 3}, 99999},
        {{-2.5, 0.5, -2.5}, "increase", {1, 3, 2}, 99999},
        {{42}, "decrease", {1}, -99999},
        // Values beyond the marks still sort.
        {{150000, -200000, 5}, "decrease", {1, 3, 2}, -99999},
        {{150000, -200000, 5}, "increase", {2, 3, 1}, 99999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        std::vector<double> values = c.values;
        EXPECT_EQ(sort_index_real(values, c.order), c.positions);
        EXPECT_EQ(values, std::vector<double>(c.values.size(), c.mark));
    }
}

TEST(SortIndex, IntegerValues) {
    std::vector<int> values{5, -1, 5, 0};
    EXPECT_EQ(sort_index_int(values, "decrease"), (std::vector<int>{1, 3, 4, 2}));
    EXPECT_EQ(values, std::vector<int>(4, -99999));
    values = {5, -1, 5, 0};
    EXPECT_EQ(sort_index_int(values, "increase"), (std::vector<int>{2, 4, 1, 3}));
    EXPECT_EQ(values, std::vector<int>(4, 99999));
}

// The order text is matched exactly: 'Increase' or 'up' returns the identity positions and leaves
// the values untouched.
TEST(SortIndex, OtherOrderTextChangesNothing) {
    std::vector<double> reals{3, 1, 2};
    EXPECT_EQ(sort_index_real(reals, "Increase"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(reals, (std::vector<double>{3, 1, 2}));
    std::vector<int> ints{3, 1, 2};
    EXPECT_EQ(sort_index_int(ints, "up"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ints, (std::vector<int>{3, 1, 2}));
}

// Companions move with their keys, and equal keys keep their order, so the two 1s give 10 then 11.
// An unknown order, or companions of a different length, leave both arrays unchanged.
TEST(SortPair, KeysSortedAndCompanionsFollow) {
    struct Case {
        std::vector<double> keys, companions;
        const char* order;
        std::vector<double> sorted_keys, sorted_companions;
    };
    const Case cases[] = {
        {{2, 1}, {20, 10}, "increase", {1, 2}, {10, 20}},
        {{1, 3, 1, 2}, {10, 30, 11, 20}, "decrease", {3, 2, 1, 1}, {30, 20, 10, 11}},
        {{2, 1}, {20, 10}, "sideways", {2, 1}, {20, 10}},
        {{2, 1}, {20}, "increase", {2, 1}, {20}},  // lengths differ
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        std::vector<double> keys = c.keys;
        std::vector<double> companions = c.companions;
        sort_pair(keys, companions, c.order);
        EXPECT_EQ(keys, c.sorted_keys);
        EXPECT_EQ(companions, c.sorted_companions);
    }
}

}  // namespace
}  // namespace kelvaro
