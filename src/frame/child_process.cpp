/*
 * Splits a command line into words and starts the first word as a program found through the search
 * path, with the other words as its arguments and the process's environment; run_command then
 * either waits and turns the child's end into an exit code or returns at once.
 */
#include "frame/child_process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "frame/frame.hpp"

extern char** environ;

namespace kelvaro {

namespace {

// Starts the command; returns the child's id, or -1 when it could not start.
pid_t start_child(std::string_view command) {
    // The argv pointers point into these strings, so `words` must stay alive until posix_spawnp
    // has returned.
    std::vector<std::string> words = split_command_line(command);
    if (words.empty() || words[0].empty()) return -1;
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int wait_for_child(pid_t pid) {
    int status = 0;
    // A wait cut short by a signal is retried; any other wait failure, or a child neither exited
    // nor signalled, gives 0.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 0;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (char c : command) {
        // A quote toggles grouping and also marks a word as started, so `a "" b` gives three
        // words, the middle one empty.
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

int run_command_on_console(Frame& frame, std::string_view command) {
    frame.console.set_console_row(22);
    return run_command(true, true, command);
}

int run_command(bool wait, bool /*visible*/, std::string_view command) {
    pid_t pid = start_child(command);
    if (pid < 0 || !wait) return 0;
    return wait_for_child(pid);
}

}  // namespace kelvaro
