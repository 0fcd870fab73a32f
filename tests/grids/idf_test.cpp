#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.hpp"
#include "grids/grid_test_support.hpp"
#include "grids/idf.hpp"
#include "grids/idf_raster.hpp"
#include "grids/read_layer.hpp"
#include "grids/grid_state.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::int_record;
using testing::make_full_grid;
using testing::make_grid;
using testing::open_test_run;
using testing::real_record;
using testing::TestFrame;

// Sets USERNAME for one test and puts back what was there.
class UserName {
public:
    explicit UserName(const char* value) {
        if (const char* old = std::getenv("USERNAME")) old_ = old;
        if (value != nullptr) {
            setenv("USERNAME", value, 1);
        } else {
            unsetenv("USERNAME");
        }
    }
    ~UserName() {
        if (old_) {
            setenv("USERNAME", old_->c_str(), 1);
        } else {
            unsetenv("USERNAME");
        }
    }

private:
    std::optional<std::string> old_;
};

// 3 columns, 2 rows; active (1,1) 1.5, (1,2) 7 and (2,3) holding the nodata.
GridDefinition small_grid() {
    GridDefinition g = make_grid({.nrows = 2, .ncols = 3, .xllcorner = 100.0, .yllcorner = 200.0, .cellsize = 25.0,
                                  .nodata = -9999.0},
                                 {{1, 1}, {1, 2}, {2, 3}});
    create_layer(g.layers[0], "damage (fraction)", "-", std::nullopt, "out/damage.idf", true, g);
    g.layers[0].Values = {1.5, 7.0, -9999.0};
    return g;
}

// The layer `file` holds, read back into the cells of `into`; with
// `no_data_error` a nodata under a cell stops the run.
void read_back(TestFrame& t, GridState& grids, Layer& back, const std::string& file, GridDefinition& into,
               bool no_data_error) {
    read_layer(t.frame(), grids, back, {.Description = "b", .ReadUnit = "m", .FileName = file, .WriteOutput = false,
                                        .NoDataError = no_data_error, .grid = &into});
}

// The first line of the stop of reading `file` into every cell of the raster
// `h`, a nodata where a value is expected.
std::string stop_reading_every_cell(TestFrame& t, GridState& grids, const std::string& file, const GridHeader& h) {
    GridDefinition all = make_full_grid(h);
    Layer back;
    t.expect_stop([&] { read_back(t, grids, back, file, all, true); });
    return t.frame().errors.message_lines[0];
}

TEST(IdfWriter, LaysOutHeaderCellsAndCommentRecordByRecord) {
    UserName user("tester  ");
    TestFrame t;
    GridState grids;
    GridDefinition g = small_grid();
    write_idf_layer(t.frame(), grids, 1, &g);
    const std::string bytes = t.read_file("out/damage.idf");
    ASSERT_EQ(bytes.size(), 339u);
    EXPECT_EQ(int_record(bytes, 1), 1271);
    EXPECT_EQ(int_record(bytes, 2), 3);
    EXPECT_EQ(int_record(bytes, 3), 2);
    const float reals[] = {100.0f, 175.0f, 200.0f, 250.0f, -9999.0f, 7.0f, -9999.0f};  // records 4 to 10
    for (std::size_t r = 4; r <= 10; ++r) EXPECT_EQ(real_record(bytes, r), reals[r - 4]) << "record " << r;
    EXPECT_EQ(int_record(bytes, 11), 0);
    EXPECT_EQ(real_record(bytes, 12), 25.0f);
    EXPECT_EQ(real_record(bytes, 13), 25.0f);
    const float cells[] = {1.5f, 7.0f, -9999.0f, -9999.0f, -9999.0f, -9999.0f};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(real_record(bytes, 14 + i), cells[i]) << "cell " << i;
    EXPECT_EQ(int_record(bytes, 20), 1);
    EXPECT_EQ(int_record(bytes, 21), 64);
    std::string comment = "User :tester\r\niMODFLOW Version 2005: \r\nCreation Date: Mon Dec 14 09:05:07 2026\r\n"
                          "Parameter:damage (fraction)\r\nUnits:-";
    comment.resize(255, ' ');
    EXPECT_EQ(bytes.substr(84), comment);
}

