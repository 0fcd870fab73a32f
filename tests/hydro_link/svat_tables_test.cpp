/*
 * Tests read_mod2svat, which places svats in the cells of a zone grid, and read_area_svat, which
 * reads the per-svat attributes and the land-use selection. know_svats sets the svat domain's
 * range and presence mask in the state a key file would leave them, so that the readers can drop
 * svats that are not listed. Each helper names a table in the control file, writes the table and
 * runs a reader. error_file_of_stopped_read runs a read that is expected to stop and returns the
 * text of run.err. The cases cover a fixture table, very large and widely spread numbers,
 * malformed fields, negative areas and the rules for file names.
 */
#include "hydro_link/svat_tables.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hydro_link/key_files.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

// Built from the compile-time macro KELVARO_FIXTURES, so the fixture tables are found whatever the
// working directory is.
const std::string kFixtures = std::string(KELVARO_FIXTURES) + "/hydro_link";

// The svat domain as its key file leaves it: svats 1, 3 and 7 in the range 1-7.
void know_svats(HydroLinkState& link, std::vector<int> svats) {
    set_min_unit_number(link, kSvatDomain, 1);
    set_max_unit_number(link, kSvatDomain, 7);
    // Mask 0 is given the listed svats. As the tests below show, the readers leave out any svat
    // that this mask does not contain.
    link.presence_masks[0].assign(std::move(svats));
}

std::vector<int> members_of(const GridCellTable& table, int row, int column) {
    // members returns a range over the table's storage, which is copied into a vector so that it
    // can be compared.
    auto m = table.members(row, column);
    return {m.begin(), m.end()};
}

// The attributes read from an area_svat table of `text`.
const SvatAttributes& read_area_svat_of(TestFrame& t, HydroLinkState& link, std::string_view text) {
    // The control value "a" has no extension, so the reader opens a.inp (see
    // InpAppendedUnlessPresent).
    t.use_control_file("area_svat  a\n");
    t.write_file("a.inp", text);
    read_area_svat(t.frame(), link, kSvatDomain);
    // The returned reference points into link and is valid only as long as link is.
    return link.svat_attributes;
}

// The error file of a run stopped by reading `item` (mod2svat, on a zone grid
// of 3 x 4 cells, or area_svat) from a table of `text`, the key file having
// listed `svats`.
std::string error_file_of_stopped_read(const std::string& item, std::string_view text, std::vector<int> svats) {
    TestFrame t;
    HydroLinkState link;
    t.use_control_file("PauseError No\n" + item + "  tab\n");
    t.open_run_files();
    t.write_file("tab.inp", text);
    know_svats(link, std::move(svats));
    t.expect_stop([&] {
        if (item == "mod2svat") {
            read_mod2svat(t.frame(), link, kSvatDomain, 3, 4);
        } else {
            read_area_svat(t.frame(), link, kSvatDomain);
        }
    });
    // The run file run.err collects the error lines written when the read stops.
    return t.read_file("run.err");
}

TEST(Mod2Svat, SvatsOfTheKeyFileGoToTheirCells) {
    TestFrame t;
    HydroLinkState link;
    t.use_control_file("mod2svat  " + kFixtures + "/mod2svat.inp\n");
    kelvaro::Frame& frame = t.frame();
    // The svat key file lists svats 1, 3 and 7.
    read_area_key_file(frame, link, kSvatDomain, kFixtures + "/svat");  // svats 1, 3, 7
    read_mod2svat(frame, link, kSvatDomain, 3, 4);

    const GridCellTable& table = link.grid_cell_table(kSvatDomain);
    EXPECT_TRUE(table.allocated);
    EXPECT_EQ(table.rows, 3);
    EXPECT_EQ(table.columns, 4);
    // Cell 6 is row 2 column 2; layers other than 0 and 1 and svats the key
    // file does not know (even with a cell outside the grid) are left out.
    EXPECT_EQ(members_of(table, 2, 2), (std::vector<int>{7, 3, 7}));
    EXPECT_EQ(members_of(table, 1, 4), std::vector<int>{1});
    EXPECT_EQ(members_of(table, 3, 4), std::vector<int>{1});
    int listed = 0;
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 4; ++c) listed += table.count(r, c);
    }
    // Only five records in all survive the filters over the 12 cells.
    EXPECT_EQ(listed, 5);
    EXPECT_EQ(table.count(1, 2), 0);
    EXPECT_EQ(t.screen().row(23), " Subprocess         : done");

    // table is a reference to the same object, so it shows the cleared allocated flag after reset.
    link.grid_cell_table(kSvatDomain).reset();
    EXPECT_FALSE(table.allocated);
}

