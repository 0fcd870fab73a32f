// Helpers of the tools' tests: a temporary working directory, raw file I/O
// and the built programs started as child processes.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace tools_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("kelvaro_tools_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t record_bits(const std::string& bytes, std::int64_t record) {
    const auto offset = static_cast<std::size_t>((record - 1) * 4);
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(i))))
                << (8 * i);
    return bits;
}

inline std::int32_t record_int(const std::string& bytes, std::int64_t record) {
    const std::uint32_t bits = record_bits(bytes, record);
    std::int32_t v;
    std::memcpy(&v, &bits, 4);
    return v;
}

inline float record_real(const std::string& bytes, std::int64_t record) {
    const std::uint32_t bits = record_bits(bytes, record);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

inline void set_record_int(std::string& bytes, std::int64_t record, std::int32_t v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) bytes.at(static_cast<std::size_t>((record - 1) * 4 + i)) = static_cast<char>(bits >> (8 * i));
}

inline void set_record_real(std::string& bytes, std::int64_t record, float v) {
    std::int32_t i;
    std::memcpy(&i, &v, 4);
    set_record_int(bytes, record, i);
}

// Records 1-9 of a tool IDF file: columns, rows, x and y extent, value range, nodata.
struct IdfHead {
    std::int32_t ncols, nrows;
    float xmin, xmax, ymin, ymax, vmin, vmax, nodata;
};

inline void expect_idf_head(const std::string& bytes, const IdfHead& h) {
    EXPECT_EQ(record_int(bytes, 1), h.ncols);
    EXPECT_EQ(record_int(bytes, 2), h.nrows);
    const float reals[] = {h.xmin, h.xmax, h.ymin, h.ymax, h.vmin, h.vmax, h.nodata};
    for (int r = 3; r <= 9; ++r) EXPECT_EQ(record_real(bytes, r), reals[r - 3]) << "record " << r;
}

// Little-endian records built by hand: integers and reals in order.
class RecordBuilder {
public:
    RecordBuilder& i(std::int32_t v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return put(bits);
    }
    RecordBuilder& r(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return put(bits);
    }
    const std::string& bytes() const { return bytes_; }

private:
    RecordBuilder& put(std::uint32_t bits) {
        for (int k = 0; k < 4; ++k) bytes_.push_back(static_cast<char>((bits >> (8 * k)) & 0xFFu));
        return *this;
    }
    std::string bytes_;
};

// The user the programs run as when the tests run as root and a test needs
// mode bits to count.
inline constexpr uid_t kNobody = 65534;

struct ChildSetting {
    // A limit on the size of a file the program writes, as `ulimit -f` sets
    // it in a shell: SIGXFSZ is left at its default.
    std::optional<rlim_t> file_size_limit;
    // A descriptor (a pipe, which the limit does not cut short) that takes
    // the console instead of the file console.out.
    int console_fd = -1;
    // Run as the user nobody when the tests run as root, for whom no mode
    // bits keep a file from being written.
    bool unprivileged = false;
};

inline bool runs_as_nobody(const ChildSetting& setting) { return setting.unprivileged && geteuid() == 0; }

// The program as the child starts it. For the user nobody a copy in io, a
// folder of the test's own: the build tree may lie where only its owner can
// enter (a clone in a folder of mode 700, root's home).
inline fs::path program_to_start(const char* exe, const TempDir& io, const ChildSetting& setting) {
    if (!runs_as_nobody(setting)) return exe;
    const fs::path copy = io / fs::path(exe).filename();
    if (!fs::exists(copy)) {
        fs::copy_file(exe, copy);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(io.path(), fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
    }
    return copy;
}

// What a child failed at before its program began: the step and its errno,
// sent to the parent through a pipe that the program's start closes.
enum class ChildStep : int { open_files = 1, enter_folder, become_nobody, start_program, write_folder };
struct ChildFailure {
    ChildStep step;
    int error;
};

[[noreturn]] inline void child_fails(int report_fd, ChildStep step) {
    const ChildFailure failure{step, errno};
    [[maybe_unused]] const ssize_t n = write(report_fd, &failure, sizeof failure);
    _exit(127);
}

inline void become_nobody(int report_fd) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
        child_fails(report_fd, ChildStep::become_nobody);
}

