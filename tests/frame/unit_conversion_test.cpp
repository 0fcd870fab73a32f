/*
 * Checks unit_conversion_factor and unit_conversion_status against a table of unit pairs, each
 * listing the optional arguments (days, area, value, surface height) it needs. For each pair the
 * test builds its arguments with args_for and compares the factor and the known status. It then
 * leaves out each needed argument in turn and expects the run to stop, with a shared first error
 * line and a second line from missing_line. Further tests cover equal units, scale prefixes,
 * levels at the surface and pairs that have no conversion.
 */
#include "frame/unit_conversion.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frame/frame.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

// Days and area chosen apart (2 and 500 m2) so that a factor that mixes them
// up shows.
constexpr double kDays = 2.0;
constexpr double kArea = 500.0;

// Compared one by one rather than as a mask: args_for and missing_line match each Arg exactly, so
// kNone as left_out drops nothing.
enum Arg { kNone = 0, kDaysArg = 1, kAreaArg = 2, kValueArg = 4, kHsurfArg = 8 };

// One row of the table: expected is the factor given kDays and kArea, plus value 1.5 and surface
// 2.0 where the row needs them.
struct Pair {
    const char* from;
    const char* to;
    double expected;
    std::vector<Arg> needs;  // in the order a missing one is reported
};

struct Args {
    std::optional<double> days, area, value, h_surf;
};

// Sets only the arguments named in needs, skipping left_out; the default kNone matches no entry,
// so every needed argument is set. Arguments not in needs stay empty, so a row that converts also
// proves it needs nothing more.
Args args_for(const std::vector<Arg>& needs, Arg left_out = kNone) {
    Args a;
    for (Arg n : needs) {
        if (n == left_out) continue;
        if (n == kDaysArg) a.days = kDays;
        if (n == kAreaArg) a.area = kArea;
        if (n == kValueArg) a.value = 1.5;
        if (n == kHsurfArg) a.h_surf = 2.0;
    }
    return a;
}

// Expected second error line when a is left out; kAreaArg falls to the default, as kNone would.
const char* missing_line(Arg a) {
    switch (a) {
        case kDaysArg: return "ERROR missing nDays";
        case kValueArg: return "ERROR missing Value";
        case kHsurfArg: return "ERROR missing Hsurf";
        default: return "ERROR missing area of interest";
    }
}

// Passes each optional as it stands, so an absent argument reaches unit_conversion_factor empty
// rather than as zero.
double factor(Frame& frame, const char* from, const char* to, const Args& a) {
    return unit_conversion_factor(frame, from, to, a.days, a.area, a.value, a.h_surf);
}

// Whether the factor is given, rather than the run stopped, with these arguments.
bool known(const char* from, const char* to, const Args& a) {
    // Takes only whether each argument is present; its answer must agree with whether factor stops
    // the run.
    return unit_conversion_status(from, to, a.days.has_value(), a.area.has_value(), a.value.has_value(),
                                  a.h_surf.has_value()) == UnitConversion::known;
}

