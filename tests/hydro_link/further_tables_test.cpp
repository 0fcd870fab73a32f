/*
 * Checks how the further tables of the hydro link are read: downstream and upstream neighbour
 * lists from goto and resv files, land-use codes with their crop files, compartments, and copies
 * of unit range arrays. TablesCase builds each run from control items and then reads a
 * surface-water unit key and a link key first. The tables are therefore built against known units
 * and links. Failure cases require a stop and check the error lines it leaves.
 */
#include "hydro_link/further_tables.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"
#include "hydro_link/surface_water_support.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::LinkLine;
using testing::luse_record;
using testing::pair_record;
using testing::TestFrame;

// Writing the control file and opening the run files come before the key files are written and
// read. The units default to 1, 2 and 3.
struct TablesCase : TestFrame {
    HydroLinkState link;
    explicit TablesCase(const std::string& items, const std::vector<int>& units = {1, 2, 3},
                        const std::vector<LinkLine>& links = {}) {
        use_control_file("PauseError No\n" + items);
        open_run_files();
        write_file("sw.key", testing::sw_unit_key(units));
        write_file("lnk.key", testing::sw_link_key(links));
        read_area_key_file(frame(), link, kSurfaceWaterDomain, "sw");
        read_link_key_file(frame(), link, "lnk");
    }
};

// The records are pairs of units. The duplicate (1, 2) is kept in both lists, the outlet 0 still
// counts as a neighbour of 3, and unit 9 lies outside units 1 to 3. Unit 9 therefore only appears
// in unit 1's upstream list.
TEST(GotoLinks, RepeatedLinksAreListedAgain) {
    TablesCase c("goto_res  goto\n");
    c.write_file("goto.inp", pair_record(1, 2) + "\n" + pair_record(1, 2) + "\n" + pair_record(3, 2) + "\n" +
                                 pair_record(3, 0) + "\n" + pair_record(9, 1) + "\n");
    read_goto_links(c.frame(), c.link);
    const FurtherTables& t = c.link.further_tables;
    EXPECT_EQ(t.goto_downstream.entry(1).members, (std::vector<int>{2, 2}));
    EXPECT_EQ(t.goto_upstream.entry(2).members, (std::vector<int>{1, 1, 3}));
    // An outlet is a neighbour; a unit outside the range owns no list.
    EXPECT_EQ(t.goto_downstream.entry(3).members, (std::vector<int>{2, 0}));
    EXPECT_EQ(t.goto_upstream.entry(1).members, (std::vector<int>{9}));
    EXPECT_EQ(t.goto_downstream.find(9), nullptr);
    EXPECT_EQ(t.goto_downstream.entry(2).id, 2);
    EXPECT_EQ(c.screen().row(23), " Subprocess         : done");
}

// A key with only goto links needs no resv_res item and leaves the tables unallocated. A rvbw or
// rvfw link without the item must stop with both messages.
TEST(ResvLinks, AbsentItemIsAnErrorOnlyWithReversedLinks) {
    {
        TablesCase c("", {1, 2}, {{1, 2, "goto"}});
        read_resv_links(c.frame(), c.link);
        EXPECT_FALSE(c.link.further_tables.resv_downstream.allocated);
    }
    for (const char* type : {"rvbw", "rvfw"}) {
        TablesCase c("", {1, 2}, {{1, 2, "goto"}, {2, 1, type}});
        c.expect_stop([&] { read_resv_links(c.frame(), c.link); });
        EXPECT_EQ(c.frame().errors.message_lines[0], "ERROR missing file resv_res.inp in controlfile");
        EXPECT_EQ(c.frame().errors.message_lines[1], "ERROR link resv_res should be present in controlfile");
    }
    TablesCase c("resv_res  resv.inp\n", {1, 2}, {{2, 1, "rvbw"}});
    c.write_file("resv.inp", pair_record(2, 1) + "\n");
    read_resv_links(c.frame(), c.link);
    EXPECT_EQ(c.link.further_tables.resv_downstream.entry(2).members, std::vector<int>{1});
    EXPECT_EQ(c.link.further_tables.resv_upstream.entry(1).members, std::vector<int>{2});
}

TEST(LandUseAndCropFiles, CodesOfOneValueShareTheCropFile) {
    struct Case {
        std::string directory_item;
        std::string expected;
    };
    // Without DirCropFiles the crop file name is bare. With the item "d" it is prefixed as
    // d\wheat.crp.
    for (const Case& k : {Case{"", "wheat.crp"}, Case{"DirCropFiles  d\n", "d\\wheat.crp"}}) {
        TablesCase c("luse_svat  luse\nvg2crp_svat  crops\n" + k.directory_item);
        c.write_file("luse.inp", luse_record(2, 10) + "\n" + luse_record(5, 10) + "\n");
        // The crop table accepts a comma or a blank after the value, and a quoted name containing
        // a blank. Value 7 has no land-use code, so nothing refers to it.
        c.write_file("crops.inp", "10, wheat.crp\n 7 'spring barley.crp'\n");
        read_land_use_and_crop_files(c.frame(), c.link, kVgDomain);
        const FurtherTables& t = c.link.further_tables;
        EXPECT_EQ(t.highest_landuse_code, 5);
        for (int code = 0; code <= 6; ++code) {
            const bool named = code == 2 || code == 5;
            EXPECT_EQ(landuse_value(t, code), named ? 10 : 0) << code;
            EXPECT_EQ(crop_file_name(t, code), named ? k.expected : "") << code;
        }
    }
}

