/*
 * Keeps the table of open stdio streams keyed by unit number and the run-level file services built
 * on it. open_file, close_unit, write_line and the directory checks call FileUnits and turn any
 * failure into a catalogue stop through raise_error. write_line_quietly ignores failures, and
 * FileUnits::flush reports them later through the stream's error indicator. The only shared state
 * is the ordered map in FileUnits, so a unit must be opened before it is written or named. The
 * path and text helpers at the end work on text alone.
 */
#include "frame/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <ranges>
#include <system_error>

#include "frame/errors.hpp"
#include "frame/frame.hpp"
#include "frame/text_input.hpp"

namespace kelvaro {

namespace fs = std::filesystem;

namespace {

// Trailing blanks and NULs go first, so "old " and "Old" both compare equal to "OLD".
std::string upper(std::string_view s) { return to_upper_case(trim_right(s)); }

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The letters `from` to `from` + 25 as the same letters from `to` on; other
// characters, those beyond ASCII among them, as they are.
std::string with_letters_moved(std::string_view text, char from, char to) {
    std::string s(text);
    for (char& c : s) {
        if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
    }
    return s;
}

// In-process, never through a shell: the name comes from the control file.
bool create_directory(const std::string& path) {
    std::error_code ec;
    // create_directories also makes missing parents; it reports no error for a directory that
    // already exists, so existence is checked with stat as well.
    fs::create_directories(path, ec);
    return !ec && path_exists(path);
}

}  // namespace

std::string_view trim_right(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    return text;
}

std::string_view trim_left(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

std::string system_path(std::string_view name) {
    std::string p(trim_right(name));
    std::ranges::replace(p, '\\', '/');
    return p;
}

FileUnits::~FileUnits() {
    // A failure of these closes goes unreported.
    for (auto& [unit, f] : open_) {
        if (f.stream != nullptr) std::fclose(f.stream);
    }
}

int FileUnits::free_unit_number() const {
    // The map is ordered, so this walks keys upward from 20 until the first gap: with 20, 21 and
    // 23 open it passes 20 and 21, meets 23 instead of 22, and returns 22.
    int unit = kFirstUnit;
    for (const auto& [number, f] : open_) {
        if (number < unit) continue;
        if (number != unit) break;
        ++unit;
    }
    return unit > kLastUnit ? kLastUnit + 1 : unit;
}

int FileUnits::open(std::string_view name, const OpenMode& mode, int& status) {
    status = 0;
    const std::string path = system_path(name);
    const std::string st = upper(mode.status);
    const std::string access = upper(mode.access);
    const bool write_only = upper(mode.action) == "WRITE";
    const char* how = nullptr;
    bool writable = true;
    bool truncate_on_write = false;
    // OLD without APPEND is the only read-only case; writable stays true for every other mode.
    if (st == "OLD") {
        writable = access == "APPEND";
        how = writable ? "ab+" : "rb";
    } else if (access == "APPEND") {
        how = "ab+";
    } else if (st == "NEW") {
        // The "x" flag makes fopen fail when the file already exists.
        how = write_only ? "wbx" : "wb+x";
    } else if (st == "REPLACE" || st == "SCRATCH") {
        how = write_only ? "wb" : "wb+";
    } else {  // UNKNOWN: open what is there, else create
        if (path_exists(path)) {
            // An existing file opened for reading as well is not truncated here; truncate_on_write
            // lets the first write_line cut the old contents instead.
            how = write_only ? "wb" : "rb+";
            truncate_on_write = !write_only;
        } else {
            how = write_only ? "wb" : "wb+";
        }
    }
    // Cleared so that failed_io_status falls back to EIO when fopen sets no errno.
    errno = 0;
    std::FILE* fp = std::fopen(path.c_str(), how);
    if (fp == nullptr) {
        status = failed_io_status();
        return 0;
    }
    // A number is taken only after fopen succeeds, so a failed open uses none.
    int unit = free_unit_number();
    OpenFile f;
    f.name = std::string(trim_right(name));
    f.stream = fp;
    f.writable = writable;
    f.truncate_on_write = truncate_on_write;
    open_.emplace(unit, std::move(f));
    return unit;
}

int FileUnits::flush(int unit) {
    auto it = open_.find(unit);
    if (it == open_.end() || it->second.stream == nullptr) return 0;
    errno = 0;
    if (std::fflush(it->second.stream) != 0) return failed_io_status();
    // Failed writes of write_line_quietly leave the stream's error indicator set; it surfaces here
    // as EIO, since their errno is gone.
    if (it->second.writable && std::ferror(it->second.stream)) return EIO;
    return 0;
}

int FileUnits::close(int unit, bool flush_first) {
    auto it = open_.find(unit);
    if (it == open_.end()) return 0;
    if (flush_first) {
        int s = flush(unit);
        if (s != 0) return s;
    }
    errno = 0;
    int rc = std::fclose(it->second.stream);
    // Read right after fclose, before erase can touch errno.
    int s = failed_io_status();
    // The entry goes even when fclose fails, because the stream cannot be used again.
    open_.erase(it);
    return rc == 0 ? 0 : s;
}

std::FILE* FileUnits::stream(int unit) const {
    auto it = open_.find(unit);
    return it == open_.end() ? nullptr : it->second.stream;
}

std::string FileUnits::name_of(int unit) const {
    auto it = open_.find(unit);
    return it == open_.end() ? std::string() : it->second.name;
}

std::vector<int> FileUnits::open_units() const {
    std::vector<int> units;
    for (const auto& [unit, file] : open_) units.push_back(unit);
    return units;
}

const OpenFile* FileUnits::file(int unit) const {
    auto it = open_.find(unit);
    return it == open_.end() ? nullptr : &it->second;
}

int open_file(Frame& frame, std::string_view name, std::string_view status, std::string_view form,
              std::string_view access, std::string_view action, bool /*fixed_records*/, bool /*shared*/) {
    const std::string trimmed(trim_right(name));
    // Only the exact "OLD" asks for the existence check; the open itself takes any case.
    if (trim_right(status) == "OLD" && !path_exists(system_path(trimmed))) raise_error(frame, 1001, trimmed);
    const OpenMode mode{std::string(status), std::string(form), std::string(access), std::string(action)};
    int err = 0;
    int unit = frame.files.open(trimmed, mode, err);
    if (unit == 0) raise_error(frame, 1002, trimmed, err);
    return unit;
}

void close_unit(Frame& frame, int unit, bool flush) {
    if (!frame.files.is_open(unit)) return;
    const std::string name = frame.files.name_of(unit);
    int s = frame.files.close(unit, flush);
    if (s != 0 && flush) stop_close_error(frame, name, s);
}

int recreate_file(Frame& frame, std::string_view name) {
    const std::string path = system_path(name);
    // UNKNOWN creates a missing file, so the remove always has something to delete; "new" then
    // opens with the exclusive create.
    int unit = open_file(frame, name);
    frame.files.close(unit, false);
    std::remove(path.c_str());
    return open_file(frame, name, "new");
}

bool file_exists(Frame& frame, std::string_view name, bool report) {
    const std::string trimmed(trim_right(name));
    // An empty name never exists, and with report it stops the run with 1001.
    bool exists = !trimmed.empty() && path_exists(system_path(trimmed));
    if (!exists && report) raise_error(frame, 1001, trimmed);
    return exists;
}

void ensure_file_directory(Frame& frame, std::string_view file_name, std::string_view directory, bool create) {
    const std::string file(trim_right(file_name));
    // Without a file name the directory argument is checked instead; "a/b/c.txt" checks "a/b".
    const std::string dir = file.empty() ? std::string(trim_right(directory)) : directory_part(file);
    if (dir.empty()) return;
    const std::string path = system_path(dir);
    if (path_exists(path)) return;
    // Missing and not to be made gives 3004; a creation that fails gives 3005.
    if (!create) raise_error(frame, 3004, file);
    if (!create_directory(path)) raise_error(frame, 3005, file);
}

bool make_file_directory(std::string_view file_name) {
    const std::string dir = directory_part(trim_right(file_name));
    if (dir.empty()) return true;
    const std::string path = system_path(dir);
    return path_exists(path) || create_directory(path);
}

void write_line(Frame& frame, int unit, std::string_view text) {
    // Unit 0 stands for standard error.
    if (unit == 0) {
        frame.err() << text << '\n';
        return;
    }
    OpenFile* f = frame.files.file(unit);
    std::FILE* fp = f != nullptr ? f->stream : nullptr;
    if (f != nullptr && f->truncate_on_write) {
        // A sequential write ends the file after the record written.
        f->truncate_on_write = false;
        // The flush puts buffered data in the file so that ftell gives the real end of what was
        // written; the cut then drops any old contents past it.
        std::fflush(fp);
        if (ftruncate(fileno(fp), std::ftell(fp)) != 0) raise_error(frame, 3001, f->name, errno);
    }
    errno = 0;
    bool ok = fp != nullptr && std::fwrite(text.data(), 1, text.size(), fp) == text.size() &&
              std::fputc('\n', fp) != EOF;
    // An unopened unit also lands here, with an empty file name in the message.
    if (!ok) raise_error(frame, 3001, frame.files.name_of(unit), failed_io_status());
}

void write_line_quietly(Frame& frame, int unit, std::string_view text) {
    // Unit 0 or a closed unit goes to standard error; write results go unchecked.
    std::FILE* fp = unit != 0 ? frame.files.stream(unit) : nullptr;
    if (fp == nullptr) {
        frame.err() << text << '\n';
        return;
    }
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fputc('\n', fp);
}

std::string directory_part(std::string_view path) {
    std::size_t p = path.find_last_of("/\\");
    // A separator at index 0 gives no directory: "/x" yields an empty string.
    if (p == std::string_view::npos || p == 0) return {};
    return std::string(path.substr(0, p));
}

std::string file_name_part(std::string_view path) {
    std::size_t p = path.find_last_of("/\\");
    // "dir\map.asc  " yields "map.asc".
    if (p == std::string_view::npos) return std::string(trim_right(path));
    return std::string(trim_right(path.substr(p + 1)));
}

std::string strip_extension(std::string_view path) {
    std::size_t p = path.find_last_of('.');
    if (p == std::string_view::npos) return std::string(path);
    return std::string(path.substr(0, p));
}

std::string strip_trailing_separator(std::string_view text) {
    std::string_view t = trim_right(text);
    if (t.empty()) return {};
    char last = t.back();
    if (last != '/' && last != '\\') return std::string(t);
    if (t.size() == 1) return {};
    // "./" and "../" keep their separator; "out/" becomes "out" and "/" becomes empty.
    if (t[t.size() - 2] == '.') return std::string(t);
    return std::string(t.substr(0, t.size() - 1));
}

bool is_not_number_text(std::string_view text) {
    std::string_view t = trim_left(trim_right(text));
    if (t.empty()) return true;
    // Only the first word, up to a blank, comma or tab, is tried: "12.5 m" is a number, so the
    // result is false; blank text counts as no number.
    std::size_t end = t.find_first_of(" ,\t");
    std::string_view word = t.substr(0, end);
    // A number too large for a double is still a number, refused as one,
    // and no name of a map.
    double v = 0;
    return !parse_free_real_unbounded(word, v);
}

std::string to_upper_case(std::string_view text) { return with_letters_moved(text, 'a', 'A'); }

std::string to_lower_case(std::string_view text) { return with_letters_moved(text, 'A', 'a'); }

// Tabs become blanks and runs collapse to one, with leading and trailing blanks dropped: "\t a  b
// " gives "a b".
std::string normalize_blanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\t') c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string trim_number_text(std::string_view text) {
    std::string s(trim_right(text));
    // Only text with a point or comma loses trailing zeros: "2.500" gives "2.5", "3.0" gives "3",
    // and "100" stays.
    if (s.size() <= 1 || s.find_first_of(".,") == std::string::npos) return s;
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (s.size() > 1 && s.back() == '.') s.pop_back();
    return s;
}

void allocate_name_list(NameList& list, int n) {
    // A zero or negative n gives empty lists that still count as allocated.
    std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    list.names.assign(size, std::string());
    list.numbers.assign(size, 0);
    list.allocated = true;
}

void free_name_list(NameList& list) {
    if (!list.allocated) return;
    list.names.clear();
    list.numbers.clear();
    list.allocated = false;
}

std::int64_t read_bytes_at(int fd, std::int64_t offset, void* out, std::size_t count, int& status) {
    auto* to = static_cast<unsigned char*>(out);
    std::size_t got = 0;
    // pread may return fewer bytes than asked, so the loop keeps reading from the advanced offset;
    // EINTR retries, and 0 means the file ended.
    while (got < count) {
        errno = 0;
        const ssize_t n = ::pread(fd, to + got, count - got, static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            status = failed_io_status();
            return -1;
        }
    }
    return static_cast<std::int64_t>(got);
}

}  // namespace kelvaro
