// The console: fixed status rows of an 82 x 41 window. The rows are written
// through a ConsoleScreen, which is ANSI cursor control on the alternate
// screen of a terminal large enough for them, plain lines on a pipe, a file
// or a smaller terminal, and a memory grid in tests.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

inline constexpr int kConsoleRows = 41;
inline constexpr int kConsoleBufferColumns = 130;
inline constexpr int kConsoleBlankColumns = 80;

// What a terminal needs to show the status rows in place: rows 0 to 23 of
// the row plan, each blanked over 80 columns.
inline constexpr int kStatusScreenRows = 24;
inline constexpr int kStatusScreenColumns = kConsoleBlankColumns;

// The rows as they stand on the screen.
class ScreenRows {
public:
    ScreenRows();
    void clear();
    void write(int row, int column, std::string_view text, bool blank_first);
    std::string_view row(int r) const;  // without trailing blanks, valid until the next write
    // The rows first..last that hold anything, in order.
    std::vector<std::string> filled_rows(int first, int last) const;

private:
    std::array<std::string, kConsoleRows> rows_;
};

class ConsoleScreen {
public:
    virtual ~ConsoleScreen() = default;
    virtual void prepare() = 0;                                    // size the window, blank the buffer
    virtual void clear() = 0;                                      // blank all rows, cursor to 0,0
    virtual void move_to(int row, int column) = 0;                 // cursor only
    virtual void write_row(int row, int column, std::string_view text, bool blank_first) = 0;
    // The run is over: the status screen gives way to the user's own screen,
    // which keeps rows first_row..last_row of it. Only the first call counts.
    virtual void leave(int first_row, int last_row) = 0;
    // Should a signal end the run from now on, the user's own screen keeps
    // rows first_row..last_row as leave() would keep them.
    virtual void keep_if_broken_off(int /*first_row*/, int /*last_row*/) {}
};

// Height and width of a terminal in character cells; 0 when unknown.
struct TerminalSize {
    int rows = 0;
    int columns = 0;
};
TerminalSize terminal_size(int fd);

// On a terminal: the status rows drawn in place on the terminal's alternate
// screen, entered when the rows are first drawn and left at the end, so that
// the user's own screen comes back with the outcome below what was on it.
// While the terminal is smaller than the status screen, plain lines instead.
// A signal that ends the run (see frame/signals) gives the user's screen
// back too, with the rows of keep_if_broken_off below it; SIGTSTP gives it
// back while the run is suspended, and the rows are drawn again when it
// continues.
class TerminalScreen final : public ConsoleScreen {
public:
    // `size` asks the terminal its size, before each row is drawn; a resize
    // is followed from the next row on.
    TerminalScreen(std::FILE* out, std::function<TerminalSize()> size);
    ~TerminalScreen() override;
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    void prepare() override;
    void clear() override;
    void move_to(int row, int column) override;
    void write_row(int row, int column, std::string_view text, bool blank_first) override;
    void leave(int first_row, int last_row) override;
    void keep_if_broken_off(int first_row, int last_row) override;

private:
    enum class Mode { fresh, drawn, plain, left };
    bool fits() const;
    bool follow_size();  // true when the rows were drawn anew
    void enter_alternate();
    void leave_alternate();
    void draw_row(int row, int column, std::string_view text, bool blank_first);
    // Prepares what the signal handlers write for the screen as it stands.
    void prepare_for_signals();

    std::FILE* out_;
    std::function<TerminalSize()> size_;
    Mode mode_ = Mode::fresh;
    ScreenRows rows_;
    int cursor_row_ = 0;
    int cursor_column_ = 0;
    int keep_first_ = 0;
    int keep_last_ = -1;  // none
    std::string signal_bytes_;  // reused from one status row to the next
};

// One plain line per text written: no escape codes in pipes and files.
class PlainScreen final : public ConsoleScreen {
public:
    explicit PlainScreen(std::FILE* out) : out_(out) {}
    void prepare() override {}
    void clear() override {}
    void move_to(int, int) override {}
    void write_row(int row, int column, std::string_view text, bool blank_first) override;
    void leave(int, int) override {}  // every line is on the user's screen already

private:
    std::FILE* out_;
};

// The screen as a grid of characters, plus every text written in order.
class MemoryScreen final : public ConsoleScreen {
public:
    void prepare() override;
    void clear() override;
    void move_to(int row, int column) override;
    void write_row(int row, int column, std::string_view text, bool blank_first) override;
    void leave(int first_row, int last_row) override;

    std::string row(int r) const { return std::string(rows_.row(r)); }
    int prepare_count = 0;
    int cursor_row = 0;
    std::vector<std::pair<int, std::string>> written;  // (row, text) in order
    int leave_count = 0;
    std::vector<std::string> kept;  // the rows the first leave kept

private:
    ScreenRows rows_;
};

// Chooses the terminal screen when standard output is a terminal.
std::unique_ptr<ConsoleScreen> make_standard_screen();

// For the handler of the signals that end the run (frame/signals): on the
// alternate screen, the user's own screen again with the rows of
// keep_if_broken_off below it; while a suspension has given the user's
// screen back already, those rows alone, below what the shell wrote since.
// Only write(2) of bytes made beforehand, on a descriptor that never waits.
void give_screen_back_on_ending_signal() noexcept;

class Console {
public:
    explicit Console(std::unique_ptr<ConsoleScreen> screen) : screen_(std::move(screen)) {}

    void show_console_line(std::string_view text, int row);
    void set_console_row(int row);
    void clear_console();
    // No run calls this; it is kept, and KeptOperations tests it.
    void put_console_text(int column, int row, std::string_view text, int mode);
    // The end of the run on the screen (see ConsoleScreen::leave).
    void leave_console(int first_row, int last_row);

    ConsoleScreen& screen() { return *screen_; }

private:
    void prepare_if_needed();
    std::unique_ptr<ConsoleScreen> screen_;
    bool unprepared_ = true;
};

}  // namespace kelvaro