TEST(IdfWriter, CommentWithoutUserNameAndEmptySetBounds) {
    UserName user(nullptr);
    TestFrame t;
    GridState grids;
    GridDefinition g = make_grid({.nrows = 1, .ncols = 1, .cellsize = 1.0, .nodata = -1.0}, {});
    create_layer(g.layers[0], "d", "m", std::nullopt, "e.idf", true, g);
    write_idf_layer(t.frame(), grids, 1, &g);
    const std::string bytes = t.read_file("e.idf");
    EXPECT_EQ(real_record(bytes, 8), 1.0e11f);
    EXPECT_EQ(real_record(bytes, 9), -1.0e11f);
    EXPECT_EQ(bytes.substr(64, 8), "User :\r\n");
}

TEST(IdfReader, RefusesFilesThatAreNotEquidistant) {
    struct Case {
        std::size_t record;
        bool as_int;
        float value;
    };
    for (const Case c : {Case{11, true, 1.0f}, Case{13, false, 50.0f}}) {
        TestFrame t;
        GridState grids;
        open_test_run(t);
        GridDefinition g = small_grid();
        write_idf_layer(t.frame(), grids, 1, &g);
        std::string bytes = t.read_file("out/damage.idf");
        if (c.as_int) {
            testing::set_int_record(bytes, c.record, static_cast<std::int32_t>(c.value));
        } else {
            testing::set_real_record(bytes, c.record, c.value);
        }
        t.write_file("bad.idf", bytes);
        GridHeader h;
        t.expect_stop([&] { read_idf_header(t.frame(), grids, std::nullopt, "bad.idf", std::nullopt, h); });
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR unable to read none-equidistant idf-file: bad.idf");
        EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR dx and dy should be equal");
    }
}

TEST(IdfReader, GeometryNotExactInSinglePrecisionStillMatchesItsOwnFile) {
    TestFrame t;
    GridState grids;
    open_test_run(t);
    GridDefinition g = make_grid({.nrows = 2, .ncols = 2, .xllcorner = 0.1, .yllcorner = -1234.3, .cellsize = 0.7,
                                  .nodata = -9999.0},
                                 {{1, 1}, {2, 2}});
    create_layer(g.layers[0], "d", "m", std::nullopt, "fine.idf", true, g);
    g.layers[0].Values = {0.25, 3.0};
    write_idf_layer(t.frame(), grids, 1, &g);

    read_idf_layer(t.frame(), grids, g.layers[1], {.Description = "d", .ReadUnit = "m", .FileName = "fine.idf",
                                          .WriteOutput = false, .grid = &g});
    EXPECT_EQ(g.layers[1].Values, (std::vector<double>{0.25, 3.0}));
    GridHeader check = g.header;
    read_idf_header(t.frame(), grids, std::nullopt, "fine.idf", std::nullopt, check, true);

    // A grid that differs beyond single precision still does not match.
    check.xllcorner = 0.1 + 1e-6;
    t.expect_stop([&] { read_idf_header(t.frame(), grids, std::nullopt, "fine.idf", std::nullopt, check, true); });
    EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR Check file: fine.idf");
}

TEST(IdfReader, HeaderFromAnOpenFileAndTheCommentBlockTexts) {
    TestFrame t;
    GridState grids;
    GridDefinition g = small_grid();
    write_idf_layer(t.frame(), grids, 1, &g);
    const int unit = open_file(t.frame(), "out/damage.idf", "OLD", "UNFORMATTED", "DIRECT");
    grids.data_unit = unit;
    GridHeader h;
    read_idf_header(t.frame(), grids, unit, "out/damage.idf", std::nullopt, h);
    EXPECT_EQ(h.ncols, 3);
    EXPECT_EQ(h.nrows, 2);
    EXPECT_EQ(h.xllcorner, 100.0);
    EXPECT_EQ(h.cellsize, 25.0);
    EXPECT_EQ(h.nodata, -9999.0);

    std::string parameter = "keep", description = "keep", unit_text = "keep";
    read_idf_comment_block(t.frame(), grids, parameter, description, unit_text, h);
    EXPECT_EQ(parameter, "damage (fraction)");
    EXPECT_EQ(description, "keep");
    EXPECT_EQ(unit_text, "-");
    EXPECT_TRUE(t.frame().files.is_open(unit));
}


