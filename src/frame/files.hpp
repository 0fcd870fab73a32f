// Files by number: every file of a run is opened on the lowest free number
// from 20 upward, can be asked for its name by number, and is closed by number.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvaro {

class Frame;

inline constexpr int kFirstUnit = 20;
inline constexpr int kLastUnit = 99999;

struct OpenMode {
    std::string status = "UNKNOWN";  // UNKNOWN, OLD, NEW, REPLACE (any case)
    std::string form = "FORMATTED";  // FORMATTED, UNFORMATTED
    std::string access = "SEQUENTIAL";  // SEQUENTIAL, DIRECT, STREAM, APPEND
    std::string action = "READWRITE";   // READWRITE, WRITE
};

struct OpenFile {
    std::string name;  // as the caller wrote it
    std::FILE* stream = nullptr;
    bool writable = false;
    bool truncate_on_write = false;  // an existing file opened UNKNOWN: the first write ends it there
};

// The table of open files. Owns the streams; closes what is left on destruction.
class FileUnits {
public:
    FileUnits() = default;
    FileUnits(const FileUnits&) = delete;
    FileUnits& operator=(const FileUnits&) = delete;
    ~FileUnits();

    int free_unit_number() const;
    // Opens on the lowest free number; returns the number, or 0 with `status`
    // set to the failure's errno.
    int open(std::string_view name, const OpenMode& mode, int& status);
    // Closes; returns 0 or the errno of the failed flush or close. With
    // `flush`, a failed flush leaves the file open.
    int close(int unit, bool flush);
    int flush(int unit);

    bool is_open(int unit) const { return open_.count(unit) != 0; }
    std::FILE* stream(int unit) const;         // nullptr when not open
    std::string name_of(int unit) const;       // empty when not open
    std::vector<int> open_units() const;       // ascending
    const OpenFile* file(int unit) const;
    OpenFile* file(int unit) { return const_cast<OpenFile*>(std::as_const(*this).file(unit)); }

private:
    std::map<int, OpenFile> open_;
};

// The status of the I/O call that just failed: its errno, EIO where it set none.
inline int failed_io_status() { return errno != 0 ? errno : EIO; }

// The name where it reaches the file system: a backslash becomes '/'.
std::string system_path(std::string_view name);

// The run's file services; failures stop the run through the catalogue.
// Every file is open to other processes too, and unformatted files are read
// and written by byte counts of their own: the record and share flags change nothing.
int open_file(Frame& frame, std::string_view name, std::string_view status = "UNKNOWN",
              std::string_view form = "FORMATTED", std::string_view access = "SEQUENTIAL",
              std::string_view action = "READWRITE", bool fixed_records = true, bool shared = true);
void close_unit(Frame& frame, int unit, bool flush = false);
// Reads up to `count` bytes at `offset` of an open descriptor into `out`
// without moving its position, so that several threads may read one file;
// returns how many there were (fewer only where the file ends), or -1 with the
// status of the failing read in `status`.
std::int64_t read_bytes_at(int fd, std::int64_t offset, void* out, std::size_t count, int& status);
int recreate_file(Frame& frame, std::string_view name);
bool file_exists(Frame& frame, std::string_view name, bool report = true);
void ensure_file_directory(Frame& frame, std::string_view file_name, std::string_view directory = {},
                           bool create = false);
// The directory of a file made where it is missing, as ensure_file_directory
// makes it; false, with nothing reported, where it cannot be.
bool make_file_directory(std::string_view file_name);

// Writes one text line (a line feed appended); a failure stops the run with
// 3001 naming the unit's file.
void write_line(Frame& frame, int unit, std::string_view text);
// Writes one text line and reports no failure (the log, the index and the
// stop: a lost line shows at the flush of the end sequence). A file that is
// not open yet means standard error.
void write_line_quietly(Frame& frame, int unit, std::string_view text);

// Path and text helpers.
std::string directory_part(std::string_view path);
std::string file_name_part(std::string_view path);
// No run calls this; it is kept, and PathAndTextHelpers tests it.
std::string strip_extension(std::string_view path);
std::string strip_trailing_separator(std::string_view text);
bool is_not_number_text(std::string_view text);
std::string to_upper_case(std::string_view text);
std::string to_lower_case(std::string_view text);
std::string normalize_blanks(std::string_view text);
std::string trim_number_text(std::string_view text);
std::string_view trim_right(std::string_view text);
std::string_view trim_left(std::string_view text);

// A list of names with a number each (the CSV tables keep one per table).
struct NameList {
    std::vector<std::string> names;
    std::vector<int> numbers;
    bool allocated = false;
};
// No run calls this; it is kept, and NameLists tests it.
void allocate_name_list(NameList& list, int n);
// No run calls this; it is kept, and NameLists tests it.
void free_name_list(NameList& list);

}  // namespace kelvaro