// Factors for 2 days and 500 m2. For m3 to mm.d-1: 1 m3 over 500 m2 is 0.002 m, or 2 mm, which
// over 2 days is 1.0. For m3.hr-1 to m: 48 hours of 1 m3 is 48 m3, which over 500 m2 is 0.096.
const Pair kPairs[] = {
    {"m3/m2", "m3", 500.0, {kAreaArg}},
    {"m3/m2", "m3.d-1", 250.0, {kAreaArg, kDaysArg}},
    {"m3/m2", "m3.hr-1", 500.0 / 48, {kAreaArg, kDaysArg}},
    {"m3/m2", "m3.s-1", 500.0 / 172800, {kAreaArg, kDaysArg}},
    {"m3/m2", "m", 1.0, {}},
    {"m3/m2", "mm", 1000.0, {}},
    {"m3", "m3.d-1", 0.5, {kDaysArg}},
    {"m3", "m3.hr-1", 1.0 / 48, {kDaysArg}},
    {"m3", "m3.s-1", 1.0 / 172800, {kDaysArg}},
    {"m3", "m", 0.002, {kAreaArg}},
    {"m3", "m.d-1", 0.001, {kAreaArg, kDaysArg}},
    {"m3", "mm", 2.0, {kAreaArg}},
    {"m3", "mm.d-1", 1.0, {kAreaArg, kDaysArg}},
    {"m3", "mm.hr-1", 1.0 / 24, {kAreaArg, kDaysArg}},
    {"m3", "mm.s-1", 1.0 / 86400, {kAreaArg, kDaysArg}},
    {"m3.d-1", "m3", 2.0, {kDaysArg}},
    {"m3.d-1", "m3.hr-1", 1.0 / 24, {}},
    {"m3.d-1", "m3.s-1", 1.0 / 86400, {}},
    {"m3.d-1", "m", 0.004, {kAreaArg, kDaysArg}},
    {"m3.d-1", "mm", 4.0, {kAreaArg, kDaysArg}},
    {"m3.d-1", "mm.d-1", 2.0, {kAreaArg, kDaysArg}},  // days asked for, not used
    {"m3.d-1", "mm.hr-1", 2.0 / 24, {kAreaArg, kDaysArg}},
    {"m3.d-1", "mm.s-1", 2.0 / 86400, {kAreaArg, kDaysArg}},
    {"m3.hr-1", "m3", 48.0, {kDaysArg}},
    {"m3.hr-1", "m3.d-1", 24.0, {}},
    {"m3.hr-1", "m3.s-1", 1.0 / 3600, {}},
    {"m3.hr-1", "m", 0.096, {kAreaArg, kDaysArg}},
    {"m3.hr-1", "mm", 96.0, {kAreaArg, kDaysArg}},
    {"m3.hr-1", "mm.d-1", 48.0, {kAreaArg}},
    {"m3.hr-1", "mm.s-1", 48.0 / 86400, {kAreaArg}},
    {"m3.s-1", "m3", 172800.0, {kDaysArg}},
    {"m3.s-1", "m3.d-1", 86400.0, {}},
    {"m3.s-1", "m3.hr-1", 3600.0, {}},
    {"m3.s-1", "m", 345.6, {kAreaArg, kDaysArg}},
    {"m3.s-1", "mm", 345600.0, {kAreaArg, kDaysArg}},
    {"m3.s-1", "mm.d-1", 172800.0, {kAreaArg}},
    {"m3.s-1", "mm.hr-1", 7200.0, {kAreaArg}},
    {"kg/ha", "kg", 0.05, {kAreaArg}},
    {"kg", "kg.ha-1", 20.0, {kAreaArg}},
    {"m2/m2", "m2", 500.0, {kAreaArg}},
    {"m2", "m2.m-2", 0.002, {kAreaArg}},
    {"m+MSL", "cm+MSL", 100.0, {}},
    // A level of 1.5 under a surface of 2.0: the value times the factor is 0.5.
    {"m+MSL", "m-mv", 0.5 / 1.5, {kValueArg, kHsurfArg}},
    {"m+MSL", "cm-mv", 50.0 / 1.5, {kValueArg, kHsurfArg}},
};

// Every pair converts with exactly the arguments it needs, and leaving out any
// one of them stops the run naming that argument.
TEST(UnitConversion, EveryPairOfTheTable) {
    for (const Pair& p : kPairs) {
        SCOPED_TRACE(std::string(p.from) + " -> " + p.to);
        {
            // Each attempt gets its own TestFrame, so an error flag or message left by one attempt
            // does not reach another.
            TestFrame t;
            EXPECT_DOUBLE_EQ(factor(t.frame(), p.from, p.to, args_for(p.needs)), p.expected);
            EXPECT_TRUE(known(p.from, p.to, args_for(p.needs)));
        }
        for (Arg left_out : p.needs) {
            SCOPED_TRACE(missing_line(left_out));
            TestFrame t;
            t.use_control_file("PauseError No\n");
            // Without the argument the status must already say unknown, and factor must then stop
            // rather than return.
            EXPECT_FALSE(known(p.from, p.to, args_for(p.needs, left_out)));
            t.expect_stop([&] { factor(t.frame(), p.from, p.to, args_for(p.needs, left_out)); });
            EXPECT_TRUE(t.frame().errors.error_flag);
            // The first line is the same whichever argument is missing; only the second names it.
            EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR internal unable to convert unit");
            EXPECT_EQ(t.frame().errors.message_lines[1], missing_line(left_out));
        }
    }
}