// Rows of ten cells: whole rows in raster order go out and come in as blocks,
// a row with a gap and cells in reverse order one by one. Every way gives the
// same cells, and the range is the one a pass in cell order finds, to the
// sign of a zero; a nodata cell read where a value is expected is told by
// its own row and column.
TEST(IdfWriter, WholeRowsAndSingleCellsAgree) {
    UserName user("t");
    const GridHeader h{.nrows = 3, .ncols = 10, .xllcorner = 0.0, .yllcorner = 0.0, .cellsize = 1.0, .nodata = -9999.0};
    auto value = [](int r, int c) {
        if (r == 1 && c == 6) return -0.0;
        if (r == 1 && c == 9) return 0.0;
        return r * 100 + c + 0.25;
    };
    struct Case {
        const char* name;
        bool reversed;
        std::pair<int, int> left_out;
        bool min_is_negative_zero;  // the first zero in cell order
    };
    const Case cases[] = {
        {"raster order", false, {0, 0}, true},
        {"reverse order", true, {0, 0}, false},
        {"a gap in row 2", false, {2, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridDefinition g = make_grid(h, {});
        for (int r = 1; r <= h.nrows; ++r) {
            for (int col = 1; col <= h.ncols; ++col) {
                if (std::pair(r, col) == c.left_out) continue;
                g.irow.push_back(r);
                g.icol.push_back(col);
            }
        }
        if (c.reversed) {
            std::reverse(g.irow.begin(), g.irow.end());
            std::reverse(g.icol.begin(), g.icol.end());
        }
        g.ncell = static_cast<int>(g.irow.size());
        create_layer(g.layers[0], "d", "m", std::nullopt, "g.idf", true, g);
        for (std::size_t k = 0; k < g.irow.size(); ++k) g.layers[0].Values[k] = value(g.irow[k], g.icol[k]);

        TestFrame t;
        GridState grids;
        open_test_run(t);
        write_idf_layer(t.frame(), grids, 1, &g);
        const std::string bytes = t.read_file("g.idf");
        ASSERT_EQ(bytes.size(), 4u * (13 + 30) + 8 + 255);
        EXPECT_EQ(real_record(bytes, 8), 0.0f);
        EXPECT_EQ(std::signbit(real_record(bytes, 8)), c.min_is_negative_zero);
        EXPECT_EQ(real_record(bytes, 9), 310.25f);
        for (int r = 1; r <= h.nrows; ++r) {
            for (int col = 1; col <= h.ncols; ++col) {
                const float want = std::pair(r, col) == c.left_out ? -9999.0f : static_cast<float>(value(r, col));
                const float got = real_record(bytes, static_cast<std::size_t>(14 + (r - 1) * h.ncols + (col - 1)));
                EXPECT_EQ(got, want) << "row " << r << " column " << col;
                EXPECT_EQ(std::signbit(got), std::signbit(want)) << "row " << r << " column " << col;
            }
        }

        // Back into the whole raster, in raster order and in reverse.
        for (bool reversed : {false, true}) {
            GridDefinition all = make_full_grid(h);
            if (reversed) {
                std::reverse(all.irow.begin(), all.irow.end());
                std::reverse(all.icol.begin(), all.icol.end());
            }
            Layer back;
            read_back(t, grids, back, "g.idf", all, false);
            ASSERT_EQ(back.Values.size(), 30u);
            for (std::size_t k = 0; k < 30; ++k) {
                const std::pair cell(all.irow[k], all.icol[k]);
                const double want = cell == c.left_out ? -9999.0 : as_stored_real(value(cell.first, cell.second));
                EXPECT_EQ(back.Values[k], want) << "cell " << k << (reversed ? " reversed" : "");
            }
        }
        if (c.left_out.first != 0) {
            EXPECT_EQ(stop_reading_every_cell(t, grids, "g.idf", h),
                      "ERROR reading NoData when value expected (see file: g.idf at row       2 and column       4)");
        }
    }
}


// Rows of 300 cells over 250 rows: longer than the blocks the cell lists are
// checked in and than one piece of the file (the piece boundary falls inside
// a row), with a NaN and either nodata cells and infinities or zeros of both
// signs (as the smallest or the largest value) among the values.
// Written from the whole raster and from one with a gap past the first block
// of a row; read back into grids of another nodata, every cell and the range
// are those a plain pass in cell order gives.
TEST(IdfWriter, LongRowsOverSeveralPiecesRoundTrip) {
    UserName user("t");
    const GridHeader h{.nrows = 250, .ncols = 300, .xllcorner = 0.0, .yllcorner = 0.0, .cellsize = 1.0, .nodata = -9999.0};
    const std::pair<int, int> nodata_cells[] = {{3, 77}, {219, 101}, {250, 300}};
    // The values of a case: with nodata cells and infinities, or at least
    // (most) zero with zeros of both signs, the first zero in cell order of
    // the sign a pass over the words as integers would not pick.
    enum class Values { kNodata, kLeastZero, kMostZero };
    auto value = [&](Values v, int r, int c) -> double {
        if (r == 2 && c == 200) return std::nan("");
        // NaNs of both signs in the row of the largest and smallest value.
        if (r == 239 && (c == 20 || c == 30)) return c == 20 ? std::nan("") : -std::nan("");
        if (v != Values::kNodata) {
            const double first = v == Values::kLeastZero ? 0.0 : -0.0;
            if (r == 1 && c == 150) return first;
            if ((r == 1 && c == 250) || r == 3 || r >= 240) return -first;
            return (v == Values::kLeastZero ? 0.1 : -0.1) * (r * 1000 + c);
        }
        for (auto cell : nodata_cells) {
            if (cell == std::pair(r, c)) return -9999.0;
        }
        if (r == 5 && c == 3) return std::numeric_limits<double>::infinity();
        if (r == 230 && c == 1) return -std::numeric_limits<double>::infinity();
        return (r * 1000 + c) * 0.1 - 120000.0;
    };
    auto same_bits = [](auto a, auto b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const Values values : {Values::kNodata, Values::kLeastZero, Values::kMostZero}) {
        const bool zeros = values != Values::kNodata;
        for (const std::pair<int, int>& gap : {std::pair(0, 0), std::pair(219, 150)}) {
            const char* const names[] = {"nodata", "least zero", "most zero"};
            SCOPED_TRACE(std::string(names[static_cast<int>(values)]) + (gap.first == 0 ? ", whole raster" : ", a gap"));
            GridDefinition g = make_grid(h, {});
            for (int r = 1; r <= h.nrows; ++r) {
                for (int col = 1; col <= h.ncols; ++col) {
                    if (std::pair(r, col) == gap) continue;
                    g.irow.push_back(r);
                    g.icol.push_back(col);
                }
            }
            g.ncell = static_cast<int>(g.irow.size());
            create_layer(g.layers[0], "d", "m", std::nullopt, "long.idf", true, g);
            float least = 1.0e11f;
            float most = -1.0e11f;
            for (std::size_t k = 0; k < g.irow.size(); ++k) {
                g.layers[0].Values[k] = value(values, g.irow[k], g.icol[k]);
                least = std::min(least, static_cast<float>(g.layers[0].Values[k]));
                most = std::max(most, static_cast<float>(g.layers[0].Values[k]));
            }
            ASSERT_TRUE(values != Values::kLeastZero || same_bits(least, 0.0f));
            ASSERT_TRUE(values != Values::kMostZero || same_bits(most, -0.0f));

            TestFrame t;
            GridState grids;
            open_test_run(t);
            write_idf_layer(t.frame(), grids, 1, &g);
            const std::string bytes = t.read_file("long.idf");
            ASSERT_EQ(bytes.size(), 4u * (13 + 75000) + 8 + 255);
            EXPECT_TRUE(same_bits(real_record(bytes, 8), least));
            EXPECT_TRUE(same_bits(real_record(bytes, 9), most));
            for (int r = 1; r <= h.nrows; ++r) {
                for (int col = 1; col <= h.ncols; ++col) {
                    const float want = std::pair(r, col) == gap ? -9999.0f : static_cast<float>(value(values, r, col));
                    const float got = real_record(bytes, static_cast<std::size_t>(14 + (r - 1) * h.ncols + (col - 1)));
                    ASSERT_TRUE(same_bits(got, want)) << "row " << r << " column " << col;
                }
            }

            // A reader refuses the infinities and NaNs: the file read back is
            // written again with a finite value in their place.
            auto read_value = [&](int r, int col) {
                const double v = value(values, r, col);
                return std::isfinite(v) ? v : 0.5;
            };
            for (std::size_t k = 0; k < g.irow.size(); ++k) g.layers[0].Values[k] = read_value(g.irow[k], g.icol[k]);
            write_idf_layer(t.frame(), grids, 1, &g);

            // Read into a grid of nodata -1, over the whole raster and over
            // the written cells.
            GridHeader other = h;
            other.nodata = -1.0;
            for (const bool with_gap : {false, true}) {
                GridDefinition into = make_full_grid(other);
                if (with_gap) {
                    into.irow = g.irow;
                    into.icol = g.icol;
                    into.ncell = g.ncell;
                }
                Layer back;
                read_back(t, grids, back, "long.idf", into, false);
                ASSERT_EQ(back.Values.size(), into.irow.size());
                for (std::size_t k = 0; k < into.irow.size(); ++k) {
                    const std::pair cell(into.irow[k], into.icol[k]);
                    const double stored = cell == gap ? -9999.0 : as_stored_real(read_value(cell.first, cell.second));
                    const double want = stored == -9999.0 ? -1.0 : stored;
                    ASSERT_TRUE(same_bits(back.Values[k], want))
                        << "cell " << k << " (" << cell.first << ", " << cell.second << ")" << (with_gap ? " with gap" : "");
                }
            }
            if (zeros && gap.first == 0) continue;
            // A nodata where a value is expected is told at its own cell, the
            // first in cell order.
            EXPECT_EQ(stop_reading_every_cell(t, grids, "long.idf", h),
                      zeros ? "ERROR reading NoData when value expected (see file: long.idf at row     219 and column     150)"
                            : "ERROR reading NoData when value expected (see file: long.idf at row       3 and column      77)");
        }
    }
}

// A write in bands of rows, converted in parts on several threads while the
// band before goes out, gives the bytes of a write on one thread, which are
// those of a plain pass over the cells in cell order: the whole raster, a
// row with a gap, a cell written twice (the later value stays), cells
// outside the grid among the others, and lists that come out of order in a
// later band (the write starts again from the whole raster).
TEST(IdfWriter, BandsOnSeveralThreadsWriteAsOne) {
    UserName user("t");
    const GridHeader h{.nrows = 40, .ncols = 30, .xllcorner = 0.0, .yllcorner = 0.0, .cellsize = 1.0, .nodata = -9999.0};
    using Cells = std::vector<std::pair<int, int>>;
    auto raster = [&] {
        Cells cells;
        for (int r = 1; r <= h.nrows; ++r) {
            for (int c = 1; c <= h.ncols; ++c) cells.emplace_back(r, c);
        }
        return cells;
    };
    auto at = [](Cells cells, std::size_t k, std::pair<int, int> cell) {
        cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(k), cell);
        return cells;
    };
    const std::size_t row = static_cast<std::size_t>(h.ncols);
    Cells gap = raster();
    gap.erase(gap.begin() + static_cast<std::ptrdiff_t>(16 * row + 7));
    Cells outside = at(at(raster(), 11 * row + 4, {12, 99}), 10 * row, {0, 5});
    Cells late_swap = raster();
    std::swap(late_swap[29 * row], late_swap[28 * row + 3]);
    Cells reversed = raster();
    std::reverse(reversed.begin(), reversed.end());
    struct Case {
        const char* name;
        Cells cells;
    };
    const Case cases[] = {
        {"whole raster", raster()},
        {"a gap in row 17", gap},
        {"a cell written twice", at(raster(), 5 * row + 7, {6, 7})},
        {"cells outside the grid", outside},
        {"rows out of order in a later band", late_swap},
        {"reverse order", reversed},
    };
    auto same_bits = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridDefinition g = make_grid(h, c.cells);
        create_layer(g.layers[0], "d", "m", std::nullopt, "bands.idf", true, g);
        for (std::size_t k = 0; k < c.cells.size(); ++k) {
            // Zeros of both signs as the least value, in two parts of one band.
            g.layers[0].Values[k] = k == 300 ? -0.0 : k == 400 ? 0.0 : 0.5 * static_cast<double>(k) + 1.25;
        }
        // A plain pass in cell order.
        std::vector<float> want(static_cast<std::size_t>(h.nrows) * row, -9999.0f);
        float least = 1.0e11f;
        float most = -1.0e11f;
        for (std::size_t k = 0; k < c.cells.size(); ++k) {
            const auto [r, col] = c.cells[k];
            if (!cell_inside_grid(r, col, h)) continue;
            const auto v = static_cast<float>(g.layers[0].Values[k]);
            want[static_cast<std::size_t>(r - 1) * row + static_cast<std::size_t>(col - 1)] = v;
            least = std::min(least, v);
            most = std::max(most, v);
        }
        TestFrame t;
        open_test_run(t);
        std::string one_thread;
        for (const int threads : {1, 3, 5}) {
            GridState grids;
            testing::share_on_threads(t.frame(), threads);
            t.frame().sharing.grid_bands.piece_bytes = 4 * row * 7;  // six bands, the last of five rows
            write_idf_layer(t.frame(), grids, 1, &g);
            const std::string bytes = t.read_file("bands.idf");
            if (threads == 1) {
                one_thread = bytes;
                ASSERT_EQ(bytes.size(), 4 * (13 + want.size()) + 8 + 255);
                EXPECT_TRUE(same_bits(real_record(bytes, 8), least));
                EXPECT_TRUE(same_bits(real_record(bytes, 9), most));
                for (std::size_t i = 0; i < want.size(); ++i) {
                    ASSERT_TRUE(same_bits(real_record(bytes, 14 + i), want[i])) << "cell " << i;
                }
                continue;
            }
            EXPECT_TRUE(bytes == one_thread) << threads << " threads";
        }
    }
}

