#include "frame/signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <string>

#include "frame/console.hpp"

namespace kelvaro {

namespace {

// The signals whose default action ends the program and that a handler can
// take, less the faults of the program itself (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS, SIGABRT): those say nothing about the run, and
// a handler has no sound state to run in after one. The real-time signals
// end the program too (see for_each_ending_signal).
struct NamedSignal {
    int number;
    const char* name;
};
constexpr NamedSignal kEndingSignals[] = {
    {SIGHUP, "SIGHUP"},     {SIGINT, "SIGINT"},     {SIGQUIT, "SIGQUIT"},     {SIGUSR1, "SIGUSR1"},
    {SIGUSR2, "SIGUSR2"},   {SIGALRM, "SIGALRM"},   {SIGTERM, "SIGTERM"},     {SIGXCPU, "SIGXCPU"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
#ifdef SIGIO
    {SIGIO, "SIGIO"},
#endif
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
};

template <typename F>
void for_each_ending_signal(F f) {
    for (const NamedSignal& s : kEndingSignals) f(s.number);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) f(number);
}

// The error file's lines, one a signal, made before any handler can run:
// the handler only hands bytes to write(2).
struct SignalLine {
    std::array<char, 64> text{};
    std::size_t size = 0;
};
std::array<SignalLine, NSIG> signal_lines;

// The name as `kill -l` gives it: SIGRTMIN+n for the lower half of the
// real-time signals, SIGRTMAX-n for the upper.
std::string signal_name(int number) {
    for (const NamedSignal& s : kEndingSignals) {
        if (s.number == number) return s.name;
    }
    if (const int above = number - SIGRTMIN; above <= (SIGRTMAX - SIGRTMIN) / 2) {
        return above == 0 ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(above);
    }
    const int below = SIGRTMAX - number;
    return below == 0 ? "SIGRTMAX" : "SIGRTMAX-" + std::to_string(below);
}

void make_signal_line(int number) {
    if (number <= 0 || number >= NSIG) return;
    SignalLine& line = signal_lines[static_cast<std::size_t>(number)];
    const std::string text = "ERROR run ended by signal " + signal_name(number) + "\n";
    line.size = std::min(text.size(), line.text.size());
    std::copy_n(text.begin(), line.size, line.text.begin());
}

// The run's error file for the handler, its own duplicate; -1 while none is.
volatile std::sig_atomic_t report_fd = -1;

void write_whole(int fd, const char* bytes, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a full device: the line is lost, the run ends all the same
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The error file first (it is a file on disk and takes the line at once),
// then the screen; then the end the signal has without us. The other
// ending signals and SIGTSTP are held while this runs (see
// handle_program_signals): one handler gives the screen back once.
void end_the_run(int signal_number) {
    if (const int fd = report_fd; fd >= 0 && signal_number > 0 && signal_number < NSIG) {
        const SignalLine& line = signal_lines[static_cast<std::size_t>(signal_number)];
        write_whole(fd, line.text.data(), line.size);
    }
    give_screen_back_on_ending_signal();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);  // pending while this handler runs, taken on its return
}

// For a write that fails with a status instead of ending the process.
void write_fails(int) {}

}  // namespace

void handle_if_default(int signal_number, void (*handler)(int), const sigset_t& held) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = held;
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

sigset_t ending_signals() {
    sigset_t ending;
    sigemptyset(&ending);
    for_each_ending_signal([&ending](int number) { sigaddset(&ending, number); });
    return ending;
}

sigset_t signals_the_program_handles() {
    sigset_t handled = ending_signals();
    for (int signal_number : {SIGTSTP, SIGPIPE, SIGXFSZ}) sigaddset(&handled, signal_number);
    return handled;
}

void handle_program_signals() {
    sigset_t held = ending_signals();
    sigaddset(&held, SIGTSTP);
    for_each_ending_signal([&held](int number) {
        make_signal_line(number);
        handle_if_default(number, end_the_run, held);
    });
    // Standard output carries only the status rows: with its reader gone
    // (`kelvaro RUNID | head`) a write fails with EPIPE and the row is lost,
    // while the run goes on to write its files and its stop text. A file
    // grown to the size limit (ulimit -f) fails its write with EFBIG, which
    // stops the run as a full disk does, naming the file. Handlers that do
    // nothing rather than SIG_IGN, so that a program the run starts gets the
    // default actions back.
    sigset_t none;
    sigemptyset(&none);
    handle_if_default(SIGPIPE, write_fails, none);
    handle_if_default(SIGXFSZ, write_fails, none);
}

void report_ending_signals_in(int fd) {
    const int own = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    const int before = report_fd;
    report_fd = own;
    if (before >= 0) close(before);
}

void stop_reporting_ending_signals() {
    const int before = report_fd;
    report_fd = -1;
    if (before >= 0) close(before);
}

}  // namespace kelvaro
