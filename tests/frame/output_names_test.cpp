/*
 * Tests how output file names are built from a base name. Known extensions are stripped and the
 * one for the kind is added. For a series, date placeholders are filled from the simulation time
 * and numbers are appended. An existing map is found by probing its extensions. Each row of
 * kNameCases runs in a fresh TestFrame with its files written and its frame settings applied.
 */
#include "frame/output_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frame/frame.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

// One row per call. An unset optional field is passed as nullopt, and expected_line2 chooses
// between the name path and the stop path.
struct NameCase {
    const char* base;
    FileKind kind;
    bool series = false;
    std::optional<double> end_shift = std::nullopt;
    std::optional<int> number = std::nullopt;
    std::optional<double> start = std::nullopt;
    std::optional<double> start_shift = std::nullopt;
    bool map_stack_on = false;
    const char* print_step = "OneDay";
    double tim_sim = 20010115.0;
    std::vector<const char*> existing = {};  // files in the working directory
    const char* expected = "";               // the name, or message line 1 of the stop
    const char* expected_line2 = nullptr;    // set when the call stops
};

// Each extension is dropped at most once in a fixed order: bal.csv.Nc loses both extensions, while
// Hgw.asc.idf loses only .idf. A date placeholder gets tim_sim as yyyymmdd, with hhmmss added for
// OneHour (20010115.093005 gives 20010115093005). end_shift -1 moves 20010101 back to 20001231.
// DateStart is filled only when a start is given: 20000101 shifted by 1 gives 20000102.
const NameCase kNameCases[] = {
    // Known extensions dropped, in order, whatever their case.
    {.base = "Hgw.ASC", .kind = FileKind::esri_ascii, .expected = "Hgw.asc"},
    {.base = "Hgw.idf.asc", .kind = FileKind::idf, .expected = "Hgw.idf"},
    {.base = "Hgw.asc.idf", .kind = FileKind::esri_ascii, .expected = "Hgw.asc.asc"},
    {.base = "bal.csv.Nc", .kind = FileKind::netcdf, .expected = "bal.nc"},
    {.base = "bal.nc.csv", .kind = FileKind::csv, .expected = "bal.nc.csv"},
    {.base = "notes.csv", .kind = FileKind::other, .expected = "notes"},
    {.base = ".nc", .kind = FileKind::idf, .expected = ".idf"},
    // Dates in the placeholders, MapStack index off.
    {.base = "sv_Hgw_<DateEnd>", .kind = FileKind::esri_ascii, .series = true, .expected = "sv_Hgw_20010115.asc"},
    {.base = "sv_Hgw_<DateEnd>", .kind = FileKind::esri_ascii, .series = true, .print_step = "OneHour",
     .expected = "sv_Hgw_20010115000000.asc"},
    {.base = "sv_Hgw_<DateEnd>", .kind = FileKind::esri_ascii, .series = true, .print_step = "OneHour",
     .tim_sim = 20010115.093005, .expected = "sv_Hgw_20010115093005.asc"},
    {.base = "x_<Date>", .kind = FileKind::idf, .series = true, .end_shift = -1.0, .tim_sim = 20010101.0,
     .expected = "x_20001231.idf"},
    {.base = "y_<DateStart>_<DateEnd>", .kind = FileKind::idf, .series = true, .start = 20000101.0,
     .start_shift = 1.0, .expected = "y_20000102_20010115.idf"},
    {.base = "y_<DateStart>_<DateEnd>", .kind = FileKind::idf, .series = true,
     .expected = "y_<DateStart>_20010115.idf"},
    {.base = "<Date>_<Date>", .kind = FileKind::esri_ascii, .series = true, .expected = "20010115_20010115.asc"},
    {.base = "x_<Date>", .kind = FileKind::esri_ascii, .expected = "x_<Date>.asc"},  // not a series
    // Numbered series, MapStack index on.
    {.base = "damage_0003", .kind = FileKind::idf, .series = true, .number = 7, .map_stack_on = true,
     .expected = "damage_0007.idf"},
    {.base = "damage", .kind = FileKind::idf, .series = true, .number = 7, .map_stack_on = true,
     .expected = "damage_0007.idf"},
    {.base = "damage.0003.asc", .kind = FileKind::esri_ascii, .series = true, .number = 12, .map_stack_on = true,
     .expected = "damage_0012.asc"},
    {.base = "x_<Date>", .kind = FileKind::idf, .series = true, .number = 7, .map_stack_on = true,
     .expected = "x_<Date>_0007.idf"},
    {.base = "0003", .kind = FileKind::idf, .series = true, .number = 7, .map_stack_on = true,
     .expected = "0003_0007.idf"},
    {.base = "map_ab12", .kind = FileKind::idf, .series = true, .number = 7, .map_stack_on = true,
     .expected = "map_ab12_0007.idf"},
    {.base = "damage", .kind = FileKind::idf, .series = true, .number = 9999, .map_stack_on = true,
     .expected = "damage_9999.idf"},
    {.base = "damage", .kind = FileKind::idf, .series = true, .number = 10000, .map_stack_on = true,
     .expected = "damage_10000.idf"},
    {.base = "damage_0003", .kind = FileKind::idf, .number = 7, .map_stack_on = true,
     .expected = "damage_0003.idf"},  // not a series
    {.base = "flux", .kind = FileKind::netcdf, .series = true, .map_stack_on = true, .expected = "flux.nc"},
    // CSV numbers, with the MapStack index on or off.
    {.base = "balance", .kind = FileKind::csv, .series = true, .number = 3, .expected = "balance_00000003.csv"},
    {.base = "balance_20010101", .kind = FileKind::csv, .series = true, .number = 3,
     .expected = "balance_00000003.csv"},
    {.base = "b_<Date>", .kind = FileKind::csv, .series = true, .number = 3, .map_stack_on = true,
     .expected = "b_<Date>_00000003.csv"},
    {.base = "balance", .kind = FileKind::csv, .series = true, .number = 123456789,
     .expected = "balance_123456789.csv"},
    // An existing map is the first existing file of .asc, .nc, .idf.
    {.base = "map", .kind = FileKind::existing_map, .existing = {"map.nc", "map.idf"}, .expected = "map.nc"},
    {.base = "map", .kind = FileKind::existing_map, .existing = {"map.idf", "map.nc", "map.asc"},
     .expected = "map.asc"},
    {.base = "map.ASC", .kind = FileKind::existing_map, .existing = {"map.idf"}, .expected = "map.idf"},
    // Failures.
    {.base = "map", .kind = FileKind::existing_map, .existing = {"map.ASC"},
     .expected = "ERROR file: map does not exist", .expected_line2 = ""},
    {.base = "damage", .kind = FileKind::idf, .series = true, .map_stack_on = true,
     .expected = "ERROR When writting MapStack fileID needs to be defined",
     .expected_line2 = "ERROR programming error"},
    {.base = "balance", .kind = FileKind::csv, .series = true,
     .expected = "ERROR When writting MapStack fileID needs to be defined",
     .expected_line2 = "ERROR programming error"},
};