// Where a grid's cells lie is found once for its cell list; a list reordered
// in place since, in the same storage, must be written as it now stands, on
// one thread and on several, whether its new order is raster order or not.
TEST(IdfWriter, ACellListChangedInPlaceIsWrittenAsItNowStands) {
    UserName user("t");
    for (const bool raster_order : {true, false}) {
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(std::string(raster_order ? "raster order, " : "rows swapped, ") + std::to_string(threads));
            GridDefinition g = make_full_grid({.nrows = 9, .ncols = 4, .cellsize = 10.0, .nodata = -9999.0});
            create_layer(g.layers[0], "d", "m", std::nullopt, "grid.idf", true, g);
            for (std::size_t k = 0; k < g.layers[0].Values.size(); ++k) g.layers[0].Values[k] = 0.5 * static_cast<double>(k);
            TestFrame t;
            open_test_run(t);
            GridState grids;
            testing::share_on_threads(t.frame(), threads);
            t.frame().sharing.grid_bands.piece_bytes = 4 * 4 * 2;  // bands of two rows
            write_idf_layer(t.frame(), grids, 1, &g);
            // Rows 8 and 9 one down (the last off the raster) or swapped.
            const int* storage = g.irow.data();
            for (int& row : g.irow) row = row < 8 ? row : raster_order ? row + 1 : 17 - row;
            ASSERT_EQ(g.irow.data(), storage);
            GridState alone;
            write_idf_layer(t.frame(), alone, 1, &g);
            const std::string expected = t.read_file("grid.idf");
            write_idf_layer(t.frame(), grids, 1, &g);
            EXPECT_TRUE(t.read_file("grid.idf") == expected);
        }
    }
}

