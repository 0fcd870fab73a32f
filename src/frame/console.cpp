#include "frame/console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "frame/files.hpp"
#include "frame/signals.hpp"

namespace kelvaro {

namespace {

constexpr std::string_view kEnterAlternate = "\x1b[?1049h";
constexpr std::string_view kLeaveAlternate = "\x1b[?1049l";
constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";

// The terminal whose alternate screen is on, for a run broken off by Ctrl-C,
// a kill, Ctrl-\ or a closed window, or suspended by Ctrl-Z: the user must
// still get their own screen back. -1 while none is. One per process: the
// status screen is on standard output.
volatile std::sig_atomic_t alternate_screen_fd = -1;
// The same terminal opened anew, non-blocking, for the handlers alone (its
// own open file description: the shell that shares the screen's descriptor
// must not find it non-blocking); -1 where it could not be opened.
volatile std::sig_atomic_t handler_fd = -1;

// The handlers' write: what the terminal takes at once, the rest skipped. A
// terminal that takes no output (Ctrl-S, a frozen remote terminal) must not
// hold the handler, or the signal would not end the run until it drains.
void write_without_waiting(const char* bytes, std::size_t size) noexcept {
    int fd = handler_fd;
    const bool own = fd >= 0;
    if (!own) fd = alternate_screen_fd;
    while (fd >= 0 && size > 0) {
        if (!own) {
            // A shared descriptor that blocks: only while it takes more.
            pollfd ready{fd, POLLOUT, 0};
            if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
        }
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // it takes no more now, or it is gone
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The terminal `fd` opened for the handlers (see handler_fd); -1 where it
// cannot be, where `fd` is no terminal device, or where opening it anew
// would give another terminal (a pseudo-terminal's master side opened again
// makes a new pair).
int open_for_handlers(int fd) {
    struct stat screen {};
    if (fstat(fd, &screen) != 0 || !S_ISCHR(screen.st_mode)) return -1;
#if defined(TIOCGPTN)
    unsigned int pair = 0;
    if (ioctl(fd, TIOCGPTN, &pair) == 0) return -1;
#endif
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0) return -1;
    struct stat opened {};
    if (fstat(own, &opened) != 0 || screen.st_rdev != opened.st_rdev) {
        close(own);
        return -1;
    }
    return own;
}

// Bytes that a signal handler hands to write(2) as they are: made on the
// run's thread into the copy the handler does not read, then switched to in
// one store, so that a handler interrupting the making writes the version
// before, whole. What is beyond the capacity is cut (a row of a few thousand
// characters; the rows of a run take a few).
class HandlerBytes {
public:
    void set(std::string_view bytes) noexcept {
        const int next = 1 - current_.load(std::memory_order_relaxed);
        const std::size_t size = std::min(bytes.size(), kCapacity);
        std::memcpy(copies_[static_cast<std::size_t>(next)].data(), bytes.data(), size);
        sizes_[static_cast<std::size_t>(next)] = size;
        current_.store(next, std::memory_order_release);
    }
    void write() const noexcept {
        const auto i = static_cast<std::size_t>(current_.load(std::memory_order_acquire));
        write_without_waiting(copies_[i].data(), sizes_[i]);
    }

private:
    static constexpr std::size_t kCapacity = 32768;
    std::array<std::array<char, kCapacity>, 2> copies_{};
    std::array<std::size_t, 2> sizes_{};
    std::atomic<int> current_{0};
};

HandlerBytes kept_rows_bytes;  // the rows that stay on the user's own screen
HandlerBytes redraw_bytes;     // the alternate screen again, every row as it stands

// Set from a suspension (Ctrl-Z), which gives the user's own screen back,
// until the status screen is drawn again on continuing. Meanwhile the
// shell's lines follow on the user's screen: a signal that ends the run
// then leaves that screen as it is, for a second leave would put the cursor
// back where the run began, over the shell's lines.
volatile std::sig_atomic_t screen_suspended = 0;

// The signals that end the run, held while the suspension's handler runs;
// set before that handler is installed.
sigset_t held_while_suspended;

bool ending_signal_pending() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&held_while_suspended, signal_number) == 1 && sigismember(&pending, signal_number) == 1) {
            return true;
        }
    }
    return false;
}

// Suspended as the default action suspends, but on the user's own screen;
// continued, on the status screen as it was. The signals that end the run
// are held while this runs: one that comes while the run is stopped (`kill
// %1` sends SIGTERM, then SIGCONT) is taken after it, with the user's screen
// still up, so that nothing is drawn only to be left again.
void suspend_screen(int signal_number) {
    const int saved_errno = errno;
    const bool drawn = alternate_screen_fd >= 0;
    if (drawn) {
        screen_suspended = 1;
        write_without_waiting(kLeaveAlternate.data(), kLeaveAlternate.size());
    }
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(signal_number, &stop, &ours);
    std::raise(signal_number);  // pending while this handler runs
    sigset_t this_signal;
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &this_signal, nullptr);  // stopped here until SIGCONT
    pthread_sigmask(SIG_BLOCK, &this_signal, nullptr);
    sigaction(signal_number, &ours, nullptr);
    if (drawn && !ending_signal_pending()) {
        redraw_bytes.write();
        screen_suspended = 0;
    }
    errno = saved_errno;
}

