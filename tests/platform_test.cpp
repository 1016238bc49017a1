// The platform layer's promises at its edges, on the system the tests run on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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

// Letting go of a window's pages keeps every byte stored through it, at the pages its ends share
// with bytes outside it too, and the window takes stores again afterwards.
TEST(Platform, ReleasedWindowPagesKeepTheirBytes) {
  if (!platform::MappedWindow::available()) GTEST_SKIP() << "nothing is mapped here";
  testing::TempDir dir;
  const platform::Folder folder = platform::Folder::open(platform::Folder::current(), dir.path());
  platform::TempFile file(folder);
  ASSERT_TRUE(file.isOpen());
  constexpr std::int64_t kBytes = 5 * 4096 + 321;
  ASSERT_TRUE(file.reserve(kBytes));
  std::vector<std::uint8_t> expected(kBytes, 0);
  // Starts and ends within a page, as a window of an archive's data does.
  const std::int64_t start = 1000;
  const std::size_t size = 3 * 4096 + 77;
  const platform::MappedWindow window(file, start, size);
  ASSERT_TRUE(window.valid());
  auto store = [&](std::int64_t at, std::size_t bytes, std::uint8_t seed) {
    for (std::size_t i = 0; i < bytes; ++i) {
      const auto value = static_cast<std::uint8_t>(seed + i * 7);
      window.data()[at - start + static_cast<std::int64_t>(i)] = value;
      expected[static_cast<std::size_t>(at) + i] = value;
    }
  };
  store(start, size, 1);
  window.release(start + 5000, 3000);  // within the window, on no page boundary
  store(start + 6000, 100, 2);         // a released page is stored into again
  window.release(start, size);
  int error = 0;
  const std::uint8_t after[] = {9, 9, 9};  // beside the window, written without it
  ASSERT_TRUE(file.storeAt(start + static_cast<std::int64_t>(size), after, sizeof after, error));
  for (std::size_t i = 0; i < sizeof after; ++i) expected[start + size + i] = 9;
  std::vector<std::uint8_t> stored(kBytes, 0xEE);
  ASSERT_TRUE(file.readAt(0, stored.data(), stored.size()));
  EXPECT_EQ(stored, expected);
}

// The running program's path reaches this very file, from the system where it tells and
// otherwise from the name the program was started by: a full path, or a name found on PATH.
TEST(Platform, ExecutablePathIsTheRunningProgram) {
  const platform::Folder current = platform::Folder::current();
  const platform::FileIdentity self = current.identify("/proc/self/exe");
  if (!self.valid) GTEST_SKIP() << "no /proc/self/exe to compare with";
  char program[4096];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  ASSERT_GT(length, 0);
  const std::string full(program, static_cast<std::size_t>(length));
  const std::size_t slash = full.rfind('/');
  const std::string folder = full.substr(0, slash), name = full.substr(slash + 1);
  const char* const path = std::getenv("PATH");
  const std::string savedPath = path != nullptr ? path : "";
  const struct {
    const char* what;
    std::string argument0, path;
  } cases[] = {
      {"a full path", full, savedPath},
      {"a name on PATH", name, "relative:/nonexistent:" + folder},
  };
  for (const auto& c : cases) {
    setenv("PATH", c.path.c_str(), 1);
    char* argv[] = {const_cast<char*>(c.argument0.c_str()), nullptr};
    platform::commandLineArguments(1, argv);
    std::string found;
    EXPECT_TRUE(platform::executablePath(found)) << c.what;
    EXPECT_EQ(current.identify(found), self) << c.what << ": " << found;
  }
  setenv("PATH", savedPath.c_str(), 1);
  char* argv[] = {program, nullptr};
  platform::commandLineArguments(1, argv);
}

}  // namespace
}  // namespace datrepack