TEST(Mod2Svat, CellOutsideTheZoneGridStops) {
    // Each value is outside cells 1 to 12: one past the last cell, zero, a negative cell and a
    // very large number.
    for (const std::string cell : {"13", "0", "-4", "999999999"}) {
        // Right-aligns the cell number in its 10-column field.
        const std::string line = std::string(10 - cell.size(), ' ') + cell + "           3    1\n";
        EXPECT_EQ(error_file_of_stopped_read("mod2svat", line, {3}),
                  "ERROR selected cell is outside modelextent\n"
                  "ERROR the modelextent of MODFLOW and the extent of layer SELECT should be equal\n")
            << cell;
    }
}

TEST(Mod2Svat, HugeZoneGridCostsOnlyTheLinesOfTheTable) {
    // The grid's size comes from a header: the table must not be sized by it.
    TestFrame t;
    HydroLinkState link;
    t.use_control_file("mod2svat  m2s\n");
    t.write_file("m2s.inp", "2147483647           3    1\n         1           7    0\n");
    know_svats(link, {3, 7});
    // With 2147483647 columns, cell 2147483647 is row 1, column 2147483647, and cell 1 is row 1,
    // column 1. Memory must follow the two lines, not the rows times columns.
    read_mod2svat(t.frame(), link, kSvatDomain, 2147483647, 2147483647);
    const GridCellTable& table = link.grid_cell_table(kSvatDomain);
    EXPECT_EQ(table.rows, 2147483647);
    EXPECT_EQ(members_of(table, 1, 1), std::vector<int>{7});
    EXPECT_EQ(members_of(table, 1, 2147483647), std::vector<int>{3});
    EXPECT_EQ(table.count(2147483647, 2147483647), 0);
    // Row 0 is outside the grid, so count returns 0 rather than failing.
    EXPECT_EQ(table.count(0, 1), 0);  // outside the grid: none
}

TEST(AreaSvat, AttributesWithImpliedDecimalsAndTheLastLineOfASvat) {
    TestFrame t;
    HydroLinkState link;
    t.use_control_file("area_svat  " + kFixtures + "/area_svat\n");
    kelvaro::Frame& frame = t.frame();
    read_area_svat(frame, link, kSvatDomain);
    const SvatAttributes& a = link.svat_attributes;
    // The blank line is a record of svat 0.
    EXPECT_EQ(a.svats(), (std::vector<int>{0, 2, 5, 9}));
    EXPECT_EQ(a.lowest_svat, 0);
    EXPECT_EQ(a.highest_svat, 9);

    struct Attributes {
        int svat;
        double area;
        double elevation;
        int soil_unit;
        int land_use;
        double root_zone;
    };
    const Attributes listed[] = {
        {2, 150.0, -0.25, 4, 1, 1.0},
        {5, 200.0, 1.0, 18, 6, 0.5},  // listed twice: its second line holds
    };
    for (const Attributes& s : listed) {
        EXPECT_DOUBLE_EQ(a.area(s.svat), s.area) << s.svat;
        EXPECT_DOUBLE_EQ(a.of(s.svat).soil_surface_elevation, s.elevation) << s.svat;
        EXPECT_EQ(a.of(s.svat).soil_unit, s.soil_unit) << s.svat;
        EXPECT_EQ(a.of(s.svat).land_use, s.land_use) << s.svat;
        EXPECT_DOUBLE_EQ(a.of(s.svat).root_zone_thickness, s.root_zone) << s.svat;
    }

    // Svat 9's root-zone thickness is read as 0.
    EXPECT_DOUBLE_EQ(a.area(9), 100.0);
    EXPECT_DOUBLE_EQ(a.of(9).soil_surface_elevation, 1.234);
    EXPECT_DOUBLE_EQ(a.of(9).root_zone_thickness, 0.0);

    EXPECT_DOUBLE_EQ(a.area(0), 0.0);
    // A svat without a line reports area 0 and land use 0 instead of failing.
    EXPECT_DOUBLE_EQ(get_svat_area(link, 3), 0.0);  // not listed
    EXPECT_EQ(a.of(3).land_use, 0);
    EXPECT_DOUBLE_EQ(get_svat_area(link, 5), 200.0);
}