void handle_screen_signals() {
    held_while_suspended = ending_signals();
    handle_if_default(SIGTSTP, suspend_screen, held_while_suspended);
}

void append_cursor(std::string& bytes, int row, int column) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "\x1b[%d;%dH", row + 1, column + 1);
    bytes.append(text, static_cast<std::size_t>(n));
}

void put(std::FILE* out, std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), out); }

void write_plain_line(std::FILE* out, std::string_view text) {
    // A blanked row with nothing on it is no news on a pipe.
    if (text.empty()) return;
    std::fprintf(out, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(out);
}

}  // namespace

ScreenRows::ScreenRows() { clear(); }

void ScreenRows::clear() {
    for (auto& r : rows_) r.assign(kConsoleBufferColumns, ' ');
}

void ScreenRows::write(int row, int column, std::string_view text, bool blank_first) {
    if (row < 0 || row >= kConsoleRows || column < 0) return;
    std::string& r = rows_[static_cast<std::size_t>(row)];
    if (blank_first) std::fill(r.begin(), r.begin() + kConsoleBlankColumns, ' ');
    const auto start = static_cast<std::size_t>(column);
    if (start + text.size() > r.size()) r.resize(start + text.size(), ' ');
    std::copy(text.begin(), text.end(), r.begin() + static_cast<std::ptrdiff_t>(start));
}

std::string_view ScreenRows::row(int r) const {
    if (r < 0 || r >= kConsoleRows) return {};
    return trim_right(rows_[static_cast<std::size_t>(r)]);
}

std::vector<std::string> ScreenRows::filled_rows(int first, int last) const {
    std::vector<std::string> filled;
    for (int r = std::max(first, 0); r <= std::min(last, kConsoleRows - 1); ++r) {
        const std::string_view text = row(r);
        if (!text.empty()) filled.emplace_back(text);
    }
    return filled;
}

TerminalSize terminal_size(int fd) {
    winsize w{};
    if (ioctl(fd, TIOCGWINSZ, &w) != 0) return {};
    return {w.ws_row, w.ws_col};
}

TerminalScreen::TerminalScreen(std::FILE* out, std::function<TerminalSize()> size)
    : out_(out), size_(std::move(size)) {}

TerminalScreen::~TerminalScreen() {
    if (mode_ == Mode::drawn) leave_alternate();
}

bool TerminalScreen::fits() const {
    const TerminalSize s = size_ ? size_() : TerminalSize{};
    // A terminal that does not tell its size is taken to be large enough.
    const bool rows_fit = s.rows == 0 || s.rows >= kStatusScreenRows;
    const bool columns_fit = s.columns == 0 || s.columns >= kStatusScreenColumns;
    return rows_fit && columns_fit;
}

void TerminalScreen::enter_alternate() {
    mode_ = Mode::drawn;
    cursor_row_ = 0;
    cursor_column_ = 0;
    if (const int fd = fileno(out_); fd >= 0) {
        prepare_for_signals();
        handle_screen_signals();
        if (handler_fd < 0) handler_fd = open_for_handlers(fd);
        alternate_screen_fd = fd;
    }
    put(out_, kEnterAlternate);
    put(out_, kClearScreen);
    std::fflush(out_);
}

void TerminalScreen::leave_alternate() {
    alternate_screen_fd = -1;
    if (const int own = handler_fd; own >= 0) {
        handler_fd = -1;
        close(own);
    }
    put(out_, kLeaveAlternate);
    std::fflush(out_);
}

bool TerminalScreen::follow_size() {
    if (mode_ == Mode::drawn && !fits()) {
        leave_alternate();
        mode_ = Mode::plain;
    } else if (mode_ == Mode::plain && fits()) {
        enter_alternate();
        for (int r = 0; r < kConsoleRows; ++r) {
            const std::string_view text = rows_.row(r);
            if (!text.empty()) draw_row(r, 0, text, false);
        }
        return true;
    }
    return false;
}

void TerminalScreen::prepare() {
    if (mode_ != Mode::fresh) return;
    if (fits()) {
        enter_alternate();
    } else {
        mode_ = Mode::plain;
    }
}

