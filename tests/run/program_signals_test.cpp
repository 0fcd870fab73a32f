// The built program under signals, each run a child process: on a
// pseudo-terminal where the screen is involved, as a user at a terminal
// starts it and breaks it off, suspends it or closes the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/worker_team.hpp"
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
    std::vector<int> ignored = {};  // signals the child starts with ignored, as a shell without job control leaves them
    std::vector<std::pair<int, rlim_t>> limits = {};  // (resource, soft and hard limit)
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
        for (int s : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP, SIGPIPE, SIGXFSZ}) std::signal(s, SIG_DFL);
        for (int s : start.ignored) std::signal(s, SIG_IGN);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        for (const auto& [resource, value] : start.limits) {
            const rlimit limit{value, value};
            if (setrlimit(resource, &limit) != 0) _exit(125);
        }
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

// Which side of a pseudo-terminal the program gets. Its master side is a
// terminal too, but one that cannot be opened anew (that would make another
// pair): there the program's handlers write on the descriptor they share
// with the screen.
enum class ProgramSide { slave, master };

// The program on a pseudo-terminal of 30 x 100, on its slave side unless
// asked otherwise; the test reads what it shows and types on the other side.
class ProgramOnTerminal {
public:
    ProgramOnTerminal(const std::string& dir, const std::string& argument, const std::vector<int>& ignored = {},
                      ProgramSide side = ProgramSide::slave)
        : err_file_(dir + ".stderr") {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        const winsize size{30, 100, 0, 0};
        ioctl(master, TIOCSWINSZ, &size);
        const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(slave, 0);
        if (side == ProgramSide::slave) {
            ours_ = master;
            pid_ = start_kelvaro({dir, {argument}, slave, slave, err_file_, ignored});
            close(slave);  // the child's end: reading ours ends when the child's copies close
        } else {
            // No echo of what the program writes back into its own input.
            termios raw{};
            tcgetattr(slave, &raw);
            cfmakeraw(&raw);
            tcsetattr(slave, TCSANOW, &raw);
            ours_ = slave;
            pid_ = start_kelvaro({dir, {argument}, master, master, err_file_, ignored});
            close(master);
        }
        fcntl(ours_, F_SETFL, O_NONBLOCK);
    }
    ~ProgramOnTerminal() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(ours_);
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

    void type(const std::string& text) { EXPECT_EQ(write(ours_, text.data(), text.size()), ssize_t(text.size())); }
    void send(int signal_number) { kill(pid_, signal_number); }
    // As a shell sends Ctrl-Z and `kill %1`: to the program's process group.
    void send_to_group(int signal_number) { kill(-pid_, signal_number); }
    void resize(unsigned short rows, unsigned short columns) {
        const winsize size{rows, columns, 0, 0};
        EXPECT_EQ(ioctl(ours_, TIOCSWINSZ, &size), 0);
    }
    // Holds the program where it is (SIGSTOP, which it cannot handle) and
    // reads what it showed until then; go_on() lets it go on.
    void hold() {
        send(SIGSTOP);
        const int status = wait(true);
        EXPECT_TRUE(WIFSTOPPED(status)) << status;
        while (read_some()) {
        }
    }
    void go_on() { send(SIGCONT); }
    // Ctrl-Z: the program stopped, on the user's own screen. Returns where
    // what it shows after leaving the status screen begins; npos when it
    // never left it.
    std::size_t suspend() {
        const std::size_t before = shown_.size();
        send_to_group(SIGTSTP);
        const int stopped = wait(true);
        EXPECT_TRUE(WIFSTOPPED(stopped) && WSTOPSIG(stopped) == SIGTSTP) << stopped;
        if (!wait_for(kLeaveAlternate, before)) return std::string::npos;
        return shown_.find(kLeaveAlternate, before) + kLeaveAlternate.size();
    }
    // From now on the test reads nothing of what the program shows, as a
    // terminal that nobody reads, until the program has ended. True once the
    // program waits to write (its buffer full): asleep, and its count of
    // bytes written the same a tenth of a second later.
    bool read_no_more() {
        takes_output_ = false;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (std::optional<std::pair<char, std::string>> before; std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::string stat = read_whole("/proc/" + std::to_string(pid_) + "/stat");
            const std::string io = read_whole("/proc/" + std::to_string(pid_) + "/io");
            const std::size_t state = stat.rfind(") ");
            const std::size_t written = io.find("wchar: ");
            if (state == std::string::npos || written == std::string::npos) return false;
            std::pair<char, std::string> now{stat[state + 2], io.substr(written, io.find('\n', written) - written)};
            if (now.first == 'S' && before == now) return true;
            before = now;
        }
        return false;
    }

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
    // The child's status once it has ended within `patience`, reading what it
    // shows meanwhile unless the terminal takes no output; nullopt while it
    // still runs then.
    std::optional<int> wait_within(std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                read_to_end();
                return status;
            }
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            if (takes_output_) {
                read_some();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    // The threads of the child (Linux).
    int threads() const {
        int count = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec)) {
            ++count;
        }
        return count;
    }
    std::string err_text() const { return read_whole(err_file_); }

