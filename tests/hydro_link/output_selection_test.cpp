/*
 * Tests the output catalogue of the svat, surface-water and vg domains, and how the svat output
 * layers are selected from a control file's items and switches. The catalogue tests check slot
 * names, kinds, output names and fixed texts against literal values, the svat ones read from an
 * inline table. The selection tests go through select_with, which writes the fixture's key file,
 * sets the control file, reads the key, sizes the layers and only then builds the output list, in
 * that order. It then collects the slots the catalogue marks as selected and the ones whose layers
 * are written.
 */
#include "hydro_link/output_selection.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "frame/frame.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"
#include "support/link_fixture.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::LinkFixture;
using testing::TestFrame;

// The svat slots as the catalogue lists them: number, name, kind.
constexpr const char* kSvatTable =
    "1 Hgw 2 2 Hgwav 2 3 dHgw 2 4 Hgwmodf 2 5 Hgwmodfav 2 6 dHgwmodf 2 7 Hpd 2 8 Hsw 2 9 decSic 1 "
    "10 decSpdmac 1 11 decspdmic 1 12 decS01 1 13 decS02 1 14 decS03 1 15 Pm 1 16 Psgw 1 17 Pssw 1 18 Esp 1 "
    "19 Eic 1 20 Epd 1 21 Ebs 1 22 Tact 1 23 qrun 1 24 qdr 1 25 qspgw 1 26 qmodf 1 27 vcr 1 28 qmodfbot 1 "
    "29 qsim 1 30 qsimcorrmf 1 31 dpvgrz 2 32 dptbrz 2 33 vght 2 34 lai 2 35 slcv 2 36 Siccap 2 37 fT 2 "
    "38 fEic 2 39 fEbs 2 40 fEpd 2 41 ETref 1 42 EbsPot 1 43 Tpot 1 44 Trel 2 45 ETact 1 46 Psswdem 1 "
    "47 qinf 1 48 qmr 1 49 Sic 1 50 Spdmac 1 51 Spdmic 1 52 S01 1 53 Ssd01 1 54 Ssd02 1 55 Ssd03 1 "
    "56 Ssdtot 1 57 decStot 1 58 Suz 1 59 phrz01 2 60 phrz02 2 61 phrz03 2 62 sc1 2 63 TempCmnday 2 "
    "64 TempCmxday 2 65 TempC 2 66 Nrel 2 67 Rad 2 68 Hum 2 69 wind 2 70 Rnt 2 71 HG 2 72 ETact_calc 1 "
    "73 ETpot_calc 1 74 pelsino_con_rz 2 75 area_ar 2 76 area_gl 2 77 area_sl 2 78 area_lu 2 79 area_dprz 2 "
    "80 Tspr_cal 2";

// Reads the table as slot, name, kind triples, so a miscount or misalignment shows as a count
// other than 80 or a wrong name for that slot.
TEST(OutputCatalogue, SvatSlotsNamesAndKinds) {
    std::istringstream in(kSvatTable);
    int slot = 0, kind = 0, count = 0;
    std::string name;
    while (in >> slot >> name >> kind) {
        EXPECT_EQ(slot_name(kSvatDomain, slot), name) << slot;
        EXPECT_EQ(aggregation_kind(kSvatDomain, slot), kind) << slot;
        ++count;
    }
    EXPECT_EQ(count, 80);
    EXPECT_EQ(output_name(kSvatDomain, 1), "sv_Hgw");
    EXPECT_EQ(output_name(kSvatDomain, 37), "sv_fT");
    // The output name is not always the domain prefix plus the slot name: slot 80 is named
    // Tspr_cal but is output as sv_area_Tspr.
    EXPECT_EQ(output_name(kSvatDomain, 80), "sv_area_Tspr");
    EXPECT_EQ(output_name(kSurfaceWaterDomain, 34), "sw_area_ar");
    EXPECT_EQ(output_name(kVgDomain, 8), "vg_Wstems&leaves_pot");
    // Domain 4 has no output names, so an empty string comes back.
    EXPECT_EQ(output_name(4, 1), "");
}

TEST(OutputCatalogue, OtherDomainsKindsAndFixedTexts) {
    for (int s = 1; s <= 38; ++s) {
        // Surface-water slots 1-22 and 30-33 have kind 1 and the rest up to 38 have kind 2; for
        // example, slot 29 gives 2 and slot 30 gives 1.
        const int kind = (s <= 22 || (s >= 30 && s <= 33)) ? 1 : 2;
        EXPECT_EQ(aggregation_kind(kSurfaceWaterDomain, s), kind) << s;
    }
    for (int s = 1; s <= 22; ++s) EXPECT_EQ(aggregation_kind(kVgDomain, s), 2) << s;
    EXPECT_EQ(slot_name(kSurfaceWaterDomain, 30), "Vus_calc");
    EXPECT_EQ(slot_name(kVgDomain, 17), "Wstorg_organs_yldrel");
    EXPECT_EQ(kSvatFixedSlots[8].description, "type of sprinkling (1=surface water, 2=groundwater)");
    EXPECT_EQ(kSvatFixedSlots[8].unit, "m");
    EXPECT_EQ(kSvatFixedSlots[2].unit, "kg.m-3");
    EXPECT_EQ(kGxgSlots[1].description, "gemiddeld laagste grondwaterstand (GLG)");
    EXPECT_EQ(discharge_unit_of("OneDay"), "m3.d-1");
    EXPECT_EQ(discharge_unit_of("OneHour"), "m3.hr-1");
    EXPECT_EQ(discharge_unit_of("OneSecond"), "m3.s-1");
    // The unit follows the step name, and a month step has none, so the empty string is expected.
    EXPECT_EQ(discharge_unit_of("OneMonth"), "");
}

