// The result slots of the hydrological model per domain: their numbers, names,
// aggregation kinds and the fixed texts of the slots that do not come from the
// key file. Every layer set of the link and of the hydrological results is
// addressed by these slot numbers.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kelvaro {

// How a slot is aggregated over the svats of a cell and the cells of an area.
inline constexpr int kSummed = 1;
inline constexpr int kAveraged = 2;

struct SlotEntry {
    std::string_view name;
    int kind = kAveraged;
};

// Svat slots (domain 1) that other code names.
inline constexpr int kSlotHgw = 1;
inline constexpr int kSlotPsgw = 16;
inline constexpr int kSlotPssw = 17;
inline constexpr int kSlotEic = 19;
inline constexpr int kSlotTact = 22;
inline constexpr int kSlotTpot = 43;
inline constexpr int kSlotTrel = 44;
inline constexpr int kSlotETactCalc = 72;
inline constexpr int kSlotETpotCalc = 73;
inline constexpr int kSlotSalt = 74;
inline constexpr int kSlotAreaAr = 75;
inline constexpr int kSlotAreaGl = 76;
inline constexpr int kSlotAreaSl = 77;
inline constexpr int kSlotAreaLu = 78;
inline constexpr int kSlotAreaDprz = 79;
inline constexpr int kSlotTsprCal = 80;

inline constexpr int kSvatSlotCount = 80;
inline constexpr int kSvatModelSlots = 71;    // 1-71 come from the key file
inline constexpr int kSvatPerAreaSlots = 74;  // 1-74 hold one value per output area
inline constexpr int kSvatPeriodSlots = 75;   // the last one is the writers' per-cell slot

// Surface-water slots (domain 2).
inline constexpr int kSwSlotCount = 38;
inline constexpr int kSwModelSlots = 29;
inline constexpr int kSwPerAreaSlots = 33;
inline constexpr int kSwPeriodSlots = 34;
inline constexpr int kSwSlotVusCalc = 30;
inline constexpr int kSwSlotVdsCalc = 31;
inline constexpr int kSwSlotVdrCalc = 32;
inline constexpr int kSwSlotVifCalc = 33;
inline constexpr int kSwSlotAreaAr = 34;

// Vg slots (domain 3).
inline constexpr int kVgSlotCount = 22;
inline constexpr int kVgModelSlots = 17;
inline constexpr int kVgPerAreaSlots = 17;
inline constexpr int kVgPeriodSlots = 18;
inline constexpr int kVgSlotAreaAr = 18;

// Slots of the hydrological-year statistics set.
inline constexpr int kGxgSlotGt = 1;
inline constexpr int kGxgSlotGlg = 2;
inline constexpr int kGxgSlotGhg = 3;
inline constexpr int kGxgSlotCount = 3;

inline constexpr std::array<SlotEntry, kSvatSlotCount> kSvatSlots{{
    {"Hgw", 2},        {"Hgwav", 2},       {"dHgw", 2},       {"Hgwmodf", 2},        {"Hgwmodfav", 2},
    {"dHgwmodf", 2},   {"Hpd", 2},         {"Hsw", 2},        {"decSic", 1},         {"decSpdmac", 1},
    {"decspdmic", 1},  {"decS01", 1},      {"decS02", 1},     {"decS03", 1},         {"Pm", 1},
    {"Psgw", 1},       {"Pssw", 1},        {"Esp", 1},        {"Eic", 1},            {"Epd", 1},
    {"Ebs", 1},        {"Tact", 1},        {"qrun", 1},       {"qdr", 1},            {"qspgw", 1},
    {"qmodf", 1},      {"vcr", 1},         {"qmodfbot", 1},   {"qsim", 1},           {"qsimcorrmf", 1},
    {"dpvgrz", 2},     {"dptbrz", 2},      {"vght", 2},       {"lai", 2},            {"slcv", 2},
    {"Siccap", 2},     {"fT", 2},          {"fEic", 2},       {"fEbs", 2},           {"fEpd", 2},
    {"ETref", 1},      {"EbsPot", 1},      {"Tpot", 1},       {"Trel", 2},           {"ETact", 1},
    {"Psswdem", 1},    {"qinf", 1},        {"qmr", 1},        {"Sic", 1},            {"Spdmac", 1},
    {"Spdmic", 1},     {"S01", 1},         {"Ssd01", 1},      {"Ssd02", 1},          {"Ssd03", 1},
    {"Ssdtot", 1},     {"decStot", 1},     {"Suz", 1},        {"phrz01", 2},         {"phrz02", 2},
    {"phrz03", 2},     {"sc1", 2},         {"TempCmnday", 2}, {"TempCmxday", 2},     {"TempC", 2},
    {"Nrel", 2},       {"Rad", 2},         {"Hum", 2},        {"wind", 2},           {"Rnt", 2},
    {"HG", 2},         {"ETact_calc", 1},  {"ETpot_calc", 1}, {"pelsino_con_rz", 2}, {"area_ar", 2},
    {"area_gl", 2},    {"area_sl", 2},     {"area_lu", 2},    {"area_dprz", 2},      {"Tspr_cal", 2},
}};

