#include "frame/open_file_limit.hpp"

#include <sys/resource.h>

#include <limits>

namespace kelvaro {

long long open_file_limit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<long long>::max();
    return static_cast<long long>(limit.rlim_cur);
}

long long raise_open_file_limit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        // Some systems refuse an unlimited soft limit for descriptors even when
        // the hard limit is; the limit then stays where it was.
        (void)setrlimit(RLIMIT_NOFILE, &limit);
    }
    return open_file_limit();
}

}  // namespace kelvaro