// m3 to mm.d-1 needs area and then days; with neither given, the second line names area, the first
// in the table's order.
TEST(UnitConversion, AreaReportedFirstWhenAreaAndDaysAreMissing) {
    TestFrame t;
    t.use_control_file("PauseError No\n");
    t.expect_stop([&] { unit_conversion_factor(t.frame(), "m3", "mm.d-1"); });
    EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR missing area of interest");
}

TEST(UnitConversion, EqualUnitsAndScalePrefixes) {
    struct Case {
        const char* from;
        const char* to;
        double expected;
    };
    // A prefix on the target divides the factor: 1d3 by 1000, 1d-6 by a millionth, so the factor
    // grows a millionfold. The separator may be a dot, a blank or an underscore. For example,
    // m3.s-1 to 1d-3_m3.d-1 gives 86400 times 1000.
    const Case cases[] = {
        {"mm", "mm", 1.0},
        {"Euro", "Euro", 1.0},       // unknown, but equal texts never fail
        {"m3  ", "m3", 1.0},         // trailing blanks do not count
        {"m3", "1d3.m3", 0.001},
        {"m3", "1d6.m3", 0.000001},
        {"m3", "1d-3.m3", 1000.0},
        {"m3", "1d-6 m3", 1000000.0},
        {"m3.d-1", "1d3.m3.hr-1", 0.001 * 0.041666666666666664},
        {"m3.s-1", "1d-3_m3.d-1", 86400000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        TestFrame t;
        EXPECT_DOUBLE_EQ(unit_conversion_factor(t.frame(), c.from, c.to), c.expected);
        EXPECT_TRUE(known(c.from, c.to, {}));
    }
}

TEST(UnitConversion, LevelAtTheSurfaceOrAtSeaLevel) {
    TestFrame t;
    // A level equal to the surface height is a depth of 0, so the factor is 0.
    EXPECT_EQ(unit_conversion_factor(t.frame(), "m+MSL", "m-mv", {}, {}, 2.0, 2.0), 0.0);
    EXPECT_EQ(unit_conversion_factor(t.frame(), "m+MSL", "cm-mv", {}, {}, 0.0, 0.0), 0.0);
    // No finite factor turns a level of 0 into a depth; 0 keeps the product a number.
    EXPECT_EQ(unit_conversion_factor(t.frame(), "m+MSL", "m-mv", {}, {}, 0.0, 1.0), 0.0);
}

TEST(UnitConversion, PairWithoutConversionStopsTheRun) {
    struct Case {
        const char* from;
        const char* to;
        const char* line;
    };
    // Every argument is given, so the stop comes from the pair alone. The first line names the
    // from unit when no table row starts from it, and otherwise the to unit; the second line is
    // empty. M3 fails on case alone.
    const Case cases[] = {
        {"mm", "m", "ERROR unable to convert unit of layer from unit: mm"},
        {"Euro", "m3", "ERROR unable to convert unit of layer from unit: Euro"},
        {"m3.hr-1", "mm.hr-1", "ERROR unable to convert unit of layer to unit: mm.hr-1"},
        {"m3.s-1", "mm.s-1", "ERROR unable to convert unit of layer to unit: mm.s-1"},
        {"m3", "kg", "ERROR unable to convert unit of layer to unit: kg"},
        // The target is named as the caller gave it, prefix included.
        {"m3", "1d3.kg", "ERROR unable to convert unit of layer to unit: 1d3.kg"},
        {"M3", "m3", "ERROR unable to convert unit of layer from unit: M3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        TestFrame t;
        t.use_control_file("PauseError No\n");
        EXPECT_FALSE(known(c.from, c.to, {kDays, kArea, 1.0, 2.0}));
        t.expect_stop([&] { unit_conversion_factor(t.frame(), c.from, c.to, kDays, kArea, 1.0, 2.0); });
        EXPECT_TRUE(t.frame().errors.error_flag);
        EXPECT_EQ(t.frame().errors.message_lines[0], c.line);
        EXPECT_EQ(t.frame().errors.message_lines[1], "");
    }
}

}  // namespace
}  // namespace kelvaro
