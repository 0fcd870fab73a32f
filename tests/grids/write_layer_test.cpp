#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.hpp"
#include "grids/grid_test_support.hpp"
#include "grids/write_layer.hpp"
#include "grids/grid_state.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::make_full_grid;
using testing::make_grid;
using testing::TestFrame;

void start(TestFrame& t, bool map_stack) {
    testing::open_test_run(t);
    RunFiles& f = t.frame().state.files;
    f.map_stack_on = map_stack;
    if (map_stack) {
        f.map_stack_unit = recreate_file(t.frame(), f.map_stack_file);
        open_map_stack_index(t.frame());
    }
    t.frame().timers.tim_start = 20200101;
    t.frame().timers.tim_end = 20210101;
}

GridDefinition one_layer(const std::string& file) {
    GridDefinition g = make_full_grid({.nrows = 1, .ncols = 2, .cellsize = 10.0, .nodata = -9999.0});
    create_layer(g.layers[0], "Hgw (groundwater level)", "m", "cm", file, true, g);
    g.layers[0].Values = {1.0, 2.0};
    return g;
}

// The log and the index as written so far.
std::string file_text(TestFrame& t, const char* name) {
    for (int unit : t.frame().files.open_units()) t.frame().files.flush(unit);
    return t.read_file(name);
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(WriteLayer, WritesByOutputFormatAndLogsOnlyWrittenFiles) {
    struct Case {
        const char* format;
        const char* designator;
        bool ascii_written;
        bool idf_written;
    };
    const Case cases[] = {
        {"ascii", "f8.2", true, false},
        {"idf", "f8.2", false, true},
        {"ascii", "e12.4", false, false},
        {"netcdf", "f8.2", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.designator);
        TestFrame t;
        GridState grids;
        start(t, false);
        t.frame().state.output_format = grid_format_named(c.format);
        GridDefinition g = one_layer("out/hgw_0000.map");
        write_layer(t.frame(), grids, 1, c.designator, g);
        const std::string bytes = t.exists("out/hgw_0000.map") ? t.read_file("out/hgw_0000.map") : "";
        EXPECT_EQ(bytes.starts_with("ncols"), c.ascii_written);
        EXPECT_EQ(bytes.size() == 52 + 8 + 8 + 255, c.idf_written);
        const bool written = c.ascii_written || c.idf_written;
        EXPECT_EQ(count(file_text(t, "run.log"), " -Hgw [cm] (file: out/hgw_0000.map)"), written ? 1 : 0);
        // Progress lines appear whatever was written.
        ASSERT_GE(t.screen().written.size(), 2u);
        EXPECT_EQ(t.screen().written[t.screen().written.size() - 2].second,
                  " Subprocess         : writing \"hgw_0000.map\"");
        EXPECT_EQ(t.screen().row(23), " Subprocess         : done");
    }
}

TEST(WriteLayer, FirstFileOfASeriesWithATimeStepGetsOneIndexEntry) {
    struct Case {
        const char* file;
        bool with_step;
        int entries;
    };
    for (const Case c : {Case{"out/hgw_0000.asc", true, 1}, Case{"out/hgw_0000.asc", false, 0},
                         Case{"out0000/hgw_0001.asc", true, 0}}) {
        TestFrame t;
        GridState grids;
        start(t, true);
        GridDefinition g = one_layer(c.file);
        write_layer(t.frame(), grids, 1, "f8.2", g,
                    c.with_step ? std::optional<std::string_view>("OneYear") : std::nullopt);
        EXPECT_EQ(count(file_text(t, "run_MapStack.log"), "<mapStack>"), c.entries) << c.file << c.with_step;
        EXPECT_EQ(count(file_text(t, "run.log"), "(file: " + std::string(c.file) + ")"), 1);
    }
}

// The grids of one print time, as write_layers takes them and as write_layer
// writes each: slots of a set whose cells lie in raster order, or of one
// whose cells do not. Not to be copied: the writes point into its layers.
struct PrintTime {
    struct Grid {
        int slot;
        const char* designator;
        const char* file;
        bool step = false;
        bool grouped = false;
        bool shuffled = false;
    };
    GridDefinition full = make_full_grid({.nrows = 9, .ncols = 7, .cellsize = 10.0, .nodata = -9999.0}, 6);
    GridDefinition shuffled =
        make_grid({.nrows = 9, .ncols = 7, .cellsize = 10.0, .nodata = -9999.0}, {{9, 1}, {1, 2}, {5, 7}, {5, 3}}, 6);
    std::vector<Grid> grids;
    // Of each grouped grid, in the order of the grids.
    std::vector<std::vector<double>> own;
    std::vector<std::vector<int>> group_of_cell;
    std::vector<double> group_values{2.5, -7.25, 1e9};
    std::vector<LayerWrite> writes;

    explicit PrintTime(std::vector<Grid> list)
        : grids(std::move(list)), own(grids.size()), group_of_cell(grids.size()) {
        for (std::size_t i = 0; i < grids.size(); ++i) {
            const Grid& w = grids[i];
            GridDefinition& g = set_of(w);
            Layer& layer = layer_in_slot(g, w.slot);
            create_layer(layer, "layer " + std::to_string(w.slot) + " (of the print)", "m", "cm", w.file, true, g);
            for (std::size_t k = 0; k < layer.Values.size(); ++k) {
                const double x = static_cast<double>(k);
                layer.Values[k] = k % 11 == 0 ? -9999.0 : w.slot * 1.25 + (k % 3 == 0 ? -0.37 * x : 11.3 * x);
            }
            if (!w.grouped) continue;
            // Cells of no group (0 and past the last) keep their own value.
            own[i] = layer.Values;
            for (std::size_t k = 0; k < own[i].size(); ++k) {
                group_of_cell[i].push_back(static_cast<int>(k % 5));
                if (k % 5 >= 1 && k % 5 <= 3) layer.Values[k] = group_values[k % 5 - 1];
            }
        }
        for (std::size_t i = 0; i < grids.size(); ++i) {
            const Grid& w = grids[i];
            const Layer& layer = layer_in_slot(set_of(w), w.slot);
            const CellValues values =
                w.grouped ? CellValues{own[i], group_of_cell[i], group_values} : CellValues{layer.Values, {}, {}};
            writes.push_back({.grid = &set_of(w), .file_name = layer.FileName, .description = layer.Description,
                              .write_unit = layer.WriteUnit, .designator = w.designator, .time_step = step_of(w),
                              .values = values});
        }
    }
    PrintTime(const PrintTime&) = delete;
    PrintTime& operator=(const PrintTime&) = delete;

    GridDefinition& set_of(const Grid& w) { return w.shuffled ? shuffled : full; }
    static std::optional<std::string_view> step_of(const Grid& w) {
        return w.step ? std::optional<std::string_view>("OneYear") : std::nullopt;
    }
    void write_alone(TestFrame& t, GridState& state, std::size_t i) {
        const Grid& w = grids[i];
        write_layer(t.frame(), state, w.slot, w.designator, set_of(w), step_of(w));
    }
    void write_in_turn(TestFrame& t, GridState& state) {
        for (std::size_t i = 0; i < grids.size(); ++i) write_alone(t, state, i);
    }
    void write_at_once(TestFrame& t, GridState& state) {
        write_layers(t.frame(), state, writes);
    }
    // What the writes left: every file ("-" where none), the log, the index
    // and the console lines.
    std::vector<std::string> output(TestFrame& t) const {
        std::vector<std::string> out;
        for (const Grid& w : grids) {
            out.push_back(std::string(w.file) + ": " + (t.exists(w.file) ? t.read_file(w.file) : "-"));
        }
        out.push_back(file_text(t, "run.log"));
        out.push_back(t.frame().state.files.map_stack_on ? file_text(t, "run_MapStack.log") : "");
        for (const auto& [row, text] : t.screen().written) out.push_back(std::to_string(row) + ": " + text);
        return out;
    }
};

// On any number of threads, with a band a row so that threads help each
// other on one file, in either format: the files, log, index and console
// lines of each grid written in turn. Among the grids: a directory made on
// the way, a grid whose cells are not in raster order, one whose designator
// writes no ESRI ASCII file (on its own in its turn), cells taking their
// group's value, and a name written twice (the later wins).
TEST(WriteLayers, AtOnceOnAnyThreadsAsEachInTurn) {
    const std::vector<PrintTime::Grid> grids = {
        {1, "f8.2", "out/a_0000.asc", true},
        {2, "f12.3", "out/sub/b.asc"},
        {5, "i6", "out/a_0000.asc", true},
        {1, "f6.1", "out/c.asc", false, false, true},
        {3, "e12.4", "out/d.asc"},
        {4, "f10.3", "out/e.asc", false, true},
        {6, "f14.6", "out/f.asc"},
        {2, "f8.3", "out/g.asc", false, true, true},
    };
    for (const char* format : {"ascii", "idf"}) {
        SCOPED_TRACE(format);
        PrintTime in_turn(grids);
        TestFrame alone;
        GridState alone_state;
        start(alone, true);
        alone.frame().state.output_format = grid_format_named(format);
        in_turn.write_in_turn(alone, alone_state);
        const std::vector<std::string> expected = in_turn.output(alone);
        for (const int threads : {1, 2, 3, 7}) {
            SCOPED_TRACE(threads);
            PrintTime print(grids);
            TestFrame t;
            GridState state;
            start(t, true);
            t.frame().state.output_format = grid_format_named(format);
            testing::share_on_threads(t.frame(), threads);
            t.frame().sharing.grid_bands.piece_bytes = 1;
            print.write_at_once(t, state);
            EXPECT_EQ(print.output(t), expected);
        }
    }
}

// Where the cells of a list lie is found once; a list reordered in place
// since must be written as it now stands, in raster order or not, with its
// own values or its groups'.
TEST(WriteLayers, ACellListChangedInPlaceIsWrittenAsItNowStands) {
    for (const bool raster_order : {true, false}) {
        SCOPED_TRACE(raster_order ? "raster order" : "rows swapped");
        const std::vector<PrintTime::Grid> grids = {{1, "f8.2", "a.asc"}, {2, "f10.3", "b.asc", false, true}};
        PrintTime print(grids);
        TestFrame t;
        GridState state;
        start(t, false);
        testing::share_on_threads(t.frame(), 3);
        t.frame().sharing.grid_bands.piece_bytes = 1;
        print.write_at_once(t, state);
        // Rows 8 and 9 one down (the last off the raster) or swapped.
        for (int& row : print.full.irow) row = row < 8 ? row : raster_order ? row + 1 : 17 - row;
        print.write_at_once(t, state);

        PrintTime in_turn(grids);
        in_turn.full.irow = print.full.irow;
        TestFrame alone;
        GridState alone_state;
        start(alone, false);
        in_turn.write_in_turn(alone, alone_state);
        for (const char* file : {"a.asc", "b.asc"}) EXPECT_EQ(t.read_file(file), alone.read_file(file)) << file;
    }
}

// A grid that fails in the middle of a print time stops the run with the
// message, log and console lines of the grids written in turn, the grids
// before it whole and no file made after it: its file a directory (it
// cannot be opened) or a full device (it cannot be written), in either
// format.
TEST(WriteLayers, AFailingGridStopsAsWhenEachIsWrittenInTurn) {
    struct Case {
        const char* failing;
        bool directory;
    };
    for (const auto& [c, format] : {std::pair{Case{"out/c.asc", true}, "ascii"}, std::pair{Case{"/dev/full", false}, "ascii"},
                                    std::pair{Case{"out/c.asc", true}, "idf"}, std::pair{Case{"/dev/full", false}, "idf"}}) {
        SCOPED_TRACE(std::string(c.failing) + " " + format);
        if (!c.directory && !std::filesystem::exists(c.failing)) continue;
        const std::vector<PrintTime::Grid> grids = {
            {1, "f8.2", "out/a.asc"}, {2, "f8.2", "out/b.asc"}, {3, "f8.2", c.failing}, {4, "f8.2", "out/d.asc"}};
        auto run = [&](bool at_once, int threads) {
            PrintTime print(grids);
            TestFrame t;
            GridState state;
            start(t, false);
            t.frame().state.output_format = grid_format_named(format);
            if (c.directory) std::filesystem::create_directories(t.dir() + "/" + c.failing);
            testing::share_on_threads(t.frame(), threads);
            t.frame().sharing.grid_bands.piece_bytes = 1;
            std::vector<std::string> out{t.expect_stop([&] {
                if (at_once) {
                    print.write_at_once(t, state);
                } else {
                    print.write_in_turn(t, state);
                }
            })};
            out.push_back(t.read_file("run.err"));
            out.push_back(t.log_text());
            for (const auto& [row, text] : t.screen().written) out.push_back(std::to_string(row) + ": " + text);
            for (const char* file : {"out/a.asc", "out/b.asc"}) out.push_back(t.read_file(file));
            out.push_back(t.exists("out/d.asc") ? "out/d.asc made" : "");
            return out;
        };
        const std::vector<std::string> expected = run(false, 1);
        for (const int threads : {1, 3}) EXPECT_EQ(run(true, threads), expected) << threads;
    }
}

// A console that runs a test's hook on each text written to a row, after
// the memory screen the test reads has it.
class HookedScreen final : public ConsoleScreen {
public:
    explicit HookedScreen(std::unique_ptr<ConsoleScreen> inner) : inner_(std::move(inner)) {}
    void prepare() override { inner_->prepare(); }
    void clear() override { inner_->clear(); }
    void move_to(int row, int column) override { inner_->move_to(row, column); }
    void write_row(int row, int column, std::string_view text, bool blank_first) override {
        inner_->write_row(row, column, text, blank_first);
        if (hook) hook(text);
    }
    void leave(int first_row, int last_row) override { inner_->leave(first_row, last_row); }

    std::function<void(std::string_view)> hook;

private:
    std::unique_ptr<ConsoleScreen> inner_;
};

struct HookedFrame : TestFrame {
    HookedFrame()
        : TestFrame({}, [](std::unique_ptr<ConsoleScreen> screen, std::unique_ptr<Clock> clock, std::ostream& err,
                           std::istream& in) {
              auto frame = std::make_shared<Frame>(std::make_unique<HookedScreen>(std::move(screen)), std::move(clock),
                                                   err, in);
              Frame* f = frame.get();
              return std::pair<std::shared_ptr<void>, Frame*>(std::move(frame), f);
          }) {}
    std::function<void(std::string_view)>& on_row() { return static_cast<HookedScreen&>(frame().console.screen()).hook; }
};

// A grid whose close fails (where a network file system tells of writes
// that failed) stops the run in either format, naming its file, with the
// grids before it whole and the file its turn made after it taken away.
TEST(WriteLayers, AFailedCloseStopsTheRunNamingTheFile) {
    for (const char* format : {"ascii", "idf"}) {
        SCOPED_TRACE(format);
        PrintTime print({{1, "f8.2", "out/a.asc"}, {2, "f8.2", "out/b.asc"}, {3, "f8.2", "out/c.asc"}});
        HookedFrame t;
        GridState state;
        start(t, false);
        t.frame().state.output_format = grid_format_named(format);
        // The second grid is shown once all three are written, before its
        // file is closed: its descriptor closed behind the file's back then
        // makes the close fail.
        t.on_row() = [&](std::string_view text) {
            if (text != " Subprocess         : writing \"b.asc\"") return;
            for (const int unit : t.frame().files.open_units()) {
                if (t.frame().files.name_of(unit) == "out/b.asc") ::close(fileno(t.frame().files.stream(unit)));
            }
        };
        t.expect_stop([&] { print.write_at_once(t, state); });
        t.on_row() = nullptr;
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while closing file");
        EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR iostat:    9");
        EXPECT_EQ(t.frame().errors.message_lines[2], "ERROR check file: out/b.asc");
        PrintTime alone({{1, "f8.2", "out/a.asc"}});
        TestFrame a;
        GridState alone_state;
        start(a, false);
        a.frame().state.output_format = grid_format_named(format);
        alone.write_in_turn(a, alone_state);
        EXPECT_EQ(t.read_file("out/a.asc"), a.read_file("out/a.asc"));
        EXPECT_FALSE(t.exists("out/c.asc"));
    }
}

}  // namespace
}  // namespace kelvaro