// A forked child and the pipe on which it reports a failure before its
// program begins; `body` runs in the child and starts the program or ends.
struct Child {
    pid_t pid;
    int report;
};

template <class Body>
Child fork_reporting(const Body& body) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe to the child");
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        body(report[1]);
        _exit(0);
    }
    close(report[1]);
    if (pid < 0) {
        const int error = errno;
        close(report[0]);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    return {pid, report[0]};
}

// The child's failure in words, once it has ended; an empty text when its
// report closes without one.
inline std::string child_failure(const Child& child, const fs::path& program, const fs::path& dir, bool as_nobody) {
    ChildFailure failure{};
    ssize_t n;
    while ((n = read(child.report, &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    close(child.report);
    if (n != static_cast<ssize_t>(sizeof failure)) return {};
    waitpid(child.pid, nullptr, 0);
    const std::string who = as_nobody ? " as the user nobody" : "";
    std::string step;
    switch (failure.step) {
        case ChildStep::open_files: step = "open its standard input or console"; break;
        case ChildStep::enter_folder: step = "enter " + dir.string(); break;
        case ChildStep::become_nobody: step = "become the user nobody (" + std::to_string(kNobody) + ")"; break;
        case ChildStep::start_program: step = "start " + program.string() + who; break;
        case ChildStep::write_folder: step = "write in " + dir.string() + who; break;
    }
    return "could not " + step + ": " + std::strerror(failure.error);
}

// Why the user nobody could not run the program in dir (empty: it could):
// the test's folders lie under TMPDIR, which nobody may not be allowed to
// enter or which may not let programs start.
inline std::string why_nobody_cannot_run(const fs::path& program, const TempDir& dir) {
    const std::string program_path = program.string();
    const std::string dir_path = dir.path().string();
    const Child child = fork_reporting([&](int report) {
        become_nobody(report);
        if (access(program_path.c_str(), X_OK) != 0) child_fails(report, ChildStep::start_program);
        if (access(dir_path.c_str(), W_OK | X_OK) != 0) child_fails(report, ChildStep::write_folder);
    });
    std::string why = child_failure(child, program, dir.path(), true);
    if (why.empty()) waitpid(child.pid, nullptr, 0);
    return why;
}

// Starts the program in dir with the typed line as standard input and its
// console in a file, every signal at its default and no core files. A child
// that fails before the program begins throws what it failed at.
inline pid_t start_program(const char* exe, const TempDir& dir, const TempDir& io, const std::string& typed,
                    const ChildSetting& setting = {}) {
    write_file(io / "stdin.in", typed);
    const fs::path program = program_to_start(exe, io, setting);
    const bool as_nobody = runs_as_nobody(setting);
    const std::string program_path = program.string();
    const std::string dir_path = dir.path().string();
    const std::string in_path = (io / "stdin.in").string();
    const std::string out_path = (io / "console.out").string();
    const Child child = fork_reporting([&](int report) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; ++s) std::signal(s, SIG_DFL);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (setting.file_size_limit) {
            const rlimit limit{*setting.file_size_limit, *setting.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        const int in = open(in_path.c_str(), O_RDONLY);
        const int out = setting.console_fd >= 0 ? setting.console_fd
                                                : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) child_fails(report, ChildStep::open_files);
        if (chdir(dir_path.c_str()) != 0) child_fails(report, ChildStep::enter_folder);
        if (as_nobody) become_nobody(report);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execl(program_path.c_str(), program_path.c_str(), static_cast<char*>(nullptr));
        child_fails(report, ChildStep::start_program);
    });
    if (const std::string why = child_failure(child, program, dir.path(), as_nobody); !why.empty())
        throw std::runtime_error("the child that runs " + std::string(exe) + " " + why);
    return child.pid;
}

inline int wait_for(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

}  // namespace tools_test
