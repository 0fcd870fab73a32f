/*
 * Checks zone grids read from binary IDF and ASCII files, the output areas built from zone values,
 * and the per-cell area information summed from svats. Each test builds a TestFrame from a control
 * file, writes its input files, calls the function under test and checks either the values or the
 * error lines left when the read stops. Tests that take a thread count build the same result on
 * one and on several threads and require identical values.
 */
#include "hydro_link/cell_selection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/errors.hpp"
#include "frame/frame.hpp"
#include "grids/grid_state.hpp"
#include "hydro_link/area_information.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "support/link_fixture.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::LinkRun;
using testing::TestFrame;

// Writes the word least significant byte first, so the file's byte order does not depend on the
// host's. For example, 1271 (0x4F7) goes out as F7 04 00 00.
void put_word(std::string& bytes, std::uint32_t bits) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xff));
}
// Casting to unsigned keeps a negative int's two's-complement bits, so -1 is written as four 0xff
// bytes.
void put_int(std::string& bytes, std::int32_t v) { put_word(bytes, static_cast<std::uint32_t>(v)); }
// memcpy takes the float's bit pattern unchanged, not its value converted to an integer.
void put_real(std::string& bytes, float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    put_word(bytes, bits);
}

// The header holds three ints, seven reals, one int and two reals, which makes 52 bytes. The cells
// follow as one real each. With cut set, only those 52 header bytes are written, whatever ncols
// and nrows claim.
std::string idf_bytes(int ncols, int nrows, const std::vector<float>& cells, bool cut = false) {
    std::string b;
    put_int(b, 1271);
    put_int(b, ncols);
    put_int(b, nrows);
    for (float v : {0.0f, 25.0f * ncols, 0.0f, 25.0f * nrows, 0.0f, 0.0f, -9999.0f}) put_real(b, v);
    put_int(b, 0);
    put_real(b, 25.0f);
    put_real(b, 25.0f);
    if (!cut) {
        for (float v : cells) put_real(b, v);
    }
    return b;
}

// The expectations require each cell value to be truncated toward zero. Values that truncate to
// zero or below, such as 0.9 and -3.5, come out as -9999, and 1.9 becomes zone 1.
TEST(ZoneGrid, IdfValuesTruncatedAndNonZonesAsNodata) {
    TestFrame t;
    t.use_control_file("PauseError No\n");
    t.open_run_files();
    GridState grids;
    t.write_file("zone.idf", idf_bytes(3, 2, {0.9f, -3.5f, 1.9f, 2.0e9f, 1.0e10f, -9999.0f}));
    const ZoneGrid z = read_zone_grid(t.frame(), grids, "zone.idf");
    EXPECT_EQ(z.header.nrows, 2);
    EXPECT_EQ(z.header.ncols, 3);
    // 2e9 is exactly representable; 1e10 lies outside 32 bits and counts as nodata.
    EXPECT_EQ(z.zones, (std::vector<std::int32_t>{-9999, -9999, 1, 2000000000, ZoneGrid::kNoZone, -9999}));
}

// Together with the existing comment, this requires the read to stop with the file named in the
// first error line. It must not hold or fill anything for the 10 000 000 000 cells the header
// claims.
TEST(ZoneGrid, AHeaderPromisingMoreCellsThanTheFileHoldsStops) {
    TestFrame t;
    t.use_control_file("PauseError No\n");
    t.open_run_files();
    GridState grids;
    // 100 000 x 100 000 cells claimed by a file of 52 bytes.
    t.write_file("zone.idf", idf_bytes(100000, 100000, {}, true));
    t.expect_stop([&] { read_zone_grid(t.frame(), grids, "zone.idf"); });
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while reading file: zone.idf");
}

