// TORVIDANE's reader: the input as an ESRI ASCII grid converted to a tool IDF
// file. A ToolStop is the tool's normal end on bad input.
//
// A repeat count lets a few bytes ask for a grid of a hundred million cells
// ("ncols 111111111" and a row "111111111*1"), which the tool rightly writes:
// gigabytes in the work directory and minutes under the sanitizers. The
// process may therefore write no file over kMaxOutputBytes; past it the
// write fails (EFBIG, SIGXFSZ ignored) and the conversion ends in its
// ordinary "ERROR WRITING RECORD" stop, a path of its own worth reaching.
#include <sys/resource.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "asc_to_idf/asc_to_idf.hpp"
#include "idf_layout/tool_stop.hpp"
#include "support/work_directory.hpp"

namespace {

// A quarter of a million cells: far more than a reader fault in 4 KB of input
// needs, and few enough to keep the target at hundreds of inputs a second.
constexpr rlim_t kMaxOutputBytes = rlim_t{1} << 20;

// On the first input, once libFuzzer has put its own SIGXFSZ handler in
// place (it would end the whole run as a finding).
bool limit_output_size() {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kMaxOutputBytes) {
        limit.rlim_cur = kMaxOutputBytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool limited = limit_output_size();
    (void)limited;
    fuzz_support::InWorkDirectory dir;
    {
        std::ofstream out(dir.path() / "G.ASC", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const tools::BatchFile file{"G.ASC", "G.IDF", dir.path() / "G.ASC", dir.path() / "G.IDF"};
    std::ostringstream console;
    try {
        tools::convert_asc_to_idf(file, console);
    } catch (const tools::ToolStop&) {
    }
    return 0;
}
