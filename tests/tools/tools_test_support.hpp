// Helpers of the tools' tests: a temporary working directory and raw file I/O.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>
#include <gtest/gtest.h>

namespace tools_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("kelvaro_tools_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t record_bits(const std::string& bytes, std::int64_t record) {
    const auto offset = static_cast<std::size_t>((record - 1) * 4);
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(i))))
                << (8 * i);
    return bits;
}

inline std::int32_t record_int(const std::string& bytes, std::int64_t record) {
    const std::uint32_t bits = record_bits(bytes, record);
    std::int32_t v;
    std::memcpy(&v, &bits, 4);
    return v;
}

inline float record_real(const std::string& bytes, std::int64_t record) {
    const std::uint32_t bits = record_bits(bytes, record);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

inline void set_record_int(std::string& bytes, std::int64_t record, std::int32_t v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) bytes.at(static_cast<std::size_t>((record - 1) * 4 + i)) = static_cast<char>(bits >> (8 * i));
}

inline void set_record_real(std::string& bytes, std::int64_t record, float v) {
    std::int32_t i;
    std::memcpy(&i, &v, 4);
    set_record_int(bytes, record, i);
}

// Records 1-9 of a tool IDF file: columns, rows, x and y extent, value range, nodata.
struct IdfHead {
    std::int32_t ncols, nrows;
    float xmin, xmax, ymin, ymax, vmin, vmax, nodata;
};

inline void expect_idf_head(const std::string& bytes, const IdfHead& h) {
    EXPECT_EQ(record_int(bytes, 1), h.ncols);
    EXPECT_EQ(record_int(bytes, 2), h.nrows);
    const float reals[] = {h.xmin, h.xmax, h.ymin, h.ymax, h.vmin, h.vmax, h.nodata};
    for (int r = 3; r <= 9; ++r) EXPECT_EQ(record_real(bytes, r), reals[r - 3]) << "record " << r;
}

// Little-endian records built by hand: integers and reals in order.
class RecordBuilder {
public:
    RecordBuilder& i(std::int32_t v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return put(bits);
    }
    RecordBuilder& r(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return put(bits);
    }
    const std::string& bytes() const { return bytes_; }

private:
    RecordBuilder& put(std::uint32_t bits) {
        for (int k = 0; k < 4; ++k) bytes_.push_back(static_cast<char>((bits >> (8 * k)) & 0xFFu));
        return *this;
    }
    std::string bytes_;
};

}  // namespace tools_test
