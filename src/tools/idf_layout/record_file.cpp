/*
 * Stores 32-bit integers and floats as 4-byte little-endian records in an fstream, addressed by
 * record numbers that start at 1. Every transfer goes through seek, which works out the byte
 * offset. seek repositions the stream only when the remembered position_ or the direction of the
 * last transfer differs, so a run of consecutive records needs no seeks. read_bits and write_bits
 * update that cache after each success; record_count and a failed read invalidate it. Every
 * failure throws ToolStop through fail, with the display name appended.
 */
#include "idf_layout/record_file.hpp"

#include <bit>
#include <limits>

#include "idf_layout/tool_stop.hpp"

namespace tools {

namespace {

constexpr std::int64_t record_bytes = 4;
// The last record whose byte offset a stream position can hold.
constexpr std::int64_t max_record = std::numeric_limits<std::int64_t>::max() / record_bytes;

void to_little_endian(std::uint32_t bits, char out[4]) {
    // Byte i takes bits 8i to 8i+7, so 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((bits >> (8 * i)) & 0xFFu);
}

std::uint32_t from_little_endian(const char in[4]) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return bits;
}

}  // namespace

RecordFile::RecordFile(const std::filesystem::path& path, Mode mode, std::string display_name)
    : name_(std::move(display_name)) {
    // Create mode opens for input as well, so written records can be read back; trunc makes the
    // file or empties an existing one.
    const auto flags = mode == Mode::read
                           ? std::ios::in | std::ios::binary
                           : std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc;
    file_.open(path, flags);
    if (!file_.is_open())
        throw ToolStop(mode == Mode::read ? "CANNOT OPEN INPUT FILE " + name_
                                          : "CANNOT CREATE OUTPUT FILE " + name_);
}

void RecordFile::fail(const std::string& what) const { throw ToolStop(what + " " + name_); }

std::int64_t RecordFile::seek(std::int64_t record, Last transfer) {
    if (record < 1 || record > max_record) fail("BAD RECORD NUMBER " + std::to_string(record) + " IN");
    const std::int64_t offset = (record - 1) * record_bytes;
    // A change of direction always repositions, because a file stream needs a seek between writing
    // and reading. clear() first drops end-of-file or fail flags left by an earlier read. Record 3
    // sits at byte offset 8.
    if (offset != position_ || last_ != transfer) {
        file_.clear();
        if (transfer == Last::write) file_.seekp(offset);
        else file_.seekg(offset);
    }
    return offset;
}

void RecordFile::write_bits(std::int64_t record, std::uint32_t bits) {
    const std::int64_t offset = seek(record, Last::write);
    char bytes[4];
    to_little_endian(bits, bytes);
    file_.write(bytes, 4);
    if (!file_) fail("ERROR WRITING RECORD " + std::to_string(record) + " OF");
    position_ = offset + record_bytes;
    last_ = Last::write;
}

std::uint32_t RecordFile::read_bits(std::int64_t record) {
    const std::int64_t offset = seek(record, Last::read);
    char bytes[4];
    file_.read(bytes, 4);
    // A short read at the end of the file leaves the stream position unknown, so position_ = -1
    // forces the next transfer to seek.
    if (file_.gcount() != 4 || !file_) {
        position_ = -1;
        fail("ERROR READING RECORD " + std::to_string(record) + " OF");
    }
    position_ = offset + record_bytes;
    last_ = Last::read;
    return from_little_endian(bytes);
}

void RecordFile::write_int(std::int64_t record, std::int32_t value) {
    // bit_cast keeps the bit pattern, so -1 is stored as FF FF FF FF.
    write_bits(record, std::bit_cast<std::uint32_t>(value));
}

void RecordFile::write_real(std::int64_t record, float value) {
    write_bits(record, std::bit_cast<std::uint32_t>(value));
}

std::int32_t RecordFile::read_int(std::int64_t record) {
    return std::bit_cast<std::int32_t>(read_bits(record));
}

float RecordFile::read_real(std::int64_t record) { return std::bit_cast<float>(read_bits(record)); }

std::int64_t RecordFile::record_count() {
    file_.clear();
    // Seeking to the end moves the stream, so the position cache is reset. A trailing partial
    // record is not counted: 10 bytes give 2 records.
    file_.seekg(0, std::ios::end);
    const std::int64_t bytes = static_cast<std::int64_t>(file_.tellg());
    position_ = -1;
    last_ = Last::none;
    if (!file_ || bytes < 0) fail("ERROR READING");
    return bytes / record_bytes;
}

void RecordFile::close() {
    if (!file_.is_open()) return;
    // Flushing before close lets a write error show in the stream state before the file is closed;
    // a file that is already closed returns quietly.
    file_.flush();
    const bool ok = static_cast<bool>(file_);
    file_.close();
    if (!ok) fail("ERROR WRITING");
}

}  // namespace tools