// A band that cannot go out stops the run with the file's write error, also
// when a helper thread was writing it.
TEST(IdfWriter, ABandThatCannotGoOutStops) {
    UserName user("t");
    GridDefinition g = make_full_grid({.nrows = 20, .ncols = 400, .xllcorner = 0.0, .yllcorner = 0.0, .cellsize = 1.0,
                                       .nodata = -9999.0});
    create_layer(g.layers[0], "d", "m", std::nullopt, "/dev/full", true, g);
    for (const int threads : {1, 4}) {
        TestFrame t;
        open_test_run(t);
        GridState grids;
        testing::share_on_threads(t.frame(), threads);
        t.frame().sharing.grid_bands.piece_bytes = 4 * 400 * 3;  // more than the stream buffers
        t.expect_stop([&] { write_idf_layer(t.frame(), grids, 1, &g); });
        ASSERT_GE(t.frame().errors.message_lines.size(), 2u);
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while writing file: /dev/full");
        EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR iostat:   28");  // no room left on the device
    }
}

// The whole raster of a file larger than the piece it is read through: every
// cell in raster order, as the file holds it, and the header; the file is
// closed again.
TEST(IdfReader, WholeRasterInRasterOrder) {
    TestFrame t;
    open_test_run(t);
    GridState grids;
    const GridHeader h{.nrows = 2, .ncols = 40000, .xllcorner = 10.0, .yllcorner = 20.0, .cellsize = 5.0, .nodata = -9999.0};
    GridDefinition g = make_full_grid(h);
    create_layer(g.layers[0], "d", "m", std::nullopt, "raster.idf", true, g);
    for (std::size_t k = 0; k < g.irow.size(); ++k) g.layers[0].Values[k] = 0.1 * static_cast<double>(k) - 7.0;
    // The cell at the end of the first piece of 65536 cells holds the nodata.
    g.layers[0].Values[65535] = -9999.0;
    write_idf_layer(t.frame(), grids, 1, &g);

    GridHeader back;
    std::vector<double> cells;
    read_idf_raster(t.frame(), grids, "raster.idf", back, cells, [](double v) { return v; });
    EXPECT_TRUE(grid_headers_equal(back, h));
    EXPECT_EQ(back.nodata, -9999.0);
    ASSERT_EQ(cells.size(), g.layers[0].Values.size());
    for (std::size_t k = 0; k < cells.size(); ++k) {
        ASSERT_EQ(cells[k], as_stored_real(g.layers[0].Values[k])) << k;
    }
    EXPECT_EQ(grids.data_unit, 0);
}

