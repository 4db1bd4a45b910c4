// The rename that never replaces: a free name is taken, a name in use is left as it is.
#include "platform/core/RenameNoReplace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::TempDir;

TEST(RenameNoReplaceTest, AFreeNameIsTakenAndANameInUseIsLeftAsItIs) {
  TempDir dir;
  struct Case {
    const char* name;
    bool folder;
    bool taken;
    int error;
  };
  const Case cases[] = {
      {"a file to a free name", false, false, 0},
      {"a file to a name in use", false, true, EEXIST},
      {"a folder to a free name", true, false, 0},
      {"a folder to a name in use", true, true, EEXIST},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The number keeps the cases apart in their one folder: the first uses 0-from and 0-to, the
    // last 3-from and 3-to.
    const std::string prefix = std::to_string(round++);
    const std::string from =
        c.folder ? dir.makeDir(prefix + "-from") : dir.writeFile(prefix + "-from", "moved");
    const std::string to = dir / (prefix + "-to");
    // The name in use is a file even for the folder case: a plain rename would replace it with the
    // moved file, and refuse the folder with ENOTDIR, not EEXIST.
    if (c.taken) dir.writeFile(prefix + "-to", "kept");
    EXPECT_EQ(RenameNoReplace(from, to), c.error);
    // A refused rename must leave its source in place.
    EXPECT_EQ(test::pathExists(from), c.error != 0);
    ASSERT_TRUE(test::pathExists(to));
    if (c.taken) {
      EXPECT_EQ(test::fileContents(to), "kept");
    }
  }
  // The target is free here, so the error can only come from the source.
  EXPECT_EQ(RenameNoReplace(dir / "missing", dir / "anywhere"), ENOENT);
}

}  // namespace
}  // namespace ombrell
