// The built programs stopped, each a child process: in the middle of a file
// by a signal or by a write that fails, or before it by an output they may
// not write. No output is left that looks like a converted grid, and a grid
// of the output's name from before stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tools_test_support.hpp"

namespace {

using namespace tools_test;

std::map<std::string, std::uintmax_t> sizes_of_files(const TempDir& dir) {
    std::map<std::string, std::uintmax_t> sizes;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.path(), ec)) {
        std::error_code size_ec;
        const std::uintmax_t size = fs::file_size(e.path(), size_ec);
        if (!size_ec) sizes[e.path().filename().string()] = size;
    }
    return sizes;
}

std::vector<std::string> names_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& [name, size] : sizes_of_files(dir)) names.push_back(name);
    return names;
}

// Waits until the conversion has written bytes into its temporary, the
// NAME.<pid>.part beside the output.
bool wait_for_temporary_bytes(const TempDir& dir) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& [name, size] : sizes_of_files(dir)) {
            if (size > 0 && name.ends_with(".part")) return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

constexpr std::int32_t kBigSide = 16384;  // 268 million cells: seconds of work that a signal cuts short

// An ESRI ASCII grid of kBigSide x kBigSide cells in a few hundred
// kilobytes: a row is one repeat count.
void write_big_ascii_grid(const fs::path& path) {
    std::string text = "ncols " + std::to_string(kBigSide) + "\nnrows " + std::to_string(kBigSide) +
                       "\nxllcorner 0\nyllcorner 0\ncellsize 25\nnodata_value -9999\n";
    const std::string row = std::to_string(kBigSide) + "*1.5\n";
    text.reserve(text.size() + row.size() * kBigSide);
    for (std::int32_t r = 0; r < kBigSide; ++r) text += row;
    write_file(path, text);
}

// A tool IDF file of side x side cells of 0 whose cells take no disk: the
// file is sparse beyond its header.
void write_idf_of_zeros(const fs::path& path, std::int32_t side) {
    const float extent = 25.0f * static_cast<float>(side);
    write_file(path, RecordBuilder()
                         .i(side).i(side)
                         .r(0).r(extent).r(0).r(extent)
                         .r(0).r(0).r(-9999.0f)
                         .i(0).r(25.0f).r(25.0f)
                         .bytes());
    fs::resize_file(path, 48 + std::uintmax_t{4} * static_cast<std::uintmax_t>(side) * static_cast<std::uintmax_t>(side));
}

const char* const kOldGrid = "an ASCII grid from before\r\n";

// Every signal that ends a program and can be caught, the two tools taking
// turns (they share the handler). The fault signals that a sanitizer takes
// for its own (SIGSEGV, SIGBUS, SIGFPE) are left out.
TEST(StoppedConversion, ASignalInTheMiddleOfAFileLeavesNoOutputAndTheGridFromBeforeAsItWas) {
    const struct {
        const char* tool;
        int signal_number;
    } cases[] = {
        {TORVIDANE_EXE, SIGINT},    {TORVIDANE_EXE, SIGTERM},   {TORVIDANE_EXE, SIGHUP},
        {VELSURANT_EXE, SIGINT},    {VELSURANT_EXE, SIGTERM},   {VELSURANT_EXE, SIGQUIT},
        {TORVIDANE_EXE, SIGUSR1},   {VELSURANT_EXE, SIGUSR2},   {TORVIDANE_EXE, SIGALRM},
        {VELSURANT_EXE, SIGVTALRM}, {TORVIDANE_EXE, SIGPROF},   {VELSURANT_EXE, SIGABRT},
        {TORVIDANE_EXE, SIGTRAP},   {VELSURANT_EXE, SIGSYS},    {TORVIDANE_EXE, SIGIO},
        {VELSURANT_EXE, SIGPWR},    {TORVIDANE_EXE, SIGSTKFLT}, {VELSURANT_EXE, SIGXCPU},
        {TORVIDANE_EXE, SIGPIPE},   {VELSURANT_EXE, SIGRTMIN},  {TORVIDANE_EXE, SIGRTMAX},
    };
    for (const auto& c : cases) {
        const bool velsurant = std::strcmp(c.tool, VELSURANT_EXE) == 0;
        SCOPED_TRACE(std::string(velsurant ? "velsurant " : "torvidane ") + strsignal(c.signal_number));
        TempDir dir;
        TempDir io;
        const std::string input = velsurant ? "BIG.IDF" : "BIG.ASC";
        if (velsurant) {
            write_idf_of_zeros(dir / input, kBigSide);
            write_file(dir / "BIG.ASC", kOldGrid);
        } else {
            write_big_ascii_grid(dir / input);
        }
        const pid_t pid = start_program(c.tool, dir, io, input + "\n");
        const bool written = wait_for_temporary_bytes(dir);
        kill(pid, c.signal_number);
        const int status = wait_for(pid);
        ASSERT_TRUE(written);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;

        if (velsurant) {
            EXPECT_EQ(names_in(dir), (std::vector<std::string>{"BIG.ASC", "BIG.IDF"}));
            const std::string grid = read_file(dir / "BIG.ASC");
            EXPECT_TRUE(grid == kOldGrid) << grid.size() << " bytes: " << grid.substr(0, 80);
        } else {
            EXPECT_EQ(names_in(dir), (std::vector<std::string>{"BIG.ASC"}));
        }
    }
}

TEST(StoppedConversion, AWriteFailureStopsWithErrorWritingAndLeavesNoOutput) {
    // Under `ulimit -f 8` every byte beyond 8 KiB of a file is refused, as on
    // a full device, and the program does not die by SIGXFSZ.
    const struct {
        const char* name;
        const char* tool;
        const char* old_output;  // a file of the output's name from before, if any
        const char* stop;        // the start of the last console line
    } cases[] = {
        {"velsurant", VELSURANT_EXE, nullptr, "ERROR WRITING A.ASC"},
        {"velsurant over a grid of the same name", VELSURANT_EXE, kOldGrid, "ERROR WRITING A.ASC"},
        {"torvidane", TORVIDANE_EXE, nullptr, "ERROR WRITING RECORD "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TempDir io;
        const bool velsurant = std::strcmp(c.tool, VELSURANT_EXE) == 0;
        std::vector<std::string> names{"A.ASC"};
        if (velsurant) {
            // 4096 cells: 64 KiB of ASCII grid.
            write_idf_of_zeros(dir / "A.IDF", 64);
            names = {"A.IDF"};
        } else {
            std::string grid = "ncols 64\nnrows 64\nxllcorner 0\nyllcorner 0\ncellsize 25\nnodata_value -9999\n";
            for (int r = 0; r < 64; ++r) grid += "64*1.5\n";
            write_file(dir / "A.ASC", grid);
        }
        if (c.old_output != nullptr) {
            write_file(dir / "A.ASC", c.old_output);
            names.push_back("A.ASC");
        }
        std::sort(names.begin(), names.end());
        const pid_t pid = start_program(c.tool, dir, io, velsurant ? "A.IDF\n" : "A.ASC\n", {.file_size_limit = 8192});
        const int status = wait_for(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string console = read_file(io / "console.out");
        const std::string last_line = console.substr(console.rfind(" BUSY WITH") + 1);
        EXPECT_EQ(last_line.substr(last_line.find('\n') + 1).rfind(c.stop, 0), 0u) << console;
        EXPECT_EQ(names_in(dir), names);
        if (c.old_output != nullptr) {
            EXPECT_EQ(read_file(dir / "A.ASC"), c.old_output);
        }
    }
}

TEST(StoppedConversion, TorvidaneStopsAtTheFlagItReadsBackWhenTheHeadCannotBeWritten) {
    // Records 1 and 2 reach the file; records 10 to 12 (bytes 36 to 48) are
    // refused when the flag is read back, before any cell is converted.
    TempDir dir;
    TempDir io;
    std::string grid = "ncols 64\nnrows 64\nxllcorner 0\nyllcorner 0\ncellsize 25\nnodata_value -9999\n";
    for (int r = 0; r < 64; ++r) grid += "64*1.5\n";
    write_file(dir / "A.ASC", grid);
    int console[2];
    ASSERT_EQ(pipe(console), 0);
    const pid_t pid = start_program(TORVIDANE_EXE, dir, io, "A.ASC\n", {.file_size_limit = 40, .console_fd = console[1]});
    close(console[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(console[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(console[0]);
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text.substr(text.find('\n', text.rfind(" BUSY WITH")) + 1), "ERROR READING RECORD 10 OF A.IDF\n")
        << text;
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"A.ASC"}));
}

// A grid of the output's name that the user may not write is kept and the
// program stops, as opening it for writing would have made it; root may
// write any file, as its open would.
TEST(StoppedConversion, AnOutputThatMayNotBeWrittenIsKeptAndStopsTheProgram) {
    const struct {
        const char* name;
        const char* tool;
        mode_t output_mode;
        bool unprivileged;
        bool refused;
    } cases[] = {
        {"torvidane, mode 444", TORVIDANE_EXE, 0444, true, true},
        {"velsurant, mode 444", VELSURANT_EXE, 0444, true, true},
        {"velsurant, mode 666", VELSURANT_EXE, 0666, true, false},
        {"torvidane as root, mode 444", TORVIDANE_EXE, 0444, false, geteuid() != 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TempDir io;
        fs::permissions(dir.path(), fs::perms::all);  // the unprivileged user makes its temporary here
        ChildSetting setting;
        setting.unprivileged = c.unprivileged;
        if (runs_as_nobody(setting)) {
            const std::string why = why_nobody_cannot_run(program_to_start(c.tool, io, setting), dir);
            if (!why.empty())
                GTEST_SKIP() << "root may write any file, so the program runs as the user nobody here, and the child "
                             << why << " (TMPDIR must be a folder that nobody may enter and run programs from)";
        }
        const bool velsurant = std::strcmp(c.tool, VELSURANT_EXE) == 0;
        const std::string input = velsurant ? "A.IDF" : "A.ASC";
        const std::string output = velsurant ? "A.ASC" : "A.IDF";
        if (velsurant) {
            write_idf_of_zeros(dir / input, 2);
        } else {
            write_file(dir / input, "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata -9999\n7\n");
        }
        write_file(dir / output, kOldGrid);
        ASSERT_EQ(chmod((dir / output).c_str(), c.output_mode), 0);
        const pid_t pid = start_program(c.tool, dir, io, input + "\n", setting);
        const int status = wait_for(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string console = read_file(io / "console.out");
        const std::string busy = " BUSY WITH " + input + "\n";
        const std::size_t busy_at = console.find(busy);
        ASSERT_NE(busy_at, std::string::npos) << console;
        EXPECT_EQ(console.substr(busy_at + busy.size()),
                  c.refused ? "CANNOT CREATE OUTPUT FILE " + output + "\n" : "")
            << console;
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"A.ASC", "A.IDF"}));
        EXPECT_EQ(read_file(dir / output) == kOldGrid, c.refused);
        if (c.refused) {
            EXPECT_EQ(static_cast<mode_t>(fs::status(dir / output).permissions()), c.output_mode);
        }
    }
}

}  // namespace
