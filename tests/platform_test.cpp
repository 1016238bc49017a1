// The platform layer's promises at its edges, on the system the tests run on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace datrepack {
namespace {

// A path's folders are taken one at a time inside the folder, and a link among them is never
// passed, whatever it leads to; the folder the search starts from may itself be reached
// through a link.
TEST(Platform, OpenParentPassesNoLink) {
  testing::TempDir dir;
  testing::makeFolders(dir / "top/sub/deeper");
  testing::makeFolders(dir / "outside");
  testing::writeFile(dir / "top/file", std::string("f"));
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "top/link").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir / "top/near").c_str()), 0);
  ASSERT_EQ(symlink((dir / "top").c_str(), (dir / "via").c_str()), 0);
  const platform::Folder here = platform::Folder::current();
  const struct {
    const char* path;
    bool opens;
    const char* leaf;
    const char* folder;  // where the leaf is looked for, when it opens
  } cases[] = {
      {"x.txt", true, "x.txt", "top"},
      {"sub/x.txt", true, "x.txt", "top/sub"},
      {"sub/deeper/x.txt", true, "x.txt", "top/sub/deeper"},
      {"./sub//x.txt", true, "x.txt", "top/sub"},  // "." and empty components stay put
      {"link/x.txt", false, "", ""},               // a link to a folder outside
      {"near/x.txt", false, "", ""},               // a link to a folder inside
      {"sub/../x.txt", false, "", ""},
      {"missing/x.txt", false, "", ""},
      {"file/x.txt", false, "", ""},  // a file is no folder
      {"sub/", false, "", ""},        // no last component
      {"", false, "", ""},
  };
  for (const char* start : {"top", "via"}) {
    const platform::Folder base = platform::Folder::open(here, dir / start);
    ASSERT_TRUE(base.valid());
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(start) + ": " + c.path);
      std::string leaf = "stale";
      int error = 0;
      const platform::Folder parent = base.openParent(c.path, leaf, &error);
      EXPECT_EQ(parent.valid(), c.opens);
      EXPECT_EQ(leaf, c.leaf);
      if (!c.opens) {
        EXPECT_NE(error, 0);
        continue;
      }
      testing::writeFile(dir / (std::string(c.folder) + "/" + c.leaf), std::string("here"));
      EXPECT_TRUE(parent.exists(leaf));
      unlink((dir / (std::string(c.folder) + "/" + c.leaf)).c_str());
      EXPECT_FALSE(parent.exists(leaf));
    }
  }
}

}  // namespace
}  // namespace datrepack
