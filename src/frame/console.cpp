#include "frame/console.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "frame/files.hpp"

namespace kelvaro {

namespace {

constexpr std::string_view kEnterAlternate = "\x1b[?1049h";
constexpr std::string_view kLeaveAlternate = "\x1b[?1049l";
constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";

// The terminal whose alternate screen is on, for a run broken off by Ctrl-C
// or a kill: the user must still get their own screen back. -1 while none is.
volatile std::sig_atomic_t alternate_screen_fd = -1;

void give_screen_back(int signal_number) {
    const int fd = alternate_screen_fd;
    if (fd >= 0 && write(fd, kLeaveAlternate.data(), kLeaveAlternate.size()) < 0) {
        // Nothing more can be done on the way out.
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Only where the signal would end the process anyway: a run started with
// Ctrl-C ignored keeps ignoring it.
void give_screen_back_on_signals() {
    for (int signal_number : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction handler {};
        handler.sa_handler = give_screen_back;
        sigemptyset(&handler.sa_mask);
        sigaction(signal_number, &handler, nullptr);
    }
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

std::string ScreenRows::row(int r) const {
    if (r < 0 || r >= kConsoleRows) return {};
    return std::string(trim_right(rows_[static_cast<std::size_t>(r)]));
}

std::vector<std::string> ScreenRows::filled_rows(int first, int last) const {
    std::vector<std::string> filled;
    for (int r = std::max(first, 0); r <= std::min(last, kConsoleRows - 1); ++r) {
        std::string text = row(r);
        if (!text.empty()) filled.push_back(std::move(text));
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
    put(out_, kEnterAlternate);
    put(out_, kClearScreen);
    std::fflush(out_);
    const int fd = fileno(out_);
    if (fd >= 0) {
        give_screen_back_on_signals();
        alternate_screen_fd = fd;
    }
    mode_ = Mode::drawn;
}

void TerminalScreen::leave_alternate() {
    alternate_screen_fd = -1;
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
            const std::string text = rows_.row(r);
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

void TerminalScreen::clear() {
    rows_.clear();
    follow_size();
    if (mode_ != Mode::drawn) return;
    put(out_, kClearScreen);
    std::fflush(out_);
}

void TerminalScreen::move_to(int row, int column) {
    if (mode_ != Mode::drawn) return;
    std::fprintf(out_, "\x1b[%d;%dH", row + 1, column + 1);
    std::fflush(out_);
}

void TerminalScreen::draw_row(int row, int column, std::string_view text, bool blank_first) {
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

void PlainScreen::write_row(int, int, std::string_view text, bool) { write_plain_line(out_, text); }

void MemoryScreen::prepare() {
    ++prepare_count;
    clear();
}

void MemoryScreen::clear() {
    rows_.clear();
    cursor_row = 0;
    cursor_column = 0;
}

void MemoryScreen::move_to(int row, int column) {
    cursor_row = row;
    cursor_column = column;
}

void MemoryScreen::write_row(int row, int column, std::string_view text, bool blank_first) {
    written.emplace_back(row, std::string(text));
    if (row < 0 || row >= kConsoleRows) return;
    rows_.write(row, column, text, blank_first);
    cursor_row = row + 1;
    cursor_column = 0;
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
    switch (mode) {
        case 1:
            set_console_row(row);
            break;
        case 2:
            prepare_if_needed();
            screen_->write_row(row, column, text, false);
            break;
        case 3:
            clear_console();
            break;
        default:
            break;
    }
}

}  // namespace kelvaro
