// The tool started with standard descriptors closed: a file it opens must not take their
// numbers, or console text lands in it (the archive being packed, say).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::Bytes;

class ClosedStandardDescriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::makeFolders(dir_ / "program");
    testing::makeFolders(dir_ / "s/sub");
    tool_ = testing::installTool(dir_ / "program");
    // Enough files that the progress lines overflow the console's buffer while the archive is
    // being written.
    for (int i = 0; i < 300; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%sf%03d.txt", i % 2 == 0 ? "sub/" : "", i);
      testing::writeFile(dir_ / ("s/" + std::string(name)), Bytes(100 + i, 'a' + i % 26));
    }
    run({dir_ / "s"}, {});
    // An extraction and packing of that archive with every descriptor open, for comparison: the
    // folder s is made again and packed into s.dat.dat.
    normal_ = run({program("s.dat")}, {});
    repacked_ = testing::readFile(program("s.dat.dat"));
  }

  testing::RunResult run(const std::vector<std::string>& arguments,
                         const testing::RunOptions& options) {
    return testing::runProgram(tool_, arguments, dir_.path(), options);
  }
  std::string program(const std::string& name) { return dir_ / ("program/" + name); }

  testing::TempDir dir_;
  std::string tool_;
  Bytes repacked_;
  testing::RunResult normal_;
};

TEST_F(ClosedStandardDescriptors, EveryCombinationLeavesTheArchiveWhole) {
  for (int closed = 1; closed < 8; ++closed) {
    const bool input = closed & 1, output = closed & 2, error = closed & 4;
    const std::string what =
        std::string("closed:") + (input ? " 0" : "") + (output ? " 1" : "") + (error ? " 2" : "");
    std::filesystem::remove_all(program("s"));
    std::filesystem::remove(program("s.dat.dat"));
    testing::RunOptions options;
    options.input = input ? nullptr : "";
    options.closeOutput = output;
    options.closeError = error;
    const testing::RunResult result = run({program("s.dat")}, options);
    EXPECT_EQ(result.status, 0) << what;
    EXPECT_EQ(testing::readFile(program("s.dat.dat")), repacked_) << what;
    EXPECT_EQ(testing::readFile(program("s/f298.txt")), Bytes(398, 'a' + 298 % 26)) << what;
    if (!output) {
      EXPECT_EQ(result.out, normal_.out) << what;
    }
    EXPECT_EQ(testing::listFolder(dir_ / "program"),
              (std::vector<std::string>{"datrepack", "s", "s.dat", "s.dat.dat"}))
        << what;
  }
}

}  // namespace
}  // namespace datrepack
