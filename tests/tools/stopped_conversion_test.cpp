// The built programs stopped in the middle of a file, each a child process:
// by a signal, or by a write that fails. No output is left that looks like
// a converted grid, and a grid of the output's name from before stays as it
// was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools_test_support.hpp"

namespace {

using namespace tools_test;

// Starts the program in dir with the typed line as standard input and its
// console in a file; with a file size limit, a write beyond it fails (EFBIG)
// instead of ending the program, as on a full device. A console_fd of 0 or
// more takes the console instead of the file (a pipe, which the limit does
// not cut short).
pid_t start_program(const char* exe, const TempDir& dir, const TempDir& io, const std::string& typed,
                    std::optional<rlim_t> file_size_limit = std::nullopt, int console_fd = -1) {
    write_file(io / "stdin.in", typed);
    const std::string dir_path = dir.path().string();
    const std::string in_path = (io / "stdin.in").string();
    const std::string out_path = (io / "console.out").string();
    const pid_t pid = fork();
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) std::signal(s, SIG_DFL);
        if (file_size_limit) {
            const rlimit limit{*file_size_limit, *file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, SIG_IGN);
        }
        const int in = open(in_path.c_str(), O_RDONLY);
        const int out = console_fd >= 0 ? console_fd : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || chdir(dir_path.c_str()) != 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execl(exe, exe, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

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

// Waits until the conversion has written bytes: a file other than the
// input and DIR.TXT that has grown beyond its size before the start.
bool wait_for_output_bytes(const TempDir& dir, const std::map<std::string, std::uintmax_t>& before,
                           const std::string& input) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& [name, size] : sizes_of_files(dir)) {
            if (name == input || name == "DIR.TXT" || size == 0) continue;
            const auto was = before.find(name);
            if (was == before.end() || was->second != size) return true;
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

TEST(StoppedConversion, ASignalInTheMiddleOfAFileLeavesNoOutputAndTheGridFromBeforeAsItWas) {
    const struct {
        const char* tool;
        int signal_number;
    } cases[] = {
        {TORVIDANE_EXE, SIGINT}, {TORVIDANE_EXE, SIGTERM}, {TORVIDANE_EXE, SIGHUP},
        {VELSURANT_EXE, SIGINT}, {VELSURANT_EXE, SIGTERM}, {VELSURANT_EXE, SIGQUIT},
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
        const auto before = sizes_of_files(dir);
        const pid_t pid = start_program(c.tool, dir, io, input + "\n");
        const bool written = wait_for_output_bytes(dir, before, input);
        kill(pid, c.signal_number);
        const int status = wait_for(pid);
        ASSERT_TRUE(written);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;

        // DIR.TXT stays, as after every stop; the output's bytes do not.
        if (velsurant) {
            EXPECT_EQ(names_in(dir), (std::vector<std::string>{"BIG.ASC", "BIG.IDF", "DIR.TXT"}));
            const std::string grid = read_file(dir / "BIG.ASC");
            EXPECT_TRUE(grid == kOldGrid) << grid.size() << " bytes: " << grid.substr(0, 80);
        } else {
            EXPECT_EQ(names_in(dir), (std::vector<std::string>{"BIG.ASC", "DIR.TXT"}));
        }
    }
}

TEST(StoppedConversion, AWriteFailureStopsWithErrorWritingAndLeavesNoOutput) {
    // As on a full device: every byte beyond 8 KiB of a file is refused.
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
        std::vector<std::string> names{"A.ASC", "DIR.TXT"};
        if (velsurant) {
            // 4096 cells: 64 KiB of ASCII grid.
            write_idf_of_zeros(dir / "A.IDF", 64);
            names = {"A.IDF", "DIR.TXT"};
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
        const pid_t pid = start_program(c.tool, dir, io, velsurant ? "A.IDF\n" : "A.ASC\n", 8192);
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
    const pid_t pid = start_program(TORVIDANE_EXE, dir, io, "A.ASC\n", 40, console[1]);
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
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"A.ASC", "DIR.TXT"}));
}

}  // namespace