private:
    // Whether there was something to read within a tenth of a second.
    bool read_some() {
        pollfd p{ours_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(ours_, buffer, sizeof buffer);
        if (n > 0) {
            shown_.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            closed_ = true;  // EIO: no process has the other side open any more
        }
        return false;
    }

    int ours_ = -1;          // the side the test reads and types on
    bool takes_output_ = true;  // false once nothing is read until the program has ended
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

// The run of kStopsAndWaits on a terminal, waiting for Enter.
std::unique_ptr<ProgramOnTerminal> waiting_for_enter(const testing::TestFrame& t, const std::vector<int>& ignored = {}) {
    t.write_file("run1.inp", kStopsAndWaits);
    auto program = std::make_unique<ProgramOnTerminal>(t.dir(), "run1", ignored);
    EXPECT_TRUE(program->wait_for("Press Enter to continue")) << program->shown();
    return program;
}

TEST(ProgramOnATerminal, TheMessageIsOnDiskBeforeTheWaitAndStaysOnScreenWhenTheWaitIsBrokenOff) {
    // Ctrl-C, a kill, Ctrl-\ and a closed window at "Press Enter to continue":
    // the error file and the log stay as they were during the wait, and the
    // message is on the user's own screen after the status screen.
    for (int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        testing::TestFrame t;
        const auto waiting = waiting_for_enter(t);
        ProgramOnTerminal& program = *waiting;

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
    const auto waiting = waiting_for_enter(t);
    ProgramOnTerminal& program = *waiting;

    const std::size_t before_stop = program.shown().size();
    ASSERT_NE(program.suspend(), std::string::npos) << program.shown().substr(before_stop);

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

// Ctrl-Z at the wait for Enter, then `kill %1` (the signal, then SIGCONT)
// or a closed window: the shell has written its lines below the user's own
// screen meanwhile, and the run's end must not go back over them. After the
// suspension's leave comes no second one, nor anything else that moves the
// cursor: only the kept rows, where the shell left off.
TEST(ProgramOnATerminal, AKillOfASuspendedRunWritesTheKeptRowsBelowTheShellsLines) {
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        testing::TestFrame t;
        const auto waiting = waiting_for_enter(t);
        ProgramOnTerminal& program = *waiting;
        const std::size_t before_stop = program.shown().size();
        const std::size_t suspended = program.suspend();
        ASSERT_NE(suspended, std::string::npos) << program.shown().substr(before_stop);

        program.send_to_group(signal_number);
        program.send_to_group(SIGCONT);
        program.read_to_end();
        const int status = program.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(without_carriage_returns(program.shown().substr(suspended)), kept_error_rows(t));
        EXPECT_EQ(lines_of(t.read_file("run1.err")), kMessage);
    }
}

// Lays out the example run so that it stops waiting for Enter after its
// team of threads has read the zone map: its svat link table is missing.
void lay_out_stop_on_threads(const testing::TestFrame& t) {
    fs::copy(fs::path(KELVARO_EXAMPLE_DIR) / "input", fs::path(t.dir()) / "input", fs::copy_options::recursive);
    std::ifstream in(fs::path(KELVARO_EXAMPLE_DIR) / "example.inp");
    std::string control;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("PauseError", 0) == 0) continue;
        if (line.rfind("mod2svat ", 0) == 0) line = "mod2svat  input/missing";
        control += line + "\n";
    }
    t.write_file("run1.inp", control);
}

