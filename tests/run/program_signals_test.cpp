// The built program under signals, each run a child process: on a
// pseudo-terminal where the screen is involved, as a user at a terminal
// starts it and breaks it off, suspends it or closes the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using testing::Lines;
using testing::lines_of;

const std::string kEnterAlternate = "\x1b[?1049h";
const std::string kLeaveAlternate = "\x1b[?1049l";
constexpr auto kPatience = std::chrono::seconds(30);

// A run that stops after its log and its error file exist, with no
// "PauseError" line: on a terminal it waits for Enter.
constexpr const char* kStopsAndWaits = "TimStart 20100230\nTimEnd 20101231\n";
const Lines kMessage = {"ERROR Day in start or end of simulation is greater length of month",
                        "ERROR time format: yyyymmdd"};

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string without_carriage_returns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The files a child gets: standard input and output, and a file for
// standard error. Everything is prepared before fork, so that the child does
// nothing between fork and exec but duplicate descriptors.
struct ChildStart {
    std::string dir;
    std::vector<std::string> arguments;  // after the program's name
    int in_fd = -1;
    int out_fd = -1;
    std::string err_file;
};

pid_t start_kelvaro(const ChildStart& start) {
    const std::string program = KELVARO_BIN "/kelvaro";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : start.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int err_fd = open(start.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = fork();
    if (pid == 0) {
        // A group of its own in our session: the group is not orphaned, so a
        // stop signal stops it as it would stop a job started from a shell.
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP, SIGPIPE}) std::signal(s, SIG_DFL);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (chdir(start.dir.c_str()) != 0) _exit(126);
        dup2(start.in_fd, STDIN_FILENO);
        dup2(start.out_fd, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(err_fd);
    return pid;
}

// The program on the slave side of a pseudo-terminal of 30 x 100; the test
// reads what it shows and types on the master side.
class ProgramOnTerminal {
public:
    ProgramOnTerminal(const std::string& dir, const std::string& argument)
        : err_file_(dir + ".stderr") {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master_, 0);
        grantpt(master_);
        unlockpt(master_);
        const winsize size{30, 100, 0, 0};
        ioctl(master_, TIOCSWINSZ, &size);
        const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(slave, 0);
        pid_ = start_kelvaro({dir, {argument}, slave, slave, err_file_});
        close(slave);  // the child's end: reading the master ends when the child's copies close
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~ProgramOnTerminal() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
        std::error_code ec;
        fs::remove(err_file_, ec);
    }
    ProgramOnTerminal(const ProgramOnTerminal&) = delete;
    ProgramOnTerminal& operator=(const ProgramOnTerminal&) = delete;

    // Reads what the program shows until `text` appears at or after `from`;
    // false when the terminal closes or time runs out first.
    bool wait_for(const std::string& text, std::size_t from = 0) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (shown_.find(text, from) == std::string::npos) {
            if (closed_ || std::chrono::steady_clock::now() > deadline) return false;
            read_some();
        }
        return true;
    }
    // Everything shown until the program's side of the terminal closes.
    void read_to_end() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!closed_ && std::chrono::steady_clock::now() < deadline) read_some();
    }
    const std::string& shown() const { return shown_; }

    void type(const std::string& text) { EXPECT_EQ(write(master_, text.data(), text.size()), ssize_t(text.size())); }
    void send(int signal_number) { kill(pid_, signal_number); }

    // The child's status once it has ended (or stopped, with `stopped`).
    int wait(bool stopped = false) {
        int status = 0;
        EXPECT_EQ(waitpid(pid_, &status, stopped ? WUNTRACED : 0), pid_);
        if (!stopped) pid_ = -1;
        return status;
    }
    bool still_running() {
        int status = 0;
        return waitpid(pid_, &status, WNOHANG) == 0;
    }
    std::string err_text() const { return read_whole(err_file_); }

private:
    void read_some() {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) return;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            shown_.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            closed_ = true;  // EIO: no process has the slave side open any more
        }
    }

    int master_ = -1;
    pid_t pid_ = -1;
    std::string err_file_;
    std::string shown_;
    bool closed_ = false;
};

// The error screen's rows as they stay on the user's screen.
std::string kept_error_rows(const testing::TestFrame& t) {
    std::string rows = " An error was found in run run1\n The error occurred in file " + t.dir() + "/run1.inp\n";
    for (const std::string& line : kMessage) rows += line + "\n";
    return rows;
}

