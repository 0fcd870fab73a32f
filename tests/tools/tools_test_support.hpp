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
#include <string>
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

// Starts the program in dir with the typed line as standard input and its
// console in a file, every signal at its default and no core files.
inline pid_t start_program(const char* exe, const TempDir& dir, const TempDir& io, const std::string& typed,
                    const ChildSetting& setting = {}) {
    write_file(io / "stdin.in", typed);
    const std::string dir_path = dir.path().string();
    const std::string in_path = (io / "stdin.in").string();
    const std::string out_path = (io / "console.out").string();
    const pid_t pid = fork();
    if (pid == 0) {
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
        if (in < 0 || out < 0 || chdir(dir_path.c_str()) != 0) _exit(126);
        if (setting.unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(125);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execl(exe, exe, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

inline int wait_for(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

}  // namespace tools_test