// Ctrl-Z, then `kill %1` (SIGTSTP, then SIGTERM and SIGCONT): the terminal
// must end on the user's own screen. Were a helper thread to take the
// SIGTERM while the main thread, continued, draws the status screen again,
// the terminal would be left on the alternate screen in some of the tries.
TEST(ProgramOnATerminal, AKillOfASuspendedRunOnSeveralThreadsLeavesTheUsersOwnScreen) {
    if (usable_threads() < 2) GTEST_SKIP() << "one CPU: the run has no helper threads";
    testing::TestFrame t;
    lay_out_stop_on_threads(t);
    for (int attempt = 0; attempt < 25; ++attempt) {
        SCOPED_TRACE(attempt);
        ProgramOnTerminal program(t.dir(), "run1");
        ASSERT_TRUE(program.wait_for("Press Enter to continue")) << program.shown();
        ASSERT_GE(program.threads(), 2);
        const std::size_t before_stop = program.shown().size();
        ASSERT_NE(program.suspend(), std::string::npos);
        program.send(SIGTERM);
        program.send(SIGCONT);
        program.read_to_end();
        const int status = program.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        const std::string& shown = program.shown();
        const std::size_t left = shown.rfind(kLeaveAlternate);
        const std::size_t entered = shown.rfind(kEnterAlternate);
        ASSERT_TRUE(left != std::string::npos && left > entered) << shown.substr(before_stop);
    }
}

// A run far from its end, which draws its progress row day after day.
constexpr const char* kLongRun = "TimStart 19500101\nTimEnd 20991231\nPauseError No\n";

// A terminal that takes no output (Ctrl-S, a frozen remote terminal, a
// terminal nobody reads): a signal that ends the run ends it, the bytes for
// the screen skipped, and leaves its files. A handler that waited for the
// terminal would wait for ever: the patience is that of a hang.
TEST(ProgramOnATerminal, ASignalEndsTheRunOnATerminalThatTakesNoOutput) {
    enum class Way { ctrl_s, nobody_reads };
    const struct {
        const char* name;
        Way way;
        ProgramSide side;
    } cases[] = {
        {"stopped with Ctrl-S at the wait for Enter", Way::ctrl_s, ProgramSide::slave},
        // The run waits to write a row; its handlers write on a descriptor
        // of their own, which must not wait.
        {"nobody reads it, the run under way", Way::nobody_reads, ProgramSide::slave},
        // Its handlers write on the screen's own descriptor, which waits:
        // only while the terminal takes more.
        {"nobody reads it, the run under way, on a terminal that cannot be opened anew", Way::nobody_reads,
         ProgramSide::master},
    };
    const std::pair<int, std::string> signals[] = {
        {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGQUIT, "SIGQUIT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        for (const auto& [signal_number, name] : signals) {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            testing::TestFrame t;
            Lines err_lines = kMessage;
            if (c.way == Way::ctrl_s) {
                t.write_file("run1.inp", kStopsAndWaits);
            } else {
                t.write_file("run1.inp", kLongRun);
                err_lines = {"ERROR run ended by signal " + name};
            }
            ProgramOnTerminal program(t.dir(), "run1", {}, c.side);
            if (c.way == Way::ctrl_s) {
                ASSERT_TRUE(program.wait_for("Press Enter to continue")) << program.shown();
                program.type("\x13");
            } else {
                ASSERT_TRUE(program.wait_for(" Time of simulation : ")) << program.shown();
                ASSERT_TRUE(program.read_no_more());
            }
            program.send(signal_number);
            const std::optional<int> status = program.wait_within(kPatience);
            if (!status.has_value()) {
                ADD_FAILURE() << "still running";
                continue;
            }
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number) << *status;
            EXPECT_EQ(lines_of(t.read_file("run1.err")), err_lines);
            EXPECT_TRUE(t.exists("run1.log"));
        }
    }
}

