#include "frame/table_reading.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "frame/control_file.hpp"
#include "frame/files.hpp"
#include "frame/run_status.hpp"

namespace kelvaro {

std::string with_extension(std::string_view name, std::string_view extension) {
    std::string named(trim_right(name));
    if (!named.ends_with(extension)) named += extension;
    return named;
}

std::optional<std::string> table_file_name(Frame& frame, std::string_view item, std::string_view opt) {
    const std::string value = get_control_item(frame, item, 1, opt);
    if (opt == "O" && value == kItemNotFound) return std::nullopt;
    return with_extension(value, ".inp");
}

int open_table_file(Frame& frame, const std::string& name) {
    show_subprocess_on(frame, "reading", file_name_part(name));
    return open_file(frame, name, "OLD");
}

void close_table_file(Frame& frame, int unit) {
    close_unit(frame, unit);
    show_subprocess(frame, "done");
}

bool read_int32_field(std::string_view line, int column, int width, int& value) {
    long long v = 0;
    if (!read_int_field(line, column, width, v) || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

bool parse_int32_word(std::string_view word, int& value) {
    long long v = 0;
    if (!parse_free_int(word, v) || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

void grow_bytes(std::unique_ptr<char[]>& bytes, std::size_t& capacity, std::size_t size, std::size_t keep) {
    const std::size_t grown_capacity = std::max(size, 2 * capacity);
    std::unique_ptr<char[]> grown = std::make_unique_for_overwrite<char[]>(grown_capacity);
    if (keep > 0) std::memcpy(grown.get(), bytes.get(), keep);
    bytes = std::move(grown);
    capacity = grown_capacity;
}

void HeldBytes::make_room(std::size_t size) {
    if (begin > 0) {
        if (end > begin) std::memmove(bytes.get(), bytes.get() + begin, end - begin);
        end -= begin;
        begin = 0;
    }
    if (capacity < size || end == capacity) grow_bytes(bytes, capacity, size, end);
}

std::size_t HeldBytes::read(std::FILE* stream, char* to, std::size_t asked) {
    const std::size_t n = std::fread(to, 1, asked, stream);
    if (n < asked) {
        if (std::ferror(stream)) {
            // The bytes before the failure are taken first, as a reader byte
            // by byte would.
            failure = failed_io_status();
            std::clearerr(stream);
        } else {
            ended = true;
        }
    }
    return n;
}

LineWindows::LineWindows(std::FILE* stream, const WorkSharing& sharing, WorkerTeam& team)
    : stream_(stream), sharing_(sharing), window_(std::max<std::size_t>(sharing.piece_bytes, 1)) {
    if (stream_ == nullptr) {
        held_.failure = EBADF;
        return;
    }
    // Only a regular file is read in parts; a pipe or a directory goes
    // through the stream as before, its failures with it.
    const int fd = fileno(stream_);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    const off_t at = ftello(stream_);
    if (at < 0) return;
    team_ = &team;
    fd_ = fd;
    offset_ = static_cast<std::int64_t>(at);
    size_ = static_cast<std::int64_t>(st.st_size);
    // A window no larger than the file and a byte, so that one read meets
    // its end: a small table takes no large buffer.
    if (size_ >= offset_) window_ = std::min<std::size_t>(window_, static_cast<std::size_t>(size_ - offset_) + 1);
}

std::size_t LineWindows::read_in_parts(char* to, std::size_t asked) {
    // One part a thread: a part of a read costs what its bytes cost.
    const std::size_t count = sharing_.threads(asked, *team_);
    std::vector<std::size_t> got(count, 0);
    PartFailures failures(count);
    for_each_part(team_, count, static_cast<int>(count), [&](int p) {
        const std::size_t k = static_cast<std::size_t>(p);
        const std::size_t from = asked * k / count;
        const std::size_t length = asked * (k + 1) / count - from;
        int status = 0;
        const std::int64_t bytes =
            read_bytes_at(fd_, offset_ + static_cast<std::int64_t>(from), to + from, length, status);
        if (bytes < 0) {
            failures.fail(k, {0, status != 0 ? status : EIO});
            return;
        }
        got[k] = static_cast<std::size_t>(bytes);
    });
    std::size_t n = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t length = asked * (k + 1) / count - asked * k / count;
        if (const PartFailure* f = failures.of(k)) {
            held_.failure = f->status;
            break;
        }
        n += got[k];
        if (got[k] < length) {
            held_.ended = true;
            break;
        }
    }
    offset_ += static_cast<std::int64_t>(n);
    // The stream stands where the bytes given end, as after reading them through it.
    (void)fseeko(stream_, static_cast<off_t>(offset_), SEEK_SET);
    return n;
}

std::string_view LineWindows::next() {
    HeldBytes& h = held_;
    for (;;) {
        const char* b = h.bytes == nullptr ? nullptr : h.bytes.get() + h.begin;
        const std::size_t held = h.end - h.begin;
        // The bytes up to the last line feed held, unless reading on would
        // give a fuller window.
        if (held > 0 && (h.end == h.capacity || h.ended || h.failure != 0)) {
            const void* last = memrchr(b, '\n', held);
            std::size_t length = last != nullptr ? static_cast<std::size_t>(static_cast<const char*>(last) - b) + 1 : 0;
            // The stream's last line needs no line feed; a line cut off by a
            // failed read is no line.
            if (h.ended) length = held;
            if (length > 0) {
                h.begin += length;
                return {b, length};
            }
        }
        const std::size_t got = h.fill(window_, [&](char* to, std::size_t asked) {
            return team_ != nullptr ? read_in_parts(to, asked) : h.read(stream_, to, asked);
        });
        if (got > 0 || (h.ended && h.end > h.begin)) continue;
        return {};
    }
}

}  // namespace kelvaro
