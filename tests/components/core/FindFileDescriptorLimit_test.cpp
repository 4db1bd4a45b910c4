// The folder walk under a real limit of twenty descriptors: it stops and says where. Not built
// under the sanitizer (tests/CMakeLists.txt says why); the walk's own handling is tested there with
// folders made to fail as without descriptors (FindFile_test).
#include <gtest/gtest.h>

#include <memory>

#include "tests/components/core/DescriptorsRunningOut.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

TEST(FindFileDescriptorLimit, UnderALimitOfTwentyDescriptorsTheWalkStopsAndSaysWhere) {
  test::TempDir dir;
  test::makeTreeDeeperThanTwentyDescriptors(dir);
  test::expectTheWalkStopsAndSaysWhere(dir.path(),
                                       [] { return std::make_unique<test::OpenFileLimitScope>(20); });
}

}  // namespace
}  // namespace ombrell
