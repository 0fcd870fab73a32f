/*
 * Tests the in-memory life of a layer and the geometry helpers of a grid. A layer is created,
 * re-created, freed or zeroed directly against a GridDefinition. It can also be queued in
 * PendingLayers: there create sets the flag and texts at once, while make_values fills each queued
 * slot's values later on a WorkerTeam. The geometry tests trace cell centres and the truncating
 * row and column lookups on a 4 by 3 header with 10-unit cells.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "grids/grid_test_support.hpp"
#include "frame/worker_team.hpp"
#include "grids/layer.hpp"

namespace kelvaro {
namespace {

using testing::make_grid;

// The grid spans x 100 to 130 and y 200 to 240. So cell (1,1) has its centre at x 100+0.5*10 = 105
// and y 240-0.5*10 = 235, and cell (4,3) at x 125 and y 205.
const GridHeader kHeader{.nrows = 4, .ncols = 3, .xllcorner = 100.0, .yllcorner = 200.0, .cellsize = 10.0,
                         .nodata = -9999.0};

// Re-creation replaces whatever the layer held: the two values set by hand give way to three zeros
// for the three-cell grid, and every text takes the new call's value.
TEST(Layer, CreateAgainOverAnotherGridGivesTheNewLengthZeroedAndTheNewTexts) {
    GridDefinition two = make_grid(kHeader, {{1, 1}, {2, 2}});
    GridDefinition three = make_grid(kHeader, {{1, 1}, {2, 2}, {3, 3}});
    Layer layer;
    create_layer(layer, "first", "mm", "m", "a.asc", true, two);
    EXPECT_EQ(layer.WriteUnit, "m");
    layer.Values = {1.0, 2.0};
    create_layer(layer, "second", "m3", std::nullopt, "b.asc", false, three);
    EXPECT_TRUE(layer.Created);
    EXPECT_EQ(layer.Values, (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(layer.Description, "second");
    EXPECT_EQ(layer.WriteUnit, "m3");  // no write unit: the read unit
    EXPECT_EQ(layer.FileName, "b.asc");
    EXPECT_FALSE(layer.WriteOutput);
}

TEST(Layer, CreateOverNoCellsAndFromItsOwnTexts) {
    GridDefinition none = make_grid(kHeader, {});
    Layer layer;
    // The 300 x's and three trailing spaces come back as a file name of 255 characters. The grid
    // without cells still marks the layer created, with no values.
    create_layer(layer, "d", "u", std::nullopt, std::string(300, 'x') + "   ", true, none);
    EXPECT_TRUE(layer.Created);
    EXPECT_TRUE(layer.Values.empty());
    EXPECT_EQ(layer.FileName.size(), 255u);
    // The texts of a layer may be handed to its own re-creation.
    create_layer(layer, layer.Description, layer.ReadUnit, layer.WriteUnit, layer.FileName, true, none);
    EXPECT_EQ(layer.Description, "d");
}

// Layers whose values wait are made together on several threads: each its
// own length and value, a slot created twice once with what it was last
// created with, and the texts of the last creation at once.
TEST(Layer, WaitingLayersTakeTheirValuesTogether) {
    GridDefinition two = make_grid(kHeader, {{1, 1}, {2, 2}});
    GridDefinition three = make_grid(kHeader, {{1, 1}, {2, 2}, {3, 3}});
    // Slots given to PendingLayers::create count from 1: slot 1 is layers[0] and slot 2 is
    // layers[1]. layers[2] is never named, so it stays uncreated.
    two.layers.resize(3);
    two.layers[0].Values = {5.0, 5.0, 5.0, 5.0};
    WorkerTeam team(3);
    PendingLayers pending;
    pending.create(two, 1, "first", "mm", std::nullopt, "a.asc", true, three, 1.0);
    // Without a value argument the slot's cells become zeros.
    pending.create(two, 2, "other", "m", std::nullopt, "b.asc", false, two);
    // Slot 1 is queued a second time, now over grid two with 2.5. Until make_values runs, the
    // layer is already created with the latest texts and its earlier four values are gone.
    pending.create(two, 1, "again", "m3", std::nullopt, "c.asc", false, two, 2.5);
    EXPECT_TRUE(two.layers[0].Created);
    EXPECT_TRUE(two.layers[0].Values.empty());
    EXPECT_EQ(two.layers[0].Description, "again");
    pending.make_values(team, WorkSharing{3, 1});
    // Two values of 2.5: the length of grid two and the value of the last create of slot 1, not
    // the three cells and 1.0 of its first.
    EXPECT_EQ(two.layers[0].Values, (std::vector<double>{2.5, 2.5}));
    EXPECT_EQ(two.layers[1].Values, (std::vector<double>{0.0, 0.0}));
    EXPECT_FALSE(two.layers[2].Created);
}

TEST(Layer, FreeBlanksEvenWhenNotCreatedAndZeroKeepsItCreated) {
    Layer layer;
    // Setting attributes alone leaves Created false, yet free_layer still blanks the texts and the
    // output flag.
    set_layer_attributes(layer, "d", "u", std::nullopt, "f", true);
    EXPECT_FALSE(layer.Created);
    free_layer(layer);
    EXPECT_EQ(layer.Description, "");
    EXPECT_FALSE(layer.WriteOutput);

    GridDefinition g = make_grid(kHeader, {{1, 1}});
    create_layer(layer, "d", "u", std::nullopt, "f", true, g);
    layer.Values[0] = 5.0;
    // Zeroing overwrites the values but keeps the length and the Created flag.
    zero_layer_values(layer);
    EXPECT_EQ(layer.Values[0], 0.0);
    EXPECT_TRUE(layer.Created);
}

TEST(GridGeometry, HeadersEqualIgnoresNodataOnly) {
    GridHeader other = kHeader;
    other.nodata = -1.0;
    EXPECT_TRUE(grid_headers_equal(kHeader, other));
    // Moving the corner by the smallest step a double allows makes the headers differ, so the
    // corner is compared exactly and only nodata is left out.
    other.xllcorner = std::nextafter(kHeader.xllcorner, 1e9);
    EXPECT_FALSE(grid_headers_equal(kHeader, other));
}

TEST(GridGeometry, CentresAndTruncatingIndexes) {
    GridDefinition g = make_grid(kHeader, {{1, 1}, {4, 3}});
    EXPECT_DOUBLE_EQ(active_cell_centre_x(1, kHeader, g), 105.0);
    EXPECT_DOUBLE_EQ(active_cell_centre_y(1, kHeader, g), 235.0);
    EXPECT_DOUBLE_EQ(active_cell_centre_x(2, kHeader, g), 125.0);
    EXPECT_DOUBLE_EQ(active_cell_centre_y(2, kHeader, g), 205.0);
    // y 235 lies 3.5 cells above the lower edge and half a cell below the top, so row 1. x 125
    // lies 2.5 cells right of the corner, so column 3.
    EXPECT_EQ(row_of_y(235.0, kHeader), 1.0);
    EXPECT_EQ(column_of_x(125.0, kHeader), 3.0);
    // Less than one cell outside the lower-left corner still truncates toward zero.
    EXPECT_EQ(row_of_y(195.0, kHeader), 4.0);
    EXPECT_EQ(column_of_x(95.0, kHeader), 1.0);
    // Rows run 1 to 4 and columns 1 to 3, so row 0 and column 4 lie outside.
    EXPECT_TRUE(cell_inside_grid(4, 3, kHeader));
    EXPECT_FALSE(cell_inside_grid(0, 1, kHeader));
    EXPECT_FALSE(cell_inside_grid(1, 4, kHeader));
}

}  // namespace
}  // namespace kelvaro
