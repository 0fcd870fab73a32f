// The salt model's concentration table ("saltconc", .csv.int), read in the
// generated link of the tests at its set-up and on the following days: as a
// run reads it, and again shared over threads in small pieces and through a
// read buffer of a few bytes. The three must leave the same salt values and
// stop alike.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame/errors.hpp"
#include "support/link_run.hpp"

using namespace kelvaro;

namespace {

struct Outcome {
    std::string salt;  // the salt layer's bytes where the run ended or stopped
    std::array<std::string, 3> lines;
    bool operator==(const Outcome& o) const { return salt == o.salt && lines == o.lines; }
};

Outcome read_table(std::string_view table, int max_threads, std::size_t min_lines_per_thread, std::size_t read_bytes) {
    fuzzing::SmallLinkRun r;
    WorkSharing& lines = r.f.frame().sharing.salt_lines;
    if (max_threads != 0) lines.max_threads = max_threads;
    if (min_lines_per_thread != 0) lines.min_per_thread = min_lines_per_thread;
    if (read_bytes != 0) r.link.salt_reader.read_bytes = read_bytes;
    r.f.write_file("salt.csv.int", table);
    r.run("", 5);
    Outcome o;
    if (r.link.svat_layers.layers.size() >= kSlotSalt) {
        const std::vector<double>& v = r.link.svat_layers.layers[kSlotSalt - 1].Values;
        o.salt.assign(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
    }
    o.lines = r.f.frame().errors.message_lines;
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view table = fuzzing::as_text(data, size);
    const Outcome run = read_table(table, 0, 0, 0);
    if (!(read_table(table, fuzzing::kTeamThreads, 1, 64) == run) || !(read_table(table, 1, 0, 5) == run)) std::abort();
    return 0;
}