// The window shrinks below the status screen (the run goes on in plain
// lines on the user's own screen) and grows back (the status screen again)
// before Ctrl-C: the handlers' terminal, let go with the status screen,
// is the one they write to when it is back, and the user's screen comes back.
TEST(ProgramOnATerminal, CtrlCAfterTheWindowShrankAndGrewBackGivesTheUsersScreenBack) {
    testing::TestFrame t;
    t.write_file("run1.inp", kLongRun);
    ProgramOnTerminal program(t.dir(), "run1");
    ASSERT_TRUE(program.wait_for(" Time of simulation : ")) << program.shown();

    program.hold();
    program.resize(20, 100);
    const std::size_t shrunk = program.shown().size();
    program.go_on();
    ASSERT_TRUE(program.wait_for(kLeaveAlternate, shrunk));
    ASSERT_TRUE(program.wait_for(" Time of simulation : ", program.shown().find(kLeaveAlternate, shrunk)));

    program.hold();
    program.resize(30, 100);
    const std::size_t grown = program.shown().size();
    program.go_on();
    ASSERT_TRUE(program.wait_for(kEnterAlternate, grown));

    program.hold();
    const std::size_t before_signal = program.shown().size();
    program.send(SIGINT);
    program.go_on();
    program.read_to_end();
    const int status = program.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    const std::string after = program.shown().substr(before_signal);
    ASSERT_GE(after.size(), kLeaveAlternate.size()) << after;
    EXPECT_EQ(after.substr(after.size() - kLeaveAlternate.size()), kLeaveAlternate) << after;
    EXPECT_EQ(after.find(kEnterAlternate), std::string::npos) << after;
    EXPECT_EQ(t.read_file("run1.err"), "ERROR run ended by signal SIGINT\n");
    for (const auto& entry : fs::recursive_directory_iterator(t.dir())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(read_whole(entry.path()).find('\x1b'), std::string::npos) << entry.path();
    }
}

// Started as a background job of a shell without job control (Ctrl-C
// ignored): Ctrl-C at the terminal is not for it, and it goes on waiting.
TEST(ProgramOnATerminal, ARunStartedWithCtrlCIgnoredIsNotEndedByIt) {
    testing::TestFrame t;
    const auto waiting = waiting_for_enter(t, {SIGINT});
    ProgramOnTerminal& program = *waiting;
    program.send(SIGINT);
    EXPECT_FALSE(program.wait_within(std::chrono::milliseconds(300)).has_value());
    program.type("\n");
    program.read_to_end();
    const int status = program.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(program.err_text(), "An error occurred - program stopped\n");
}