TEST(ProgramOnATerminal, TheMessageIsOnDiskBeforeTheWaitAndStaysOnScreenWhenTheWaitIsBrokenOff) {
    // Ctrl-C, a kill, Ctrl-\ and a closed window at "Press Enter to continue":
    // the error file and the log stay as they were during the wait, and the
    // message is on the user's own screen after the status screen.
    for (int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        testing::TestFrame t;
        t.write_file("run1.inp", kStopsAndWaits);
        ProgramOnTerminal program(t.dir(), "run1");
        ASSERT_TRUE(program.wait_for("Press Enter to continue")) << program.shown();

        const std::string err_during_wait = t.read_file("run1.err");
        const std::string log_during_wait = t.read_file("run1.log");
        EXPECT_EQ(lines_of(err_during_wait), kMessage);
        EXPECT_EQ(log_during_wait.rfind("Log-file of KELVARO", 0), 0u) << log_during_wait;
        EXPECT_NE(log_during_wait.find("\nStart program at: "), std::string::npos) << log_during_wait;

        const std::size_t before_signal = program.shown().size();
        program.send(signal_number);
        program.read_to_end();
        const int status = program.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(t.read_file("run1.err"), err_during_wait);
        EXPECT_EQ(t.read_file("run1.log"), log_during_wait);

        const std::string after = program.shown().substr(before_signal);
        ASSERT_EQ(after.rfind(kLeaveAlternate, 0), 0u) << after;
        EXPECT_EQ(without_carriage_returns(after.substr(kLeaveAlternate.size())), kept_error_rows(t));
    }
}

TEST(ProgramOnATerminal, CtrlZGivesTheScreenBackAndTheRunIsDrawnAgainOnContinuing) {
    testing::TestFrame t;
    t.write_file("run1.inp", kStopsAndWaits);
    ProgramOnTerminal program(t.dir(), "run1");
    ASSERT_TRUE(program.wait_for("Press Enter to continue")) << program.shown();

    const std::size_t before_stop = program.shown().size();
    program.send(SIGTSTP);
    const int stopped = program.wait(true);
    ASSERT_TRUE(WIFSTOPPED(stopped) && WSTOPSIG(stopped) == SIGTSTP) << stopped;
    ASSERT_TRUE(program.wait_for(kLeaveAlternate, before_stop)) << program.shown().substr(before_stop);

    // Continued, the run draws its rows again on the alternate screen and
    // still waits for Enter.
    const std::size_t before_continue = program.shown().size();
    program.send(SIGCONT);
    ASSERT_TRUE(program.wait_for(" Press Enter to continue", before_continue));
    const std::string redrawn = program.shown().substr(before_continue);
    ASSERT_EQ(redrawn.rfind(kEnterAlternate, 0), 0u) << redrawn;
    for (const std::string& row : lines_of(kept_error_rows(t))) {
        EXPECT_NE(redrawn.find(row), std::string::npos) << row;
    }
    EXPECT_TRUE(program.still_running());

    program.type("\n");
    program.read_to_end();
    const int status = program.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(program.err_text(), "An error occurred - program stopped\n");
    const std::string end = program.shown().substr(program.shown().rfind(kLeaveAlternate));
    EXPECT_EQ(without_carriage_returns(end.substr(kLeaveAlternate.size())), kept_error_rows(t));
}

TEST(KelvaroProgram, AStandardOutputWhoseReaderIsGoneDoesNotEndTheRun) {
    // As "kelvaro run1 | head -1" once head has its line: the status lines
    // are lost, the run is not.
    testing::TestFrame t;
    t.write_file("run1.inp", "TimStart 20200101\nTimEnd 20200101\nOptDelTimPrn OneDay\nPauseError No\n");
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    close(out[0]);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const std::string err_file = t.dir() + ".stderr";
    const pid_t pid = start_kelvaro({t.dir(), {"run1"}, in, out[1], err_file});
    close(out[1]);
    close(in);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_whole(err_file), "End of program\n");
    fs::remove(err_file);
    EXPECT_NE(t.read_file("run1.log").find("\nEnd of program at: "), std::string::npos);
    EXPECT_FALSE(t.exists("run1.err"));
}

}  // namespace
}  // namespace kelvaro
