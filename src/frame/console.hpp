// The console: fixed status rows of an 82 x 41 window. The rows are written
// through a ConsoleScreen, which is ANSI cursor control on a terminal, plain
// lines on a pipe or file, and a memory grid in tests.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

inline constexpr int kConsoleRows = 41;
inline constexpr int kConsoleBufferColumns = 130;
inline constexpr int kConsoleBlankColumns = 80;

class ConsoleScreen {
public:
    virtual ~ConsoleScreen() = default;
    virtual void prepare() = 0;                                    // size the window, blank the buffer
    virtual void clear() = 0;                                      // blank all rows, cursor to 0,0
    virtual void move_to(int row, int column) = 0;                 // cursor only
    virtual void write_row(int row, int column, std::string_view text, bool blank_first) = 0;
};

// In place on a terminal, through ANSI escape sequences.
class TerminalScreen final : public ConsoleScreen {
public:
    explicit TerminalScreen(std::FILE* out);
    void prepare() override;
    void clear() override;
    void move_to(int row, int column) override;
    void write_row(int row, int column, std::string_view text, bool blank_first) override;

private:
    std::FILE* out_;
};

// One plain line per text written: no escape codes in pipes and files.
class PlainScreen final : public ConsoleScreen {
public:
    explicit PlainScreen(std::FILE* out) : out_(out) {}
    void prepare() override {}
    void clear() override {}
    void move_to(int, int) override {}
    void write_row(int row, int column, std::string_view text, bool blank_first) override;

private:
    std::FILE* out_;
};

// The screen as a grid of characters, plus every text written in order.
class MemoryScreen final : public ConsoleScreen {
public:
    MemoryScreen();
    void prepare() override;
    void clear() override;
    void move_to(int row, int column) override;
    void write_row(int row, int column, std::string_view text, bool blank_first) override;

    std::string row(int r) const;  // without trailing blanks
    int prepare_count = 0;
    int cursor_row = 0;
    int cursor_column = 0;
    std::vector<std::pair<int, std::string>> written;  // (row, text) in order

private:
    std::array<std::string, kConsoleRows> rows_;
};

// Chooses the terminal screen when standard output is a terminal.
std::unique_ptr<ConsoleScreen> make_standard_screen();

class Console {
public:
    explicit Console(std::unique_ptr<ConsoleScreen> screen) : screen_(std::move(screen)) {}

    void show_console_line(std::string_view text, int row);
    void set_console_row(int row);
    void clear_console();
    void put_console_text(int column, int row, std::string_view text, int mode);

    ConsoleScreen& screen() { return *screen_; }

private:
    void prepare_if_needed();
    std::unique_ptr<ConsoleScreen> screen_;
    bool unprepared_ = true;
};

}  // namespace kelvaro
