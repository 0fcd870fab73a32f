#include "frame/memory_pages.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/worker_team.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kelvaro {

namespace {
constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
}

void prefer_large_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (first + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (first + bytes) & ~(kLargePage - 1);
    // Only a hint: where the system declines, the pages stay small.
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void zero_on_team(WorkerTeam& team, std::size_t threads, void* data, std::size_t bytes) {
    if (bytes == 0) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t end = begin + bytes;
    // Spans that end on large-page boundaries, so that no two threads touch
    // the same large page.
    const std::uintptr_t first_end = std::min(end, (begin & ~(kLargePage - 1)) + kLargePage);
    const std::size_t spans = 1 + (end - first_end + kLargePage - 1) / kLargePage;
    const int parts = static_cast<int>(std::min<std::size_t>(spans, std::max<std::size_t>(threads, 1) * 4));
    for_each_part(&team, threads, parts, [&](int part) {
        for (std::size_t span = static_cast<std::size_t>(part); span < spans; span += static_cast<std::size_t>(parts)) {
            const std::uintptr_t from = span == 0 ? begin : first_end + (span - 1) * kLargePage;
            const std::uintptr_t to = span == 0 ? first_end : std::min(end, from + kLargePage);
            std::memset(reinterpret_cast<void*>(from), 0, to - from);
        }
    });
}

}  // namespace kelvaro