TEST(AreaSvat, FirstLineOfTheFieldRules) {
    // Svat 5, area 123.4 and the digits 12345 without a point as elevation.
    TestFrame t;
    HydroLinkState link;
    // The line ends after the elevation field, so the fields after it are read as zero.
    const SvatAttributes& a = read_area_svat_of(t, link, "         5     123.4   12345\n");
    EXPECT_DOUBLE_EQ(a.area(5), 123.4);
    // A field with no decimal point takes three implied decimals, so 12345 is read as 12.345.
    EXPECT_DOUBLE_EQ(a.of(5).soil_surface_elevation, 12.345);
    EXPECT_EQ(a.of(5).land_use, 0);
}

TEST(AreaSvat, LanduseSelection) {
    struct Case {
        const char* luse_block;
        int domain;
        std::vector<int> selected;  // of the codes -1 to 10
        int highest;
    };
    const Case cases[] = {
        {"", kSvatDomain, {1, 2, 3, 4, 5, 6}, 6},
        {"Table Luse\nEnd Table\n", kSvatDomain, {}, 6},
        {"Table Luse\n 3.9\n 8\n -2\n 0.5\nEnd Table\n", kVgDomain, {3, 8}, 8},
        {"", kSurfaceWaterDomain, {}, 0},  // built only for the svat and vg domains
    };
    for (const Case& c : cases) {
        TestFrame t;
        HydroLinkState link;
        t.use_control_file(std::string("area_svat  ") + kFixtures + "/area_svat\n" + c.luse_block);
        read_area_svat(t.frame(), link, c.domain);
        const LanduseSelection& s = link.landuse_selection;
        EXPECT_EQ(s.created, c.domain != kSurfaceWaterDomain);
        EXPECT_EQ(s.highest_code, c.highest);
        std::vector<int> selected;
        for (int code = -1; code <= 10; ++code) {
            if (s.is_selected(code)) selected.push_back(code);
        }
        EXPECT_EQ(selected, c.selected) << c.luse_block;
    }
}

TEST(AreaSvat, EmptyTableWithoutLuseSelectsNothing) {
    TestFrame t;
    HydroLinkState link;
    read_area_svat_of(t, link, "");
    // An empty table leaves lowest above highest, the start values of the range.
    EXPECT_EQ(link.svat_attributes.lowest_svat, 99999);
    EXPECT_EQ(link.svat_attributes.highest_svat, -99999);
    EXPECT_TRUE(link.svat_attributes.svats().empty());
    EXPECT_EQ(link.landuse_selection.highest_code, 0);
    EXPECT_FALSE(link.landuse_selection.is_selected(1));
}

TEST(AreaSvat, ReadOnceARun) {
    TestFrame t;
    HydroLinkState link;
    read_area_svat_of(t, link, "         5     123.4\n");
    // The table file is removed before the second call, so that call succeeds only if the earlier
    // read is kept.
    std::filesystem::remove("a.inp");
    const std::size_t before = t.screen().written.size();
    read_area_svat(t.frame(), link, kSvatDomain);
    // The second call writes one screen line, "done", and does not read the file again.
    ASSERT_EQ(t.screen().written.size(), before + 1);
    EXPECT_EQ(t.screen().written.back().second, " Subprocess         : done");
    EXPECT_DOUBLE_EQ(get_svat_area(link, 5), 123.4);
}