TEST(LandUseAndCropFiles, OptionalOutsideTheVgDomainNecessaryInIt) {
    TablesCase c("");
    // Outside the vg domain the missing luse_svat and vg2crp_svat items are not an error and leave
    // the highest code at 0.
    read_land_use_and_crop_files(c.frame(), c.link, kSurfaceWaterDomain);
    read_crop_file_table(c.frame(), c.link, kSvatDomain);
    EXPECT_EQ(c.link.further_tables.highest_landuse_code, 0);
    c.expect_stop([&] { read_land_use_and_crop_files(c.frame(), c.link, kVgDomain); });
    EXPECT_EQ(c.frame().errors.message_lines[0], "ERROR could not find item: luse_svat in controlfile");
}

// Codes 1 and 2 have no record, take value 0 and so get fallow.crp. Code 3 has value 4, which has
// no crop file. Code 4, above the highest code read (3), gets no name.
TEST(LandUseAndCropFiles, ValueZeroNamesEveryCodeWithoutARecord) {
    TablesCase c("luse_svat  luse\nvg2crp_svat  crops\n");
    c.write_file("luse.inp", luse_record(3, 4) + "\n" + luse_record(0, 9) + "\n");
    c.write_file("crops.inp", "0 fallow.crp\n");
    read_land_use_and_crop_files(c.frame(), c.link, kVgDomain);
    const FurtherTables& t = c.link.further_tables;
    EXPECT_EQ(crop_file_name(t, 1), "fallow.crp");
    EXPECT_EQ(crop_file_name(t, 2), "fallow.crp");
    EXPECT_EQ(crop_file_name(t, 3), "");
    EXPECT_EQ(crop_file_name(t, 4), "");
}

// Lines are stored by index rather than file order: index 1 gets 1.5, 2 gets 0.5 and 3 gets 25. A
// second read before free_compartments keeps the first table. Indexes 1 and 3 without 2 must stop
// with iostat 5010.
TEST(Compartments, ReadOnceUntilFreedAndIndexesMustNameALine) {
    TablesCase c("compartimenten  comp\n");
    c.write_file("comp.inp", "index value\n2 0.5\n1, 1.5\n3 2.5e1\n");
    read_compartments(c.frame(), c.link);
    EXPECT_EQ(c.link.further_tables.compartments, (std::vector<double>{1.5, 0.5, 25.0}));
    c.write_file("comp.inp", "index value\n1 7.0\n");
    read_compartments(c.frame(), c.link);
    EXPECT_EQ(c.link.further_tables.compartments.size(), 3u);
    free_compartments(c.link);
    EXPECT_FALSE(c.link.further_tables.compartments_read);
    read_compartments(c.frame(), c.link);
    EXPECT_EQ(c.link.further_tables.compartments, std::vector<double>{7.0});

    free_compartments(c.link);
    c.write_file("comp.inp", "index value\n1 7.0\n3 1.0\n");
    c.expect_stop([&] { read_compartments(c.frame(), c.link); });
    EXPECT_EQ(c.frame().errors.message_lines[0], "ERROR while reading file: comp.inp");
    EXPECT_EQ(c.frame().errors.message_lines[1], "ERROR iostat: 5010");
}

// The source starts at unit 1, so units 3 to 5 take 30, 40 and 50, and unit 2 takes 20. Moving the
// last surface-water unit to 9, past the source's sixth value, must throw std::out_of_range.
TEST(UnitRangeArray, TakesTheDomainsRange) {
    HydroLinkState link;
    set_first_sw_number(link, 3);
    set_last_sw_number(link, 5);
    set_min_unit_number(link, kSvatDomain, 2);
    set_max_unit_number(link, kSvatDomain, 2);
    const UnitRangeArray source{1, {10, 20, 30, 40, 50, 60}};
    UnitRangeArray target;
    copy_to_unit_range_array(link, source, target, kSurfaceWaterDomain);
    EXPECT_EQ(target.first, 3);
    EXPECT_EQ(target.values, (std::vector<int>{30, 40, 50}));
    copy_to_unit_range_array(link, source, target, kSvatDomain);
    EXPECT_EQ(target.values, std::vector<int>{20});
    copy_to_unit_range_array(link, UnitRangeArray{0, {5, 6}}, target, 7);
    EXPECT_EQ(target.first, 0);
    EXPECT_EQ(target.values, std::vector<int>{5});
    set_last_sw_number(link, 9);
    EXPECT_THROW(copy_to_unit_range_array(link, source, target, kSurfaceWaterDomain), std::out_of_range);
}

}  // namespace
}  // namespace kelvaro