inline constexpr std::array<SlotEntry, kSwSlotCount> kSwSlots{{
    {"Vusreg", 1},   {"Vus", 1},      {"Vds", 1},      {"Vdsreg", 1},   {"Vsurv", 1},    {"Vexrv", 1},
    {"Vsues", 1},    {"Vexsp", 1},    {"Vru", 1},      {"Vdr", 1},      {"Vif", 1},      {"Vdrsy1", 1},
    {"Vifsy1", 1},   {"Vdrsy2", 1},   {"Vifsy2", 1},   {"Vdrsy3", 1},   {"Vifsy3", 1},   {"Vdrsy4", 1},
    {"Vifsy4", 1},   {"Vdrsy5", 1},   {"Vifsy5", 1},   {"decSsw", 1},   {"Vcrsw", 2},    {"Vputsw", 2},
    {"Vgetsw", 2},   {"Ssw", 2},      {"Hsw", 2},      {"Hwr", 2},      {"Hta", 2},      {"Vus_calc", 1},
    {"Vds_calc", 1}, {"Vdr_calc", 1}, {"Vif_calc", 1}, {"area_ar", 2},  {"area_gl", 2},  {"area_sl", 2},
    {"area_lu", 2},  {"area_dprz", 2},
}};

inline constexpr std::array<SlotEntry, kVgSlotCount> kVgSlots{{
    {"dayvg", 2},
    {"dvs", 2},
    {"htvg", 2},
    {"lai", 2},
    {"slcv", 2},
    {"dprz", 2},
    {"ManagementFactor", 2},
    {"Wstems&leaves_pot", 2},
    {"Wstems&leaves", 2},
    {"Wstems&leaves_yldpot", 2},
    {"Wstems&leaves_yld", 2},
    {"Wstems&leaves_yldrel", 2},
    {"Wstorg_organs_pot", 2},
    {"Wstorg_organs", 2},
    {"Wstorg_organs_yldpot", 2},
    {"Wstorg_organs_yld", 2},
    {"Wstorg_organs_yldrel", 2},
    {"area_ar", 2},
    {"area_gl", 2},
    {"area_sl", 2},
    {"area_lu", 2},
    {"area_dprz", 2},
}};

// The slots whose texts are fixed rather than taken from the key file. An
// empty unit stands for the run's discharge unit.
struct FixedSlotText {
    int slot = 0;
    std::string_view output_name;
    std::string_view description;
    std::string_view unit;
};

inline constexpr std::array<FixedSlotText, 9> kSvatFixedSlots{{
    {72, "sv_ETact_calc", "actual evapotranspiration", ""},
    {73, "sv_ETpot_calc", "potential evapotranspiration", ""},
    {74, "sv_pelsino_con_rz", "average concentration of salinity in rootzone", "kg.m-3"},
    {75, "sv_area_ar", "area", "m2"},
    {76, "sv_area_gl", "soil surface elevation", "m+MSL"},
    {77, "sv_area_sl", "soil physical unit number", "-"},
    {78, "sv_area_lu", "land use type", "-"},
    {79, "sv_area_dprz", "root zone thickness / maximum", "m"},
    {80, "sv_area_Tspr", "type of sprinkling (1=surface water, 2=groundwater)", "m"},
}};

