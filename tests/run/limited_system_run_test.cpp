// The example run started as a user starts it, in a child process under a
// system limit that leaves no room for all the helper threads the run asks
// for: it must end normally with the files of a run without the limit, its
// log saying in one line how many helpers it got.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "frame/worker_team.hpp"
#include "support/test_frame.hpp"
#include "synthetic_run.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define KELVARO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVARO_TEST_ASAN 1
#endif
#endif

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

// The child could not be put under the limit (no right to change user).
constexpr int kNoLimit = 125;

struct Limit {
    const char* name;
    int resource;
    rlim_t value;
    bool own_user;  // as a user of its own, so that a process limit counts its threads alone
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file without the lines that carry the time of the run.
std::string timeless(const std::string& text) {
    std::string kept;
    for (const std::string& line : testing::lines_of(text)) {
        if (line.find("File created at") == std::string::npos && line.find("program at: ") == std::string::npos) {
            kept += line + "\n";
        }
    }
    return kept;
}

// Every file the run left in `dir`, by name, without its times.
std::map<std::string, std::string> files_of(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = timeless(slurp(e.path()));
    }
    return files;
}

// A copy of the example run and of the program in `dir`, so that a user of
// its own can run it there.
void lay_out_example(const fs::path& dir) {
    fs::create_directories(dir);
    fs::copy_file(fs::path(KELVARO_EXAMPLE_DIR) / "example.inp", dir / "example.inp");
    fs::copy(fs::path(KELVARO_EXAMPLE_DIR) / "input", dir / "input", fs::copy_options::recursive);
    fs::copy_file(fs::path(KELVARO_BIN) / "kelvaro", dir / "kelvaro");
}

// Gives `dir` and all it holds to `user`; why that failed (empty: it did
// not). Only root may give a file away.
std::string give_to(const fs::path& dir, uid_t user) {
    const auto failed = [user](const fs::path& p) {
        return "could not give " + p.string() + " to the user " + std::to_string(user) + ": " + std::strerror(errno);
    };
    if (chown(dir.c_str(), user, user) != 0) return failed(dir);
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (lchown(e.path().c_str(), user, user) != 0) return failed(e.path());
    }
    return {};
}

// Runs `dir`/kelvaro example in `dir` under `limit` (none: nullptr); its
// standard error goes to `err`. Returns the wait status. With `one_cpu` the
// run may use the first CPU of the test's own alone.
int run_example(const fs::path& dir, const Limit* limit, uid_t user, const fs::path& err, bool one_cpu = false) {
    const std::string program = (dir / "kelvaro").string();
    const std::string where = dir.string();
    const std::string err_name = err.string();
    // What the child leaves in the error file when the program cannot start.
    const std::string cannot_start = "could not start " + program + ": ";
    char* const argv[] = {const_cast<char*>("kelvaro"), const_cast<char*>("example"), nullptr};
    // A leak check at the end of a sanitized run starts a thread of its own,
    // which a process limit refuses.
    std::vector<std::string> env_texts;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env_texts.emplace_back(*e);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    env_texts.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan + std::string(":") : "") +
                        "detect_leaks=0");
    std::vector<char*> envp;
    for (std::string& e : env_texts) envp.push_back(e.data());
    envp.push_back(nullptr);

    cpu_set_t first_cpu;
    CPU_ZERO(&first_cpu);
    if (cpu_set_t mask; sched_getaffinity(0, sizeof mask, &mask) == 0) {
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &mask)) {
                CPU_SET(c, &first_cpu);
                break;
            }
        }
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls a child of a threaded process may make before exec.
        if (one_cpu && sched_setaffinity(0, sizeof first_cpu, &first_cpu) != 0) _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        const int error = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || error < 0 || chdir(where.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(error, 2);
        if (limit != nullptr) {
            const rlimit value{limit->value, limit->value};
            if (setrlimit(limit->resource, &value) != 0) _exit(kNoLimit);
            if (limit->own_user && (setgid(user) != 0 || setuid(user) != 0)) _exit(kNoLimit);
        }
        execve(program.c_str(), argv, envp.data());
        const char* const reason = strerrorname_np(errno);
        [[maybe_unused]] const ssize_t said = write(2, cannot_start.data(), cannot_start.size());
        [[maybe_unused]] const ssize_t named = write(2, reason, std::strlen(reason));
        _exit(127);
    }
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    return status;
}

