/*
 * Draws the run's console screen. The banner shows the name in block letters, the title and
 * version, the about lines, the working directory and the run ID; the progress row shows the
 * simulated date; the end rows show the run time. show_run_status picks one of these by action
 * number. The banner stores the wall-clock start second in RunStatus and the end rows subtract it,
 * so the banner must come first for the run time to be right. The process and subprocess rows
 * share rows 22 and 23 with the end rows, which overwrite them.
 */
#include "frame/run_status.hpp"

#include <array>

#include "frame/console.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "frame/run_timers.hpp"
#include "frame/text_format.hpp"

namespace kelvaro {

namespace {

// Every banner row is cut or padded to exactly this many characters.
constexpr std::size_t kBannerWidth = 60;

// The letters of the name, each seven rows of six columns.
constexpr std::array<std::array<std::string_view, 7>, 7> kBannerLetters = {{
    {"#    #", "#   # ", "#  #  ", "###   ", "#  #  ", "#   # ", "#    #"},  // K
    {"######", "#     ", "#     ", "##### ", "#     ", "#     ", "######"},  // E
    {"#     ", "#     ", "#     ", "#     ", "#     ", "#     ", "######"},  // L
    {"#    #", "#    #", "#    #", "#    #", " #  # ", " #  # ", "  ##  "},  // V
    {"  ##  ", " #  # ", "#    #", "######", "#    #", "#    #", "#    #"},  // A
    {"##### ", "#    #", "#    #", "##### ", "#  #  ", "#   # ", "#    #"},  // R
    {" #### ", "#    #", "#    #", "#    #", "#    #", "#    #", " #### "},  // O
}};

constexpr std::string_view kTitle = "KELVARO crop damage model, version";

constexpr std::array<std::string_view, 4> kAboutLines = {
    " Damage to agricultural crops by drought, inundation,",
    " waterlogging and salinity, and the costs of sprinkling,",
    " per cell of a grid and per district, simulated day by day",
    " from the results of a hydrological and a salt model.",
};

// Cuts the text at kBannerWidth, then pads it with blanks, so every row comes out exactly
// kBannerWidth characters long.
std::string banner_row(std::string_view text) {
    std::string row(text.substr(0, kBannerWidth));
    row.resize(kBannerWidth, ' ');
    return row;
}

std::string banner_letter_row(int r) {
    std::string row = "   ";  // the leading blank and an indent that centres the name
    // Seven letters of six columns with six two-blank gaps after a three-blank indent give 3 + 42
    // + 12 = 57 characters, so banner_row only pads and never cuts.
    for (std::size_t letter = 0; letter < kBannerLetters.size(); ++letter) {
        if (letter > 0) row += "  ";
        row += kBannerLetters[letter][r];
    }
    return banner_row(row);
}

std::string trimmed(std::string_view text) { return std::string(trim_left(trim_right(text))); }

void show_banner(Frame& frame) {
    Console& console = frame.console;
    frame.status.start_second = seconds_of_day_now(frame);
    console.clear_console();
    for (int r = 0; r < 7; ++r) console.show_console_line(banner_letter_row(r), r + 1);
    // A blank and 59 dashes, 60 characters in all.
    const std::string rule = banner_row(" " + std::string(kBannerWidth - 1, '-'));
    console.show_console_line(rule, 8);
    console.show_console_line(" " + std::string(kTitle) + " " + std::string(trim_right(frame.state.identity.version)),
                              9);
    console.show_console_line(rule, 10);
    for (int i = 0; i < 4; ++i) console.show_console_line(banner_row(kAboutLines[i]), 11 + i);
    console.show_console_line(rule, 15);
    // Rows 16 to 18 stay as clear_console left them.
    console.show_console_line(" Working directory  : " + trimmed(frame.state.files.run_directory), 19);
    console.show_console_line(" Run ID             : " + trimmed(frame.state.files.run_id), 20);
}

void show_progress(Frame& frame) {
    frame.status.shown = make_date_record(get_tim_sim(frame));
    std::string row = " Time of simulation : ";
    // The first 16 characters of the date text, the date and " hh:mm", e.g. "yyyy-mm-dd hh:mm";
    // the seconds are left off.
    row.append(frame.status.shown.text, 0, 16);
    frame.console.show_console_line(row, 21);
}

void show_end(Frame& frame) {
    RunStatus& s = frame.status;
    // Blanks the progress, process and subprocess rows before the end rows reuse 22 and 23.
    for (int row : {21, 22, 23}) frame.console.show_console_line(" ", row);
    s.end_second = seconds_of_day_now(frame);
    // The clock gives seconds of the day: a run that ends before the second
    // it started has crossed midnight (once, as far as can be told).
    s.run_time = s.end_second >= s.start_second ? s.end_second - s.start_second
                                                : 86400 - s.start_second + s.end_second;
    // E.g. a start second of 86000 and an end second of 400 give 86400 - 86000 + 400 = 800
    // seconds, shown as 13 minutes and 20 seconds.
    s.minutes = s.run_time / 60;
    s.seconds = s.run_time % 60;
    frame.console.show_console_line(" End of Program", 22);
    std::string row = " The run time was ";
    append_int(row, s.minutes, 3);
    row += " minutes and ";
    append_int(row, s.seconds, 2);
    row += " seconds";
    frame.console.show_console_line(row, 23);
}

}  // namespace

void show_run_status(Frame& frame, int action) {
    if (action == 1) show_banner(frame);
    if (action == 2) show_progress(frame);
    if (action == 4) show_end(frame);
}

void show_process(Frame& frame, std::string_view text) {
    frame.console.show_console_line(" Process            : " + std::string(text), 22);
}

void show_subprocess(Frame& frame, std::string_view text) {
    frame.console.show_console_line(" Subprocess         : " + std::string(text), 23);
}

void show_subprocess_on(Frame& frame, std::string_view verb, std::string_view shown_name) {
    show_subprocess(frame, std::string(verb) + " \"" + std::string(shown_name) + '"');
}

}  // namespace kelvaro