// A run started with standard input closed and output to /dev/null under
// `limits`; returns its wait status, its standard error in `err`. Standard
// error is a pipe, which no file size limit binds.
int run_in_child(const testing::TestFrame& t, const std::string& run_id,
                 const std::vector<std::pair<int, rlim_t>>& limits, std::string& err) {
    const std::string err_pipe = t.dir() + ".stderr";
    EXPECT_EQ(mkfifo(err_pipe.c_str(), 0600), 0);
    const int reader = open(err_pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = start_kelvaro({t.dir(), {run_id}, in, out, err_pipe, {}, limits});
    close(in);
    close(out);
    int status = 0;
    err.clear();
    char buffer[4096];
    for (bool ended = false;;) {
        const ssize_t n = read(reader, buffer, sizeof buffer);
        if (n > 0) {
            err.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 && ended) {
            break;
        } else if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;  // what is left in the pipe is read before its end
        } else if (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    close(reader);
    fs::remove(err_pipe);
    return status;
}

// Reads `fd` until `text` has come; false when it ends or time runs out first.
bool read_until(int fd, const std::string& text) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got.find(text) != std::string::npos;
}

// The child's wait status once it has ended within the patience; nullopt
// (and the child killed) when it still runs then.
std::optional<int> ended_within_patience(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A signal that ends a run in progress (Ctrl-C, a kill, a hang-up ...)
// leaves one line naming it in the error file, which the run would
// otherwise leave empty, and ends the run as the signal would have without.
// The run's standard output is a pipe read until the progress rows come and
// no more: the run then waits on the full pipe, far from its end.
TEST(KelvaroProgram, ASignalThatEndsARunIsNamedInItsErrorFile) {
    const struct {
        int signal_number;
        std::string line;
    } cases[] = {
        {SIGINT, "ERROR run ended by signal SIGINT"},    {SIGTERM, "ERROR run ended by signal SIGTERM"},
        {SIGHUP, "ERROR run ended by signal SIGHUP"},    {SIGQUIT, "ERROR run ended by signal SIGQUIT"},
        {SIGUSR1, "ERROR run ended by signal SIGUSR1"},  {SIGXCPU, "ERROR run ended by signal SIGXCPU"},
        {SIGRTMIN + 2, "ERROR run ended by signal SIGRTMIN+2"},
        {SIGRTMAX - 1, "ERROR run ended by signal SIGRTMAX-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        testing::TestFrame t;
        t.write_file("run1.inp", kLongRun);
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const std::string err_file = t.dir() + ".stderr";
        const pid_t pid = start_kelvaro({t.dir(), {"run1"}, in, out[1], err_file});
        close(out[1]);
        close(in);
        const bool in_progress = read_until(out[0], " Time of simulation : ");
        if (in_progress) kill(pid, c.signal_number);
        const std::optional<int> status = ended_within_patience(pid);
        close(out[0]);
        ASSERT_TRUE(in_progress);
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal_number) << *status;
        EXPECT_EQ(t.read_file("run1.err"), c.line + "\n");
        EXPECT_EQ(read_whole(err_file), "");
        fs::remove(err_file);
    }
}

// ulimit -f: a file that reaches the limit stops the run as a full disk
// does, with the file named in the error file, not by SIGXFSZ with empty
// files. A limit the log and the error file stay within, not the grids.
TEST(KelvaroProgram, AFileSizeLimitStopsTheRunAsAFullDiskDoes) {
    testing::TestFrame t;
    fs::copy(fs::path(KELVARO_EXAMPLE_DIR) / "input", fs::path(t.dir()) / "input", fs::copy_options::recursive);
    fs::copy_file(fs::path(KELVARO_EXAMPLE_DIR) / "example.inp", fs::path(t.dir()) / "example.inp");
    std::string err;
    const int status = run_in_child(t, "example", {{RLIMIT_FSIZE, 32768}}, err);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(err, "An error occurred - program stopped\n");
    const Lines message = lines_of(t.read_file("example.err"));
    ASSERT_EQ(message.size(), 2u) << t.read_file("example.err");
    EXPECT_EQ(message[0].rfind("ERROR while writing file: results/", 0), 0u) << message[0];
    EXPECT_EQ(message[1], "ERROR iostat:   " + std::to_string(EFBIG));
    EXPECT_NE(t.read_file("example.log").find("Program failed"), std::string::npos);
}

// An error file that can take nothing (a file size limit of 0 here, a full
// device alike): the message goes to standard error too, before its last
// line.
TEST(KelvaroProgram, AMessageTheErrorFileCannotTakeGoesToStandardError) {
    testing::TestFrame t;
    t.write_file("run1.inp", std::string(kStopsAndWaits) + "PauseError No\n");
    std::string err;
    const int status = run_in_child(t, "run1", {{RLIMIT_FSIZE, 0}}, err);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Lines expected = kMessage;
    expected.push_back("An error occurred - program stopped");
    EXPECT_EQ(lines_of(err), expected);
    EXPECT_EQ(t.read_file("run1.err"), "");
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