// An address space of 60 MB: room for the run on one thread, not for eight
// stacks of 8 MB beside it. A user allowed two processes (threads count):
// the second helper is refused. That user must be one of the run's own, so
// that no other process counts; only root can give it the run's folder, so
// for anyone else that limit is skipped, saying why.
TEST(LimitedSystemRun, EndsNormallyWithTheFilesOfAnUnlimitedRun) {
    testing::TestFrame t;
    const fs::path base = t.dir();
    const uid_t user = 64000 + static_cast<uid_t>(getpid() % 1000);
    lay_out_example(base / "free");
    const int free_status = run_example(base / "free", nullptr, user, base / "free.err");
    ASSERT_TRUE(WIFEXITED(free_status) && WEXITSTATUS(free_status) == 0) << slurp(base / "free.err");
    ASSERT_EQ(slurp(base / "free.err"), "End of program\n");
    std::map<std::string, std::string> expected = files_of(base / "free");
    expected.erase("kelvaro");

    const int helpers = usable_threads() - 1;
    const std::string message_tail =
        " helper threads asked for could start, the system's limits leaving no room for more; the run continues on ";
    // The limits that could not be set up here, and why.
    std::string skipped;
    const auto skip = [&skipped](const Limit& limit, const std::string& why) {
        skipped += (skipped.empty() ? "" : "; ") + std::string(limit.name) + ": " + why;
    };
    for (const Limit& limit : {Limit{"address space", RLIMIT_AS, rlim_t{60} << 20, false},
                               Limit{"processes", RLIMIT_NPROC, 2, true}}) {
#if defined(KELVARO_TEST_ASAN)
        // The sanitizer's shadow memory takes terabytes of address space.
        if (limit.resource == RLIMIT_AS) continue;
#endif
        const fs::path dir = base / limit.name;
        lay_out_example(dir);
        if (limit.own_user) {
            fs::permissions(base, fs::perms::others_exec, fs::perm_options::add);
            if (const std::string why = give_to(dir, user); !why.empty()) {
                skip(limit, why + " (a user of its own needs root)");
                continue;
            }
        }
        const int status = run_example(dir, &limit, user, base / (std::string(limit.name) + ".err"));
        if (WIFEXITED(status) && WEXITSTATUS(status) == kNoLimit) {
            skip(limit, "no right to set the limit or to change the user");
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << limit.name << ": status " << status;
        EXPECT_EQ(slurp(base / (std::string(limit.name) + ".err")), "End of program\n") << limit.name;
        std::map<std::string, std::string> files = files_of(dir);
        files.erase("kelvaro");
        // The log has the one line more where the run has fewer helpers.
        std::vector<std::string> log = testing::lines_of(files["example.log"]);
        std::string said;
        for (auto line = log.begin(); line != log.end(); ++line) {
            if (line->find(message_tail) != std::string::npos) {
                said = *line;
                log.erase(line);
                break;
            }
        }
        files["example.log"].clear();
        for (const std::string& line : log) files["example.log"] += line + "\n";
        if (limit.resource == RLIMIT_NPROC && helpers > 1) {
            EXPECT_EQ(said,
                      "WARNING 1 of the " + std::to_string(helpers) + message_tail + "2 threads, with the same results");
        }
        EXPECT_EQ(files.size(), expected.size()) << limit.name;
        for (const auto& [name, text] : expected) {
            const auto it = files.find(name);
            ASSERT_NE(it, files.end()) << limit.name << ": " << name;
            EXPECT_EQ(it->second, text) << limit.name << ": " << name;
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A limit on the address space that a run survives on one CPU it survives
// on all of them: each helper thread takes the arena the C library reserves
// for its allocations (64 MB) as well as its stack, so the run starts no more
// of them than leave it its room. Counting the stacks alone, this run
// stopped for want of memory under 200 and 400 MB on 8 CPUs and under 165
// MB on 3.
TEST(LimitedSystemRun, AnAddressSpaceLimitThatOneCpuSurvivesAllCpusSurvive) {
#if defined(KELVARO_TEST_ASAN)
    GTEST_SKIP() << "the sanitizer's shadow memory takes terabytes of address space";
#endif
    testing::TestFrame t;
    const fs::path base = t.dir();
    example::SyntheticRunPlan plan = example::example_run_plan();
    plan.rows = 200;
    plan.cols = 300;
    plan.days = 31;
    for (const rlim_t mb : {165, 200, 400}) {
        const Limit limit{"address space", RLIMIT_AS, mb << 20, false};
        for (const bool one_cpu : {true, false}) {
            const std::string name = std::to_string(mb) + (one_cpu ? "_one" : "_all");
            const fs::path dir = base / name;
            example::write_synthetic_run(dir.string(), plan);
            fs::copy_file(fs::path(KELVARO_BIN) / "kelvaro", dir / "kelvaro");
            const int status = run_example(dir, &limit, 0, base / (name + ".err"), one_cpu);
            ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == kNoLimit) << name;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": status " << status;
            // A month of a run with the yearly evaluation on: its warning of no
            // year end stands above the last line.
            const std::string err = slurp(base / (name + ".err"));
            EXPECT_TRUE(err == "End of program\n" || err.ends_with("\nEnd of program\n"))
                << name << ": " << err << "\n" << slurp(dir / "example.err");
            fs::remove_all(dir);
        }
    }
}

}  // namespace
}  // namespace kelvaro
