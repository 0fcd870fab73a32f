// What the read benchmarks share: a frame beside a scratch folder of their
// own, the svat domain's layers and time table as a run sets them up, and the
// floors they are measured against: one plain read of the same bytes, and
// the same bytes read in pieces on every thread of the team the code uses.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "frame/calendar.hpp"
#include "frame/frame.hpp"
#include "frame/worker_team.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/output_catalogue.hpp"

namespace kelvaro::read_bench {

// A frame (memory console, fixed clock) and the folder `name` in the system's
// temporary folder; the folder goes after the frame, which may hold its files.
struct ScratchFrame {
    explicit ScratchFrame(const char* name) : dir(std::filesystem::temp_directory_path() / name) {
        std::filesystem::create_directories(dir);
        frame = std::make_unique<Frame>(std::make_unique<MemoryScreen>(), std::make_unique<FixedClock>(), err, in);
    }
    ~ScratchFrame() {
        frame.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ScratchFrame(const ScratchFrame&) = delete;
    ScratchFrame& operator=(const ScratchFrame&) = delete;

    std::filesystem::path dir;
    std::ostringstream err;
    std::istringstream in;
    std::unique_ptr<Frame> frame;
};

// The svat domain over two days from 1 January 2005, the run at its first:
// `ncell` cells without a layer yet and a catalogue with nothing selected.
inline void two_day_svat_domain(HydroLinkState& link, int ncell) {
    TimeTable& table = link.time_table(kSvatDomain);
    table.steps = {make_date_record(20050101.0), make_date_record(20050102.0)};
    table.count = 2;
    table.first = 1;
    table.last = 1;

    GridDefinition& set = link.svat_layers;
    set.ncell = ncell;
    set.layers.assign(kSvatSlotCount, Layer{});
    OutputVariableCatalogue& c = link.catalogue(kSvatDomain);
    c.selected.assign(kSvatSlotCount, false);
    c.links.assign(kSvatPerAreaSlots, OutputVariableLink{});
}

// The floor: the first `bytes` bytes of the file `path` in one plain read.
inline void plain_read(benchmark::State& state, const std::string& path, std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(buffer.size()));
}

// A file's first `bytes` bytes, for the floors.
struct FileBytes {
    std::string path;
    std::size_t bytes = 0;
};

// The floor on as many threads as the code has: the first bytes of each of
// `files` in turn, opened each time as the code opens them, a piece per part
// read at its place on `team`.
inline void plain_read_on_team(benchmark::State& state, const std::vector<FileBytes>& files, WorkerTeam& team) {
    std::size_t total = 0;
    for (const FileBytes& f : files) total = std::max(total, f.bytes);
    std::vector<unsigned char> buffer(total);
    const std::size_t threads = static_cast<std::size_t>(team.threads());
    const int parts = static_cast<int>(threads * 4);
    std::int64_t read = 0;
    for (auto _ : state) {
        for (const FileBytes& f : files) {
            const int fd = ::open(f.path.c_str(), O_RDONLY);
            for_each_part(&team, threads, parts, [&](int k) {
                const std::size_t from = f.bytes * static_cast<std::size_t>(k) / static_cast<std::size_t>(parts);
                const std::size_t to = f.bytes * static_cast<std::size_t>(k + 1) / static_cast<std::size_t>(parts);
                const ssize_t n = ::pread(fd, buffer.data() + from, to - from, static_cast<off_t>(from));
                benchmark::DoNotOptimize(n);
            });
            ::close(fd);
            read += static_cast<std::int64_t>(f.bytes);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["threads"] = static_cast<double>(threads);
    state.SetBytesProcessed(read);
}

}  // namespace kelvaro::read_bench
