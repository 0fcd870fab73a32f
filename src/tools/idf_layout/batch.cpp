#include "idf_layout/batch.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <istream>
#include <map>
#include <ostream>
#include <sstream>
#include <system_error>
#include <vector>

#include "idf_layout/file_listing.hpp"
#include "idf_layout/tool_stop.hpp"

namespace tools {

namespace fs = std::filesystem;

namespace {

// The signals whose default action ends the program and that a handler can
// take (SIGKILL cannot be taken; SIGXFSZ is ignored, see tool_main). A
// sanitizer's own handlers for the fault signals stay in place.
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
    SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGXCPU, SIGVTALRM,
    SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Calls f for every ending signal, the real-time ones (which end the program
// too) included.
template <class F>
void for_each_ending_signal(F f) {
    for (int signal_number : kEndingSignals) f(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) f(signal_number);
}

// The temporary of the conversion under way, for the signal handlers;
// nullptr while there is none.
std::atomic<const char*> pending_output_path{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

void remove_pending_output(int signal_number) {
    if (const char* path = pending_output_path.load()) unlink(path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// From here on a signal that ends the program first removes the temporary of
// the conversion under way, then ends it as it would have. Signals that are
// ignored stay ignored.
void remove_pending_output_on_signals() {
    for_each_ending_signal([](int signal_number) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
        struct sigaction action {};
        action.sa_handler = remove_pending_output;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    });
}

// Holds back the ending signals while a temporary is made and named for the
// handlers: one that came in between would leave it behind.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for_each_ending_signal([&held](int signal_number) { sigaddset(&held, signal_number); });
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before_;
};

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A line of at most 256 characters without its carriage return and without
// trailing blanks.
std::string as_text_line(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > text_length) line.resize(text_length);
    const auto last = line.find_last_not_of(' ');
    line.resize(last == std::string::npos ? 0 : last + 1);
    return line;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// The output names written in this batch, by name and, for names that differ
// only in case, by file identity (a case-insensitive file system).
class WrittenOutputs {
public:
    bool contains(const BatchFile& file) const {
        const auto it = by_folded_name_.find(folded(file.output_name));
        if (it == by_folded_name_.end()) return false;
        return std::any_of(it->second.begin(), it->second.end(), [&](const BatchFile& w) {
            return w.output_name == file.output_name || same_file(w.output, file.output);
        });
    }
    void add(const BatchFile& file) { by_folded_name_[folded(file.output_name)].push_back(file); }

private:
    std::map<std::string, std::vector<BatchFile>> by_folded_name_;
};

bool output_is_input(const BatchFile& file) {
    if (file.output_name == file.input_name) return true;
    return folded(file.output_name) == folded(file.input_name) && same_file(file.input, file.output);
}

// The list of the matching files, one bare name per line (CR LF), as
// "DIR /B wildcard" gives it, without a command interpreter. It is kept in
// memory, so that no file of the user's is written or removed; its lines are
// read as the list file's would be (see as_text_line). A list file left in
// the current directory by an earlier stopped batch is never listed: it is
// no grid.
std::string list_text(const fs::path& working_dir, std::string_view wildcard) {
    FileListing listing = list_matching_files(working_dir, wildcard);
    if (same_file(listing.directory, working_dir)) {
        std::erase_if(listing.names,
                      [](const std::string& name) { return folded(name) == list_file_name; });
    }
    std::string text;
    for (const auto& name : listing.names) text.append(name).append("\r\n");
    return text;
}

// Whether a file at `path` is there and the process may not write it, as
// opening it for writing would find: by the effective ids, so that root may
// write a file of mode 444 and no one a file on a read-only device. No file
// there (or a dangling link) is no refusal.
bool existing_file_refuses_writing(const fs::path& path) {
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT;
}

}  // namespace

PendingOutput::PendingOutput(const fs::path& output, std::string name)
    : output_(output), name_(std::move(name)) {
    // A write-protected grid of the output's name is kept: opening it for
    // writing would have failed, and a rename would not ask.
    if (existing_file_refuses_writing(output)) throw ToolStop("CANNOT CREATE OUTPUT FILE " + name_);
    // Beside the output, so that the rename is one step on one file system;
    // created exclusively, so that no file of anybody else's is replaced
    // or removed.
    const std::string base = output.string() + "." + std::to_string(getpid());
    EndingSignalsHeld held;
    for (int attempt = 0;; ++attempt) {
        std::string candidate = base;
        if (attempt > 0) candidate.append("-").append(std::to_string(attempt));
        temporary_ = candidate.append(".part");
        const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        if (errno != EEXIST || attempt == 100) throw ToolStop("CANNOT CREATE OUTPUT FILE " + name_);
    }
    temporary_text_ = temporary_.string();
    pending_output_path.store(temporary_text_.c_str());
}

PendingOutput::~PendingOutput() {
    if (!committed_) {
        std::error_code ec;
        fs::remove(temporary_, ec);
    }
    pending_output_path.store(nullptr);
}

void PendingOutput::commit() {
    std::error_code ec;
    fs::rename(temporary_, output_, ec);
    if (ec) throw ToolStop("CANNOT CREATE OUTPUT FILE " + name_);
    committed_ = true;
    pending_output_path.store(nullptr);
}

std::string output_name_for(std::string_view name, std::string_view extension) {
    const auto dot = name.find('.');
    return std::string(name.substr(0, dot == std::string_view::npos ? 0 : dot)) + std::string(extension);
}

void run_batch(const BatchTool& tool, std::istream& console_in, std::ostream& console,
               const fs::path& working_dir, bool echo_line_end, const ConvertOne& convert) {
    console << tool.prompt << std::flush;
    std::string wildcard;
    if (!std::getline(console_in, wildcard)) wildcard.clear();
    wildcard = as_text_line(std::move(wildcard));
    if (echo_line_end) console << '\n';

    std::istringstream list(list_text(working_dir, wildcard));

    WrittenOutputs written;
    std::string line;
    while (std::getline(list, line)) {
        BatchFile file;
        file.input_name = as_text_line(std::move(line));
        file.output_name = output_name_for(file.input_name, tool.output_extension);
        file.input = working_dir / file.input_name;
        file.output = working_dir / file.output_name;
        console << " BUSY WITH " << file.input_name << '\n';

        if (output_is_input(file)) {
            console << " SKIPPED " << file.input_name << ": ITS OUTPUT NAME " << file.output_name
                    << " IS ITS OWN NAME\n";
            continue;
        }
        if (written.contains(file)) {
            console << " SKIPPED " << file.input_name << ": " << file.output_name
                    << " WAS ALREADY WRITTEN IN THIS BATCH\n";
            continue;
        }
        written.add(file);
        convert(file, console);
    }
}

int tool_main(ToolProgram run, std::string_view name) {
    // Past a file-size limit a write then fails and the conversion stops
    // with its own message, as on a full device, instead of the program
    // ending without one.
    std::signal(SIGXFSZ, SIG_IGN);
    remove_pending_output_on_signals();
    try {
        run(std::cin, std::cout, fs::current_path(), isatty(STDIN_FILENO) == 0);
    } catch (const ToolStop& stop) {
        std::cout << stop.what() << std::endl;
    } catch (const std::exception& e) {
        std::cout << name << ": " << e.what() << std::endl;
    }
    std::cout.flush();
    return 0;
}

}  // namespace tools
