/*
 * Lowers the soft limit on open descriptors, raises it again and checks that it reaches the hard
 * limit, which stays unchanged.
 */
#include "platform/core/ProcessLimits.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "tests/support/OpenDescriptors.h"

namespace ombrell {
namespace {

TEST(ProcessLimitsTest, TheSoftDescriptorLimitIsRaisedToTheHardOne) {
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_GT(before.rlim_max, 20u) << "a hard limit above the lowered soft one";
  // Without this the raise would have nothing to do where both limits are already equal.
  const test::OpenFileLimitScope lowered(20);
  EXPECT_EQ(OpenFileLimit(), 20u);
  RaiseOpenFileLimit();
  struct rlimit after {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  EXPECT_EQ(after.rlim_max, before.rlim_max) << "the hard limit stays";
}

}  // namespace
}  // namespace ombrell