TEST(AreaSvat, SvatNumbersFarApartCostOnlyTheirLines) {
    TestFrame t;
    HydroLinkState link;
    // Svats 1 and 2000000000 are read without storage being sized by the gap between them, and the
    // gap between them reads as area 0.
    const SvatAttributes& a = read_area_svat_of(t, link, "2000000000       2.5\n         1       1.5\n");
    EXPECT_EQ(a.lowest_svat, 1);
    EXPECT_EQ(a.highest_svat, 2000000000);
    EXPECT_DOUBLE_EQ(a.area(2000000000), 2.5);
    EXPECT_DOUBLE_EQ(a.area(1000000000), 0.0);
}

// A negative area is no area: the read stops at its line, naming the svat,
// the file and the line (a blank line counts). An area of 0, written -0.0
// too, is taken.
TEST(AreaSvat, NegativeAreaStopsAtItsLine) {
    struct Case {
        std::string text;
        const char* error_file;
    };
    const Case cases[] = {
        {"         1     100.0\n\n         4  -43750.0\n         7     200.0\n",
         "ERROR negative area of svat 4\nERROR check file: tab.inp at line 3\n"},
        {"         7      -0.1\n         1     100.0\n",
         "ERROR negative area of svat 7\nERROR check file: tab.inp at line 1\n"},
        {"         7   -1e-300\n", "ERROR negative area of svat 7\nERROR check file: tab.inp at line 1\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_file_of_stopped_read("area_svat", c.text, {1, 7}), c.error_file) << c.text;
    }
    TestFrame t;
    HydroLinkState link;
    // An area written as -0.0 compares equal to zero and is taken.
    const SvatAttributes& a = read_area_svat_of(t, link, "         1       0.0\n         2      -0.0\n");
    EXPECT_EQ(a.area(1), 0.0);
    EXPECT_EQ(a.area(2), 0.0);
}

TEST(SvatTables, InpAppendedUnlessPresent) {
    struct Case {
        const char* value;
        const char* file;
    };
    // ".inp" is appended unless the name ends in lower-case ".inp", so "t.INP" becomes
    // "t.INP.inp". A backslash in the name is read as a slash.
    const Case cases[] = {{"t.inp", "t.inp"}, {"t.INP", "t.INP.inp"}, {"t", "t.inp"}, {"dir\\t", "dir/t.inp"}};
    for (const Case& c : cases) {
        TestFrame t;
        HydroLinkState link;
        t.use_control_file(std::string("PauseError No\narea_svat  ") + c.value + "\nmod2svat  " + c.value + "\n");
        // The same line is a valid record of both tables, so both readers find svat 1.
        t.write_file(c.file, "         1           1    1\n");  // a line of either table
        read_area_svat(t.frame(), link, kSvatDomain);
        EXPECT_TRUE(link.svat_attributes.contains(1)) << c.value;
        know_svats(link, {1});
        read_mod2svat(t.frame(), link, kSvatDomain, 1, 1);
        EXPECT_EQ(link.grid_cell_table(kSvatDomain).count(1, 1), 1) << c.value;
    }
}

TEST(SvatTables, MalformedFieldIsAReadError) {
    struct Case {
        const char* item;
        std::string line;
    };
    const Case cases[] = {
        {"mod2svat", "         6          x7    1"},
        {"mod2svat", "         6           7  1.0"},
        {"mod2svat", "99999999999          7    1"},  // beyond a 32-bit number
        {"area_svat", "         5     12,34"},
        {"area_svat", "         5     123.4   12345        ab17"},
        {"area_svat", "         5     123.4   12345" + std::string(30, ' ') + "--1"},
    };
    for (const Case& c : cases) {
        // A valid line comes first, so each failure happens on the second record, and every case
        // gives iostat 5010.
        EXPECT_EQ(error_file_of_stopped_read(c.item, "         1           1    1\n" + c.line + "\n", {1, 7}),
                  "ERROR while reading file: tab.inp\nERROR iostat: 5010\n")
            << c.line;
    }
}

}  // namespace
}  // namespace kelvaro