// The area slots of the surface-water (34-38) and vg (18-22) domains carry
// the texts of svat slots 75-79 in the same order.
inline constexpr std::array<std::string_view, 4> kSwCalculatedDescriptions{
    "total uptream inflow (+=in)", "total downstream inflow (+=in)", "total drainage", "total infiltration"};

struct GxgSlotEntry {
    std::string_view name;
    std::string_view output_name;
    std::string_view description;
    std::string_view unit;
};

inline constexpr std::array<GxgSlotEntry, kGxgSlotCount> kGxgSlots{{
    {"Gt_calc", "sv_Gt_calc", "grondwatertrap (Gt)", "-"},
    {"GLG_calc", "sv_GLG_calc", "gemiddeld laagste grondwaterstand (GLG)", "m+MSL"},
    {"GHG_calc", "sv_GHG_calc", "gemiddeld hoogste grondwaterstand (GHG)", "m+MSL"},
}};

// Per domain: prefix of output names, number of slots, of per-area slots, of
// period slots, the first area slot (the cell area) and the slot table.
struct DomainSlots {
    std::string_view prefix;
    int slot_count = 0;
    int per_area_slots = 0;
    int period_slots = 0;
    int area_slot = 0;
    std::span<const SlotEntry> slots;
};

inline constexpr std::array<DomainSlots, 3> kDomainSlots{{
    {"sv_", kSvatSlotCount, kSvatPerAreaSlots, kSvatPeriodSlots, kSlotAreaAr, kSvatSlots},
    {"sw_", kSwSlotCount, kSwPerAreaSlots, kSwPeriodSlots, kSwSlotAreaAr, kSwSlots},
    {"vg_", kVgSlotCount, kVgPerAreaSlots, kVgPeriodSlots, kVgSlotAreaAr, kVgSlots},
}};

// Domain 1, 2 or 3; nullptr for any other.
constexpr const DomainSlots* domain_slots(int domain) {
    return domain >= 1 && domain <= 3 ? &kDomainSlots[static_cast<std::size_t>(domain - 1)] : nullptr;
}

// The entry of a slot; nullptr outside the domain's slots.
constexpr const SlotEntry* slot_entry(int domain, int slot) {
    const DomainSlots* d = domain_slots(domain);
    if (d == nullptr || slot < 1 || slot > d->slot_count) return nullptr;
    return &d->slots[static_cast<std::size_t>(slot - 1)];
}

// The slot name (without trailing blanks); empty outside the domain's slots.
constexpr std::string_view slot_name(int domain, int slot) {
    const SlotEntry* e = slot_entry(domain, slot);
    return e != nullptr ? e->name : std::string_view{};
}

// 1 summed, 2 averaged; 0 outside the domain's slots.
constexpr int aggregation_kind(int domain, int slot) {
    const SlotEntry* e = slot_entry(domain, slot);
    return e != nullptr ? e->kind : 0;
}

// The first slot of the domain with that name (case-sensitive, trailing
// blanks ignored); 0 when none.
constexpr int slot_by_name(int domain, std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // The domain's range tested, not domain_slots' null: a sanitizing build
    // cannot compare a static's address with null in a constant expression.
    if (domain < 1 || domain > 3) return 0;
    const auto& slots = kDomainSlots[static_cast<std::size_t>(domain - 1)].slots;
    const auto it = std::find_if(slots.begin(), slots.end(), [&](const SlotEntry& e) { return e.name == name; });
    return it == slots.end() ? 0 : static_cast<int>(it - slots.begin()) + 1;
}

// The name by which the user asks for a slot in "Table Items": the domain's
// prefix and the slot name, except for the type of sprinkling
// ("sv_area_Tspr"); empty outside the domain's slots.
std::string output_name(int domain, int slot);

static_assert(slot_by_name(1, "Tpot") == kSlotTpot);
static_assert(slot_by_name(1, "pelsino_con_rz") == kSlotSalt);
static_assert(slot_by_name(1, "Tspr_cal") == kSlotTsprCal);
static_assert(slot_by_name(2, "area_ar") == kSwSlotAreaAr);

}  // namespace kelvaro