// Slot numbers from 1 to 80: slots are those the catalogue selects, written is the subset whose
// layer has WriteOutput set.
struct Selected {
    std::set<int> slots;
    std::set<int> written;
};

Selected select_with(TestFrame& t, HydroLinkState& link, const std::string& items) {
    t.write_file("svat.key", LinkFixture::key_text());
    t.use_control_file("PauseError No\n" + items);
    read_area_key_file(t.frame(), link, kSvatDomain, std::string("svat"));
    // Slot k maps to layers[k - 1], so all 80 layers must exist before the list is built, here
    // with two cells each.
    link.svat_layers.layers.assign(80, Layer{});
    link.svat_layers.ncell = 2;
    build_output_variable_list(t.frame(), link, kSvatDomain);
    Selected s;
    for (int k = 1; k <= 80; ++k) {
        if (!link.catalogue(kSvatDomain).is_selected(k)) continue;
        s.slots.insert(k);
        // Each selected slot must have had its layer created by the build.
        EXPECT_TRUE(link.svat_layers.layers[k - 1].Created) << k;
        if (link.svat_layers.layers[k - 1].WriteOutput) s.written.insert(k);
    }
    return s;
}

TEST(OutputSelection, TableItemsAndSwitches) {
    // These slots are selected even with no items or switches, and none of them is written.
    const std::set<int> base{19, 43, 75, 76, 77, 78, 79};
    auto with = [&](std::set<int> more) {
        more.insert(base.begin(), base.end());
        return more;
    };
    const struct {
        const char* name;
        std::string items;
        std::set<int> selected;
        std::set<int> written;
    } cases[] = {
        {"nothing asked", "", base, {}},
        {"a name in other letters selects nothing", "Table Items\nSV_HGW [m]\nEnd Table\n", base, {}},
        {"the evapotranspiration item in any answer", "uitv. act. verdamping  nee\n", with({22}), {}},
        {"drought in capitals", "droogteschade  Ja\n", with({44}), {}},
        {"waterlogging", "verdrassingsschade  yes\n", with({1, 44}), {}},
        {"inundation", "inundatieschade  ja\n", with({1}), {}},
        {"salinity without listing", "zoutschade  ja\n", with({74}), {}},
        {"sprinkling costs", "beregeningskosten  ja\n", with({16, 17, 80}), {}},
        {"actual evapotranspiration asked", "Table Items\nsv_ETact_calc [mm]\nEnd Table\n", with({22, 72}), {72}},
        {"an area slot and a level", "Table Items\nsv_area_Tspr [m]\nsv_Hgw [m]\nEnd Table\n", with({1, 80}),
         {1, 80}},
    };
    // Each case uses a fresh frame and link, so no selection carries over from one case to the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame t;
        HydroLinkState link;
        const Selected s = select_with(t, link, c.items);
        EXPECT_EQ(s.slots, c.selected);
        // Only slots listed under Table Items are written; the switches and the slots pulled in by
        // a listed item, such as 22 for ETact_calc, are selected but not written.
        EXPECT_EQ(s.written, c.written);
    }
}

TEST(OutputSelection, FirstRowCountsAndUnitsOfTheLayers) {
    TestFrame t;
    HydroLinkState link;
    // Hgw is listed twice with different units, and the first row's unit is the one written.
    select_with(t, link,
                "zoutschade ja\nTable Items\nsv_Hgw [cm+MSL]\nsv_Hgw [m+MSL]\nsv_ETact_calc [mm]\nEnd Table\n");
    const auto& layers = link.svat_layers.layers;
    EXPECT_EQ(layers[kSlotHgw - 1].WriteUnit, "cm+MSL");
    EXPECT_EQ(layers[kSlotHgw - 1].ReadUnit, "m+MSL");
    // A summed model slot carries the discharge unit whatever the key file says.
    EXPECT_EQ(layers[kSlotTact - 1].ReadUnit, "m3.d-1");
    EXPECT_EQ(layers[kSlotETactCalc - 1].WriteUnit, "mm");
    EXPECT_EQ(layers[kSlotETactCalc - 1].Description, "actual evapotranspiration");
    EXPECT_EQ(layers[kSlotSalt - 1].ReadUnit, "kg.m-3");
    EXPECT_EQ(layers[kSlotSalt - 1].WriteUnit, "kg.m-3");
    // Salinity pulls in the salt slot with kg.m-3 for both reading and writing, but it is not
    // written because no table item lists it.
    EXPECT_FALSE(layers[kSlotSalt - 1].WriteOutput);
    EXPECT_EQ(layers[kSlotAreaAr - 1].Description, "area");
    EXPECT_EQ(link.catalogue(kSvatDomain).link(kSlotETactCalc).sources, (std::vector<int>{4, 2}));
}

}  // namespace
}  // namespace kelvaro
