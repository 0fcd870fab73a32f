// A file of fixed 4-byte records addressed by record number (1-based), the
// storage of the tool IDF layout. Integers and reals are stored
// little-endian whatever the host; offsets are 64-bit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace tools {

class RecordFile {
public:
    enum class Mode { read, create };

    // Opens an existing file for reading, or creates (replaces) one for
    // writing and reading back. Throws ToolStop when the file cannot be opened.
    RecordFile(const std::filesystem::path& path, Mode mode, std::string display_name);

    void write_int(std::int64_t record, std::int32_t value);
    void write_real(std::int64_t record, float value);
    std::int32_t read_int(std::int64_t record);
    float read_real(std::int64_t record);

    // Whole records the file holds now.
    std::int64_t record_count();

    void close();  // flushes; throws ToolStop when the data cannot be written

private:
    void write_bits(std::int64_t record, std::uint32_t bits);
    std::uint32_t read_bits(std::int64_t record);
    [[noreturn]] void fail(const std::string& what) const;

    std::fstream file_;
    std::string name_;
    // Byte offset of the stream's position and the direction of the last
    // transfer: a sequential run of records needs no seek.
    std::int64_t position_ = -1;
    enum class Last { none, read, write } last_ = Last::none;

    // The byte offset of `record`, the stream put there for `transfer`.
    std::int64_t seek(std::int64_t record, Last transfer);
};

}  // namespace tools
