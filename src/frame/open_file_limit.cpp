#include "frame/open_file_limit.hpp"

#include <sys/resource.h>

#include <limits>

namespace kelvaro {

namespace {

long long as_count(rlim_t value) {
    if (value == RLIM_INFINITY) return std::numeric_limits<long long>::max();
    return static_cast<long long>(value);
}

}  // namespace

long long open_file_limit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    return as_count(limit.rlim_cur);
}

long long raise_open_file_limit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    if (limit.rlim_cur != limit.rlim_max) {
        struct rlimit wanted = limit;
        wanted.rlim_cur = limit.rlim_max;
        // Some systems refuse an unlimited soft limit for descriptors even when
        // the hard limit is; the limit then stays where it was.
        if (setrlimit(RLIMIT_NOFILE, &wanted) == 0) limit = wanted;
    }
    return as_count(limit.rlim_cur);
}

}  // namespace kelvaro
