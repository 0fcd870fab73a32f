// The type of sprinkling per svat ("scap_svat"), read at the set-up of the
// generated link of the tests with sprinkling costs on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/link_run.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::SmallLinkRun r;
    r.f.write_file("scap.inp", fuzzing::as_text(data, size));
    r.run("beregeningskosten ja\nscap_svat  scap\n", 0);
    return 0;
}