// With MapStack on, a trailing number after _ or . is replaced by the given number in four digits,
// and digits are never cut at 10000. A name that is all digits or mixes letters gets the suffix
// added instead. CSV uses eight digits and replaces a trailing date. A series that needs a number
// but lacks one stops with a programming error.
TEST(OutputFileName, Cases) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(std::string(c.base) + " as kind " + std::to_string(static_cast<int>(c.kind)));
        TestFrame t;
        t.use_control_file("PauseError No\n");
        for (const char* file : c.existing) t.write_file(file, "");
        kelvaro::Frame& frame = t.frame();
        // The MapStack flag, print step and simulation time are set on the frame, which is where
        // make_output_file_name reads them.
        frame.state.files.map_stack_on = c.map_stack_on;
        frame.timers.print_step = c.print_step;
        frame.timers.tim_sim = c.tim_sim;
        auto make = [&] {
            return make_output_file_name(frame, c.base, c.kind, c.series, c.end_shift, c.number,
                                         c.start, c.start_shift);
        };
        if (c.expected_line2 == nullptr) {
            EXPECT_EQ(make(), c.expected);
        } else {
            t.expect_stop([&] { make(); });
            EXPECT_TRUE(frame.errors.error_flag);
            EXPECT_EQ(frame.errors.message_lines[0], c.expected);
            EXPECT_EQ(frame.errors.message_lines[1], c.expected_line2);
        }
    }
}

// 'Space' stands for one blank. Blanks just before the placeholder go with it, and trailing blanks
// are ignored. Each original placeholder is replaced, but a placeholder inside the inserted value
// is not.
TEST(ReplacePlaceholder, Cases) {
    struct Case {
        const char* name;
        const char* placeholder;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"a<Date>b", "<Date>", "Space", "a b"},
        {"a<Date>b", "<Date>", "12", "a12b"},
        {"a <Date>b", "<Date>", "12", "a12b"},  // blanks in front go with it
        {"a<Date>b", "<Date>", "   ", "ab"},
        {"<D>x<D>", "<D>", "1", "1x1"},
        {"a<D>b  ", "<D>  ", "1  ", "a1b"},
        {"name", "<Date>", "12", "name"},
        // A value holding the placeholder replaces each first occurrence once.
        {"a<D>b<D>", "<D>", "[<D>]", "a[<D>]b[<D>]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.value);
        EXPECT_EQ(replace_placeholder(c.name, c.placeholder, c.value), c.expected);
    }
}

}  // namespace
}  // namespace kelvaro