// A read in parts on several threads gives every value and every failure of
// a read on one: cells in raster order and in reverse, nodata cells in two
// later parts (the earlier one is told), and a file cut short (told before
// any part reads, however many threads).
TEST(IdfReader, PartsOnSeveralThreadsReadAsOne) {
    UserName user("t");
    const GridHeader h{.nrows = 250, .ncols = 300, .xllcorner = 0.0, .yllcorner = 0.0, .cellsize = 1.0, .nodata = -9999.0};
    GridDefinition g = make_full_grid(h);
    create_layer(g.layers[0], "d", "m", std::nullopt, "parts.idf", true, g);
    for (std::size_t k = 0; k < g.irow.size(); ++k) g.layers[0].Values[k] = 0.5 * static_cast<double>(k) - 7.25;
    g.layers[0].Values[120 * 300 + 4] = -9999.0;  // row 121, column 5
    g.layers[0].Values[218 * 300 + 100] = -9999.0;
    TestFrame t;
    open_test_run(t);
    {
        GridState grids;
        write_idf_layer(t.frame(), grids, 1, &g);
    }
    const std::string whole = t.read_file("parts.idf");
    t.write_file("cut.idf", whole.substr(0, 4 * (13 + 50000) + 2));

    struct Case {
        const char* name;
        const char* file;
        bool reversed;
        bool no_data_error;
        bool gap;  // a cell left out: the parts beside it find their cells following each other in the file
    };
    const Case cases[] = {
        {"raster order", "parts.idf", false, false, false},
        {"reverse order", "parts.idf", true, false, false},
        {"a gap", "parts.idf", false, false, true},
        {"nodata told", "parts.idf", false, true, false},
        {"nodata told past a gap", "parts.idf", false, true, true},
        {"cut short", "cut.idf", true, false, false},
        {"cut short, nodata told", "cut.idf", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridDefinition into = make_full_grid(h);
        if (c.reversed) {
            std::reverse(into.irow.begin(), into.irow.end());
            std::reverse(into.icol.begin(), into.icol.end());
        }
        if (c.gap) {
            into.irow.erase(into.irow.begin() + 100 * 300 + 17);
            into.icol.erase(into.icol.begin() + 100 * 300 + 17);
            into.ncell -= 1;
        }
        std::vector<double> one_thread;
        std::string one_thread_stop;
        for (const int threads : {1, 3, 5}) {
            GridState grids;
            testing::share_on_threads(t.frame(), threads);
            Layer back;
            auto read = [&] { read_back(t, grids, back, c.file, into, c.no_data_error); };
            std::string stop;
            if (std::string_view(c.file) == "cut.idf" || c.no_data_error) {
                t.expect_stop(read);
                stop = t.frame().errors.message_lines.empty() ? "" : t.frame().errors.message_lines[0];
            } else {
                read();
            }
            if (threads == 1) {
                one_thread = back.Values;
                one_thread_stop = stop;
                continue;
            }
            EXPECT_EQ(stop, one_thread_stop) << threads << " threads";
            if (!stop.empty()) continue;
            ASSERT_EQ(back.Values.size(), one_thread.size());
            EXPECT_EQ(std::memcmp(back.Values.data(), one_thread.data(), one_thread.size() * sizeof(double)), 0)
                << threads << " threads";
        }
        if (std::string_view(c.file) == "cut.idf") {
            EXPECT_EQ(one_thread_stop, "ERROR while reading file: cut.idf");
        } else if (c.no_data_error) {
            EXPECT_EQ(one_thread_stop, "ERROR reading NoData when value expected (see file: " + std::string(c.file) +
                                           " at row     121 and column       5)");
        }
    }
}

}  // namespace
}  // namespace kelvaro
