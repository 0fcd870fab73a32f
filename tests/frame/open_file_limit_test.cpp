/*
 * Checks that raising the open-file limit lifts the soft RLIMIT_NOFILE to a finite hard limit.
 * open_file_limit must then report the raised value, and a second raise must change nothing.
 */
#include "frame/open_file_limit.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace kelvaro {
namespace {

TEST(OpenFileLimit, SoftLimitIsRaisedToTheHardLimit) {
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    const long long raised = raise_open_file_limit();
    EXPECT_GE(raised, static_cast<long long>(before.rlim_cur));
    EXPECT_EQ(open_file_limit(), raised);
    if (before.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(raised, static_cast<long long>(before.rlim_max));
    }
    EXPECT_EQ(raise_open_file_limit(), raised);
}

}  // namespace
}  // namespace kelvaro
