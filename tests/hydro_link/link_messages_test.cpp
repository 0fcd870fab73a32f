// Every failure of the link's set-up and update, each from a fixture that
// provokes it, with the lines it leaves.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "frame/errors.hpp"
#include "hydro_link/output_selection.hpp"
#include "support/link_fixture.hpp"

namespace kelvaro {
namespace {

using testing::LinkFixture;
using testing::LinkRun;

struct MessageCase {
    const char* name;
    std::string extra_items;                     // before the link's own items
    std::function<void(LinkRun&)> spoil;         // changes files before the set-up
    bool in_update;                              // the failure comes with the update of 2 January
    std::string line1;
    std::string line2;
};

// A salt table of one block of the link's 8 svats per time.
std::string salt_blocks(std::initializer_list<const char*> times) {
    std::string t = "time,svat,unused,concentration\n";
    for (const char* time : times) {
        for (int svat = 1; svat <= LinkFixture::kSvats; ++svat) t += std::string(time) + "," + std::to_string(svat) + ",0.0,0.5\n";
    }
    return t;
}

// The key file with a unit of five characters for Tpot in place of m3/m2.
void write_key_with_tpot_unit(LinkRun& r, const std::string& unit) {
    std::string key = LinkFixture::key_text();
    key.replace(key.find("m3/m2"), 5, unit);
    r.t.write_file("svat.key", key);
}

// The first step's result grids, for a run with "Format VESTRO  ascii".
void write_first_result_grids(LinkRun& r) {
    for (const char* name : {"Hgw", "Eic", "Tpot", "Trel"}) {
        r.t.write_file(std::string(name) + "_20050101_L1.asc",
                       "ncols 4\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 25\nNODATA_value -9999\n"
                       "1 2 3 4\n5 6 7 8\n");
    }
}

TEST(LinkMessages, EachFailureWithItsLines) {
    const MessageCase cases[] = {
        {"a listed variable the key file lacks", "Table Items\nsv_Hgwav [m]\nEnd Table\n", nullptr, false,
         "ERROR cannot find key item: Hgwav", "ERROR check key-file VESTRO"},
        {"no cell selected", "", [](LinkRun& r) {
             r.t.write_file("zone.asc", "ncols 4\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 25\nNODATA_value -9999\n"
                                        "0 0 0 0\n0 0 0 0\n");
         },
         false, "ERROR no zonal selected for extracting data", "ERROR check file: area_svat.inp"},
        {"a real in an ESRI ASCII zone grid", "", [](LinkRun& r) {
             r.t.write_file("zone.asc", "ncols 4\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 25\nNODATA_value -9999\n"
                                        "7 2.5 0 5\n7 1 12 5\n");
         },
         false, "ERROR while reading file: zone.asc", "ERROR iostat: 5010"},
        {"no binary result file", "", [](LinkRun& r) { std::remove((r.t.dir() + "/svat.bda").c_str()); }, false,
         "ERROR file: svat.bda does not exist", ""},
        {"a binary result file that ends before the step", "",
         [](LinkRun& r) { r.t.write_file("svat.bda", LinkFixture{}.bda_bytes().substr(0, 8 * 7 * 4 + 12)); }, true,
         "ERROR while reading file: svat.bda", "ERROR iostat:   -1"},
        {"no result grid", "Format VESTRO  idf\n", nullptr, false, "ERROR file for item: Hgw does not exist", ""},
        // A unit of the key file that cannot be converted names its variable and file.
        {"a key unit the system does not know", "", [](LinkRun& r) { write_key_with_tpot_unit(r, "mm   "); }, false,
         "ERROR unable to convert unit of layer from unit: mm", "ERROR check variable: Tpot in key-file: svat.key"},
        {"a key unit without a conversion to its slot's", "",
         [](LinkRun& r) { write_key_with_tpot_unit(r, "kg   "); }, false,
         "ERROR unable to convert unit of layer to unit: m3.d-1", "ERROR check variable: Tpot in key-file: svat.key"},
        {"a key unit the system does not know, with result grids", "Format VESTRO  ascii\n",
         [](LinkRun& r) {
             write_key_with_tpot_unit(r, "mm   ");
             write_first_result_grids(r);
         },
         false, "ERROR unable to convert unit of layer from unit: mm",
         "ERROR check variable: Tpot in key-file: svat.key"},
        {"a salt record that does not read", "",
         [](LinkRun& r) { r.t.write_file("salt.csv.int", "head\n0.0,1,0.0,0.1\n1.0,x,0.0,0.2\n"); }, false,
         "ERROR while reading file: salt.csv.int", "ERROR iostat: 5010"},
        // A table that ends after a whole line holds its last block, however
        // many records it has; one whose last line is cut off in its middle
        // stops at that line.
        {"a salt table whose last line is cut off", "",
         [](LinkRun& r) { r.t.write_file("salt.csv.int", salt_blocks({"1.0", "2.0"}) + "3.0,1,0."); }, true,
         "ERROR while reading file: salt.csv.int", "ERROR iostat: 5010"},
        // The calendar would count months to such a block for hours.
        {"a salt block beyond the calendar", "",
         [](LinkRun& r) { r.t.write_file("salt.csv.int", salt_blocks({"0.0", "1e12"})); }, false,
         "ERROR while reading file: salt.csv.int", "ERROR iostat: 5010"},
        {"a salt block at no time", "", [](LinkRun& r) { r.t.write_file("salt.csv.int", salt_blocks({"0.0", "nan"})); },
         false, "ERROR while reading file: salt.csv.int", "ERROR iostat: 5010"},
        {"a sprinkling-source line that does not read", "beregeningskosten ja\nscap_svat  scap\n",
         [](LinkRun& r) { r.t.write_file("scap.inp", "         1  abc\n"); }, false,
         "ERROR while reading file: scap.inp", "ERROR iostat: 5010"},
        {"no sprinkling-source table while its slot is selected", "beregeningskosten ja\n", nullptr, false,
         "ERROR could not find item: scap_svat in controlfile", ""},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRun r(c.extra_items);
        if (c.spoil) c.spoil(r);
        r.t.expect_stop([&] {
            r.setup();
            if (c.in_update) r.update_on(20050102.0);
        });
        EXPECT_EQ(r.t.frame().errors.message_lines[0], c.line1);
        EXPECT_EQ(r.t.frame().errors.message_lines[1], c.line2);
    }
}

TEST(LinkMessages, CatalogueLookUps) {
    LinkRun r("Table Items\nsv_Hgw [m]\nEnd Table\n");
    r.setup();
    Frame& frame = r.t.frame();
    EXPECT_EQ(find_slot_by_name(frame, kSvatDomain, "Tpot  "), kSlotTpot);
    EXPECT_EQ(find_slot_by_name(frame, 4, "Tpot"), 0);
    EXPECT_EQ(find_requested_item_index(frame, r.link, "sv_Hgw", true), 1);
    EXPECT_EQ(find_requested_item_index(frame, r.link, "sv_HGW", false), -1);
    r.t.expect_stop([&] { find_slot_by_name(frame, kSvatDomain, "tpot"); });
    EXPECT_EQ(frame.errors.message_lines[0], "ERROR can not find layer for key item: tpot");
}

TEST(LinkMessages, ItemLookUpThatMustFindARow) {
    LinkRun r;
    r.setup();
    r.t.expect_stop([&] { find_requested_item_index(r.t.frame(), r.link, "sv_Tpot", true); });
    EXPECT_EQ(r.t.frame().errors.message_lines[0], "ERROR can not find item for name: sv_Tpot");
}

}  // namespace
}  // namespace kelvaro
