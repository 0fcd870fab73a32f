#include "frame/memory_pages.hpp"

#include <cstdint>
#include <cstring>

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

void zero_on_team(WorkerTeam& team, std::size_t threads, std::span<const FreshRoom> rooms) {
    // Spans that end on large-page boundaries, so that no two threads touch
    // the same large page; each room's spans counted after those before it.
    struct Spans {
        std::uintptr_t begin;
        std::uintptr_t first_end;
        std::uintptr_t end;
        std::size_t first_span;
    };
    std::vector<Spans> all;
    std::size_t spans = 0;
    for (const FreshRoom& room : rooms) {
        if (room.bytes == 0) continue;
        const auto begin = reinterpret_cast<std::uintptr_t>(room.data);
        const std::uintptr_t end = begin + room.bytes;
        const std::uintptr_t first_end = std::min(end, (begin & ~(kLargePage - 1)) + kLargePage);
        all.push_back({begin, first_end, end, spans});
        spans += 1 + (end - first_end + kLargePage - 1) / kLargePage;
    }
    if (spans == 0) return;
    // Parts as any work on `threads` threads is cut in by default.
    const int parts = static_cast<int>(std::min(spans, WorkSharing{}.parts(threads)));
    for_each_part(&team, threads, parts, [&](int part) {
        std::size_t r = 0;
        for (std::size_t span = static_cast<std::size_t>(part); span < spans; span += static_cast<std::size_t>(parts)) {
            while (r + 1 < all.size() && all[r + 1].first_span <= span) ++r;
            const Spans& s = all[r];
            const std::size_t k = span - s.first_span;
            const std::uintptr_t from = k == 0 ? s.begin : s.first_end + (k - 1) * kLargePage;
            const std::uintptr_t to = k == 0 ? s.first_end : std::min(s.end, from + kLargePage);
            std::memset(reinterpret_cast<void*>(from), 0, to - from);
        }
    });
}

}  // namespace kelvaro