// A zone grid that ends before its header's cells is refused, far short (from
// its size, before any cell is read) or a cell short (where the end is met).
TEST(ZoneGrid, AsciiGridEndingBeforeItsCellsIsAReadError) {
    // This header describes a 2 x 2 grid of four cells. The loop's second text gives it only three
    // values followed by trailing blanks, so the end is met one cell short.
    const char* const header = "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -1\n";
    for (const std::string& text : {std::string("ncols 1000\nnrows 2000000000\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                                               "NODATA_value -1\n5 6\n7\n"),
                                   header + std::string("5 6\n7                \n")}) {
        SCOPED_TRACE(text);
        TestFrame t;
        t.use_control_file("PauseError No\n");
        t.open_run_files();
        GridState grids;
        t.write_file("zone.asc", text);
        t.expect_stop([&] { read_zone_grid(t.frame(), grids, "zone.asc"); });
        ASSERT_GE(t.frame().errors.message_lines.size(), 2u);
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while reading file: zone.asc");
        EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR iostat:   -1");
    }
}

// Zones {7, 3, 7, big} have three distinct values, and areas are numbered from 1 in ascending
// value: 3 becomes area 1, 7 area 2 and big area 3. Members are 1-based cell numbers. Running with
// 12 and with 2000000000 checks that a large value sorts the same way.
TEST(OutputAreas, GroupedBySortedZoneValues) {
    for (const std::int32_t big : {12, 2000000000}) {
        SCOPED_TRACE(big);
        OutputAreas areas;
        WorkerTeam team(1);
        build_output_areas({7, 3, 7, big}, areas, team, SharingPolicy{}.cells);
        ASSERT_EQ(areas.count(), 3);
        EXPECT_EQ(areas.area(1).id, 3);
        EXPECT_EQ(areas.area(1).members, std::vector<int>{2});
        EXPECT_EQ(areas.area(2).id, 7);
        EXPECT_EQ(areas.area(2).members, (std::vector<int>{1, 3}));
        EXPECT_EQ(areas.area(3).id, big);
        EXPECT_EQ(areas.area(3).members, std::vector<int>{4});
        EXPECT_EQ(areas.area_of_cell, (std::vector<int>{2, 1, 2, 3}));
    }
}

// Areas made in parts of the cells on several threads hold the members of
// one thread, in cell order: with few zones in bands and scattered, and with
// more zones than parts pay for.
TEST(OutputAreas, TheSameOnEveryNumberOfThreads) {
    const struct {
        const char* what;
        std::int32_t (*zone)(int k);
    } cases[] = {
        {"zones in bands", [](int k) { return static_cast<std::int32_t>(k / 37 % 4 + 1); }},
        {"zones scattered", [](int k) { return static_cast<std::int32_t>(k * k % 7 - 3); }},
        {"a zone per cell or two", [](int k) { return static_cast<std::int32_t>(500 - k / 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int32_t> zones;
        for (int k = 0; k < 300; ++k) zones.push_back(c.zone(k));
        // Flattens the result into one list: area_of_cell first, then for each area a one-element
        // vector with its id followed by its members. Area a's members therefore sit at index 2a.
        const auto areas_on = [&](int threads) {
            WorkerTeam team(threads);
            OutputAreas areas;
            build_output_areas(zones, areas, team, WorkSharing{threads, 1});
            std::vector<std::vector<int>> out{areas.area_of_cell};
            for (const OutputArea& a : areas.areas) {
                out.push_back({a.id});
                out.push_back(a.members);
            }
            return out;
        };
        const auto one = areas_on(1);
        // Each 0-based cell k must appear as k + 1 among the members of the area it maps to.
        // binary_search relies on the members being in ascending cell order.
        for (std::size_t k = 0; k < zones.size(); ++k) {
            const std::vector<int>& members = one[2 * static_cast<std::size_t>(one[0][k])];
            EXPECT_TRUE(std::binary_search(members.begin(), members.end(), static_cast<int>(k) + 1)) << k;
        }
        // The whole flattened result on 2, 3 and 7 threads must equal the single-thread one, ids
        // and member order included.
        for (int threads : {2, 3, 7}) EXPECT_EQ(areas_on(threads), one) << threads << " threads";
    }
}

// Each cell sums its svats in list order, to the bit, wherever in a long
// list they lie: mostly in cell order, some far behind their cells' other
// svats, some in no cell; on one thread and on several.
TEST(AreaInformation, EveryCellSumsItsSvatsInListOrder) {
    // With these counts most cells hold five svats, because i / 5 + 1 runs up to cell 10000.
    constexpr int kSvats = 50000;
    constexpr int kCells = 10000;
    // Every 97th svat, i = 0 included, is in no cell. For example, i = 1009 goes to 7063 % 10000 +
    // 1 = 7064 rather than its neighbours' cell 202.
    const auto cell_of = [](int i) {
        if (i % 97 == 0) return 0;                       // in no cell
        if (i % 1009 == 0) return (i * 7) % kCells + 1;  // far from its neighbours in the list
        return i / 5 + 1 > kCells ? kCells : i / 5 + 1;
    };
    std::vector<int> ids;
    std::vector<SvatAttributeValues> attributes;
    for (int i = 0; i < kSvats; ++i) {
        ids.push_back(i + 1);
        attributes.push_back({0.1 * (i % 7 + 1), 1.0 + 0.01 * i, 1, 1, 0.5});
    }
    // Expected areas are summed in list order, the order the test requires of
    // set_area_information. Only then can EXPECT_EQ compare the doubles bit for bit.
    std::vector<double> area(kCells, 0.0);
    for (int i = 0; i < kSvats; ++i) {
        if (cell_of(i) > 0) area[static_cast<std::size_t>(cell_of(i) - 1)] += attributes[static_cast<std::size_t>(i)].area;
    }
    // Elevation is an area-weighted mean: each svat adds its elevation times its share of the
    // cell's area, in list order.
    std::vector<double> elevation(kCells, 0.0);
    for (int i = 0; i < kSvats; ++i) {
        if (cell_of(i) == 0) continue;
        const std::size_t c = static_cast<std::size_t>(cell_of(i) - 1);
        const SvatAttributeValues& v = attributes[static_cast<std::size_t>(i)];
        elevation[c] += v.soil_surface_elevation * (v.area / area[c]);
    }
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        TestFrame t;
        t.use_control_file("PauseError No\n");
        testing::share_on_threads(t.frame(), threads);
        HydroLinkState link;
        link.key_description(kSvatDomain).ids = ids;
        link.svat_attributes.assign(ids, attributes);
        // Svats for which cell_of gives 0 get no set_cell call, so they stay outside every cell.
        link.svat_cell_map().assign(ids);
        for (int i = 0; i < kSvats; ++i) {
            if (cell_of(i) > 0) link.svat_cell_map().set_cell(i + 1, cell_of(i));
        }
        GridDefinition& set = link.svat_layers;
        set.ncell = kCells;
        // Eighty slots exist, but layers are created only for the two selected area slots. These
        // are the only ones the test reads back.
        set.layers.assign(80, Layer{});
        OutputVariableCatalogue& c = link.catalogue(kSvatDomain);
        c.selected.assign(80, false);
        for (int s : {kSlotAreaAr, kSlotAreaGl}) {
            c.selected[static_cast<std::size_t>(s - 1)] = true;
            create_layer(set.layers[static_cast<std::size_t>(s - 1)], "", "", std::nullopt, "", false, set);
        }
        set_area_information(t.frame(), link, kSvatDomain);
        EXPECT_EQ(layer_in_slot(set, kSlotAreaAr).Values, area);
        EXPECT_EQ(layer_in_slot(set, kSlotAreaGl).Values, elevation);
    }
}

// Svats 20 and 30 tie as the largest in cell 1 with area 250. The expected 2.0 and 0.2 come from
// svat 20, the earlier one in the key.
TEST(AreaInformation, LargestSvatGivesEachSlotUnlessItsValueIsZero) {
    TestFrame t;
    t.use_control_file("PauseError No\n");
    HydroLinkState link;
    KeyDescription& key = link.key_description(kSvatDomain);
    key.ids = {10, 20, 30, 40};
    link.svat_attributes.assign({10, 20, 30, 40}, {{100, 1.0, 1, 1, 0.1},
                                                   {250, 2.0, 2, 0, 0.2},
                                                   {250, 3.0, 3, 3, 0.3},
                                                   {80, 9.0, 9, 9, 0.9}});
    link.svat_cell_map().assign({10, 20, 30, 40});
    for (int svat : {10, 20, 30}) link.svat_cell_map().set_cell(svat, 1);
    link.svat_cell_map().set_cell(40, 2);
    GridDefinition& set = link.svat_layers;
    set.ncell = 3;  // cell 3 holds no svat of the key file
    set.layers.assign(80, Layer{});
    OutputVariableCatalogue& c = link.catalogue(kSvatDomain);
    c.selected.assign(80, false);
    // Slots 75 to 79 are the ones checked below: the summed area, the area-weighted mean of the
    // second attribute, and three values taken from the largest svat.
    for (int s = 75; s <= 79; ++s) {
        c.selected[static_cast<std::size_t>(s - 1)] = true;
        create_layer(set.layers[static_cast<std::size_t>(s - 1)], "", "", std::nullopt, "", false, set);
    }
    set_area_information(t.frame(), link, kSvatDomain);
    auto v = [&](int slot, int cell) { return set.layers[static_cast<std::size_t>(slot - 1)].Values[static_cast<std::size_t>(cell - 1)]; };
    EXPECT_EQ(v(75, 1), 600.0);
    EXPECT_DOUBLE_EQ(v(76, 1), (100 * 1.0 + 250 * 2.0 + 250 * 3.0) / 600);
    EXPECT_EQ(v(77, 1), 2.0);
    EXPECT_EQ(v(78, 1), 3.0);  // the second svat's land use is 0: the third fills it
    EXPECT_EQ(v(79, 1), 0.2);
    EXPECT_EQ(v(75, 2), 80.0);
    EXPECT_EQ(v(78, 2), 9.0);
    // Cell 3 holds no svat, so every slot must leave it at 0.
    for (int s = 75; s <= 79; ++s) EXPECT_EQ(v(s, 3), 0.0);
    EXPECT_TRUE(testing::wrote_row(t.screen(), 23, " Subprocess         : set area information"));
}

}  // namespace
}  // namespace kelvaro