// The handlers' bytes are made before the screen shows what they hold, so
// that whatever the screen shows a handler can draw again.
void TerminalScreen::clear() {
    rows_.clear();
    follow_size();
    if (mode_ != Mode::drawn) return;
    cursor_row_ = 0;
    cursor_column_ = 0;
    prepare_for_signals();
    put(out_, kClearScreen);
    std::fflush(out_);
}

void TerminalScreen::move_to(int row, int column) {
    if (mode_ == Mode::drawn) draw_row(row, column, "", false);
}

void TerminalScreen::draw_row(int row, int column, std::string_view text, bool blank_first) {
    cursor_row_ = row;
    cursor_column_ = column + static_cast<int>(text.size());
    prepare_for_signals();
    if (blank_first) {
        std::fprintf(out_, "\x1b[%d;%dH%*s", row + 1, 1, kConsoleBlankColumns, "");
    }
    std::fprintf(out_, "\x1b[%d;%dH%.*s", row + 1, column + 1, static_cast<int>(text.size()), text.data());
    std::fflush(out_);
}

void TerminalScreen::write_row(int row, int column, std::string_view text, bool blank_first) {
    rows_.write(row, column, text, blank_first);
    if (follow_size()) return;
    if (mode_ == Mode::drawn) {
        draw_row(row, column, text, blank_first);
    } else {
        write_plain_line(out_, text);
    }
}

void TerminalScreen::leave(int first_row, int last_row) {
    const bool was_drawn = mode_ == Mode::drawn;
    mode_ = Mode::left;
    if (!was_drawn) return;  // plain lines are on the user's screen already
    leave_alternate();
    for (const std::string& text : rows_.filled_rows(first_row, last_row)) write_plain_line(out_, text);
}

void TerminalScreen::keep_if_broken_off(int first_row, int last_row) {
    keep_first_ = first_row;
    keep_last_ = last_row;
    prepare_for_signals();
}

void TerminalScreen::prepare_for_signals() {
    if (mode_ != Mode::drawn || fileno(out_) < 0) return;
    std::string& bytes = signal_bytes_;
    bytes.clear();
    for (const std::string& text : rows_.filled_rows(keep_first_, keep_last_)) {
        bytes += text;
        bytes += '\n';
    }
    kept_rows_bytes.set(bytes);

    bytes.assign(kEnterAlternate);
    bytes += kClearScreen;
    for (int r = 0; r < kConsoleRows; ++r) {
        const std::string_view text = rows_.row(r);
        if (text.empty()) continue;
        append_cursor(bytes, r, 0);
        bytes += text;
    }
    append_cursor(bytes, cursor_row_, cursor_column_);
    redraw_bytes.set(bytes);
}

void give_screen_back_on_ending_signal() noexcept {
    if (alternate_screen_fd < 0) return;
    if (screen_suspended == 0) write_without_waiting(kLeaveAlternate.data(), kLeaveAlternate.size());
    kept_rows_bytes.write();
}

void PlainScreen::write_row(int, int, std::string_view text, bool) { write_plain_line(out_, text); }

void MemoryScreen::prepare() {
    ++prepare_count;
    clear();
}

void MemoryScreen::clear() {
    rows_.clear();
    cursor_row = 0;
}

void MemoryScreen::move_to(int row, int) { cursor_row = row; }

void MemoryScreen::write_row(int row, int column, std::string_view text, bool blank_first) {
    written.emplace_back(row, std::string(text));
    if (row < 0 || row >= kConsoleRows) return;
    rows_.write(row, column, text, blank_first);
    cursor_row = row + 1;
}

void MemoryScreen::leave(int first_row, int last_row) {
    if (leave_count++ == 0) kept = rows_.filled_rows(first_row, last_row);
}

std::unique_ptr<ConsoleScreen> make_standard_screen() {
    if (isatty(STDOUT_FILENO)) {
        return std::make_unique<TerminalScreen>(stdout, [] { return terminal_size(STDOUT_FILENO); });
    }
    return std::make_unique<PlainScreen>(stdout);
}

void Console::prepare_if_needed() {
    if (!unprepared_) return;
    unprepared_ = false;
    screen_->prepare();
}

void Console::show_console_line(std::string_view text, int row) {
    prepare_if_needed();
    screen_->write_row(row, 0, trim_right(text), true);
}

void Console::set_console_row(int row) {
    prepare_if_needed();
    screen_->move_to(row, 0);
}

void Console::clear_console() {
    prepare_if_needed();
    screen_->clear();
}

void Console::leave_console(int first_row, int last_row) { screen_->leave(first_row, last_row); }

void Console::put_console_text(int column, int row, std::string_view text, int mode) {
    if (mode == 1) {
        set_console_row(row);
    } else if (mode == 2) {
        prepare_if_needed();
        screen_->write_row(row, column, text, false);
    } else if (mode == 3) {
        clear_console();
    }
}

}  // namespace kelvaro
