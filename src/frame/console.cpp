#include "frame/console.hpp"

#include <unistd.h>

#include <algorithm>

#include "frame/files.hpp"

namespace kelvaro {

TerminalScreen::TerminalScreen(std::FILE* out) : out_(out) {}

void TerminalScreen::prepare() { clear(); }

void TerminalScreen::clear() {
    std::fputs("\x1b[2J\x1b[H", out_);
    std::fflush(out_);
}

void TerminalScreen::move_to(int row, int column) {
    std::fprintf(out_, "\x1b[%d;%dH", row + 1, column + 1);
    std::fflush(out_);
}

void TerminalScreen::write_row(int row, int column, std::string_view text, bool blank_first) {
    if (blank_first) {
        std::fprintf(out_, "\x1b[%d;%dH%*s", row + 1, 1, kConsoleBlankColumns, "");
    }
    std::fprintf(out_, "\x1b[%d;%dH%.*s", row + 1, column + 1, static_cast<int>(text.size()), text.data());
    std::fflush(out_);
}

void PlainScreen::write_row(int, int, std::string_view text, bool) {
    // A blanked row with nothing on it is no news on a pipe.
    if (text.empty()) return;
    std::fprintf(out_, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(out_);
}

MemoryScreen::MemoryScreen() { clear(); }

void MemoryScreen::prepare() {
    ++prepare_count;
    clear();
}

void MemoryScreen::clear() {
    for (auto& r : rows_) r.assign(kConsoleBufferColumns, ' ');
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
    std::string& r = rows_[static_cast<std::size_t>(row)];
    if (blank_first) std::fill(r.begin(), r.begin() + kConsoleBlankColumns, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t c = static_cast<std::size_t>(column) + i;
        if (c >= r.size()) r.resize(c + 1, ' ');
        r[c] = text[i];
    }
    cursor_row = row + 1;
    cursor_column = 0;
}

std::string MemoryScreen::row(int r) const {
    if (r < 0 || r >= kConsoleRows) return {};
    return std::string(trim_right(rows_[static_cast<std::size_t>(r)]));
}

std::unique_ptr<ConsoleScreen> make_standard_screen() {
    if (isatty(STDOUT_FILENO)) return std::make_unique<TerminalScreen>(stdout);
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
