// Failures from outside, end to end through the real executable: a disk that fills, writes
// that fail one by one, no inode left, folders that cannot be written, a console that is gone.
// In each: the tool finishes with status 0, nothing is written outside the folders it was
// given, no temporary file stays behind, an earlier file is intact, and no failure is
// reported as success.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "driver/messages.h"
#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::Bytes;

#if defined(DATREPACK_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

bool isTemporary(const std::string& name) { return name.rfind(".datrepack-", 0) == 0; }

// Runs the tool under strace, which makes its k-th write fail with ENOSPC (a full disk).
// LeakSanitizer cannot work under ptrace, so a sanitizer build runs without it here.
std::vector<std::string> failingWrite(int k) {
  return {"/usr/bin/env",
          "ASAN_OPTIONS=detect_leaks=0",
          "/usr/bin/strace",
          "-f",
          "-qq",
          "-o",
          "/dev/null",
          "-e",
          "trace=write,writev",
          "-e",
          "inject=write,writev:error=ENOSPC:when=" + std::to_string(k)};
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A program folder, a source tree and an earlier archive; all under one temporary folder that
// other users may enter, so that the tool can run as an unprivileged user too.
class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(dir_.path().c_str(), 0755);
    testing::makeFolders(dir_ / "program");
    testing::makeFolders(dir_ / "data/sub");
    tool_ = testing::installTool(dir_ / "program");
    testing::writeFile(dir_ / "data/a.bin", Bytes(70000, 'a'));
    testing::writeFile(dir_ / "data/sub/b.bin", Bytes(5000, 'b'));
    testing::writeFile(dir_ / "data/c.txt", std::string("c"));
    // The archive as a run with nothing failing writes it.
    run({dir_ / "data"});
    good_ = testing::readFile(program("data.dat"));
    testing::writeFile(program("data.dat"), std::string("earlier"));
  }
  testing::RunResult run(const std::vector<std::string>& arguments,
                         testing::RunOptions options = {}) {
    return testing::runProgram(tool_, arguments, dir_.path(), options);
  }
  std::string program(const std::string& name) { return dir_ / ("program/" + name); }
  void expectNoTemporaryFiles(const std::string& folder) {
    for (const std::string& name : testing::listFolder(folder)) {
      EXPECT_FALSE(isTemporary(name)) << folder << "/" << name;
    }
  }
  // The archive is either the complete new one, reported as made, or the earlier one, and
  // then not reported as made.
  void expectArchiveWholeOrEarlier(const testing::RunResult& result, const std::string& what) {
    const Bytes archive = testing::readFile(program("data.dat"));
    const bool whole = archive == good_;
    const bool earlier = testing::asString(archive) == "earlier";
    EXPECT_TRUE(whole || earlier) << what << ": the archive is damaged (" << archive.size()
                                  << " bytes)";
    if (earlier) {
      EXPECT_FALSE(contains(result.out, messages::kPackDone)) << what;
    }
    expectNoTemporaryFiles(dir_ / "program");
    EXPECT_EQ(testing::listFolder(dir_.path()), (std::vector<std::string>{"data", "program"}))
        << what;
  }

  testing::TempDir dir_;
  std::string tool_;
  Bytes good_;
};

TEST_F(Faults, WriteFailsAtEveryCallInTurnWhilePacking) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime's own writes would take the failure";
  bool sawFailure = false, sawSuccess = false;
  for (int k = 1; k <= 40; ++k) {
    testing::writeFile(program("data.dat"), std::string("earlier"));
    testing::RunOptions options;
    options.wrapper = failingWrite(k);
    const testing::RunResult result = run({dir_ / "data"}, options);
    EXPECT_EQ(result.status, 0) << "k=" << k;
    expectArchiveWholeOrEarlier(result, "k=" + std::to_string(k));
    const bool failed = contains(result.out, testing::message(messages::kWriteFailed, "data.dat"));
    sawFailure = sawFailure || failed;
    sawSuccess = sawSuccess || testing::readFile(program("data.dat")) == good_;
  }
  EXPECT_TRUE(sawFailure);
  EXPECT_TRUE(sawSuccess);
}

TEST_F(Faults, WriteFailsAtEveryCallInTurnWhileExtracting) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime's own writes would take the failure";
  const std::string archive = dir_ / "x.dat";
  testing::writeFile(archive, good_);
  testing::makeFolders(dir_ / "x");
  bool sawFailure = false;
  for (int k = 1; k <= 30; ++k) {
    for (const char* name : {"a.bin", "b.bin", "c.txt"}) {
      testing::writeFile(dir_ / ("x/" + std::string(name)), std::string("earlier"));
    }
    testing::RunOptions options;
    options.wrapper = failingWrite(k);
    const testing::RunResult result = run({archive}, options);
    EXPECT_EQ(result.status, 0);
    const std::pair<const char*, Bytes> expected[] = {
        {"a.bin", Bytes(70000, 'a')}, {"b.bin", Bytes(5000, 'b')}, {"c.txt", Bytes{'c'}}};
    for (const auto& [name, content] : expected) {
      const Bytes now = testing::readFile(dir_ / ("x/" + std::string(name)));
      EXPECT_TRUE(now == content || testing::asString(now) == "earlier") << name << " k=" << k;
      if (testing::asString(now) == "earlier") sawFailure = true;
    }
    expectNoTemporaryFiles(dir_ / "x");
    expectNoTemporaryFiles(dir_ / "program");
  }
  EXPECT_TRUE(sawFailure);
}

TEST_F(Faults, NoInodeLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string small = dir_ / "small";
  testing::makeFolders(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64m,nr_inodes=8") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  // The program folder and an extraction folder on it, then every inode used up. The size
  // leaves room for the tool of a sanitizer build.
  testing::makeFolders(small + "/program");
  const std::string tool = testing::installTool(small + "/program");
  testing::writeFile(small + "/program/data.dat", std::string("earlier"));
  std::filesystem::copy_file(program("data.dat"), small + "/program/x.dat");
  testing::writeFile(small + "/program/x.dat", good_);
  testing::makeFolders(small + "/program/x");
  testing::writeFile(small + "/program/x/c.txt", std::string("earlier"));
  for (int i = 0; i < 100; ++i) {
    std::FILE* filler = std::fopen((small + "/fill" + std::to_string(i)).c_str(), "w");
    if (filler == nullptr) break;
    std::fclose(filler);
  }
  const testing::RunResult result =
      testing::runProgram(tool, {dir_ / "data", "x.dat"}, dir_.path(), testing::RunOptions{});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(contains(result.out, testing::message(messages::kFileCreateFailed, "data.dat")));
  EXPECT_EQ(testing::asString(testing::readFile(small + "/program/data.dat")), "earlier");
  EXPECT_TRUE(contains(result.out, testing::message(messages::kFileCreateFailed, "c.txt")));
  EXPECT_EQ(testing::asString(testing::readFile(small + "/program/x/c.txt")), "earlier");
  expectNoTemporaryFiles(small + "/program");
  expectNoTemporaryFiles(small + "/program/x");
  umount2(small.c_str(), MNT_DETACH);
}

TEST_F(Faults, FoldersThatCannotBeWritten) {
  // Root ignores file modes: run the tool as an unprivileged user then.
  testing::RunOptions options;
  if (geteuid() == 0) options.user = 65534;
  testing::writeFile(dir_ / "x.dat", good_);
  chmod((dir_ / "x.dat").c_str(), 0644);
  testing::makeFolders(dir_ / "x");
  testing::writeFile(dir_ / "x/c.txt", std::string("earlier"));
  chmod((dir_ / "x").c_str(), 0555);
  chmod((dir_ / "program").c_str(), 0555);
  const testing::RunResult result = run({dir_ / "x.dat"}, options);
  EXPECT_EQ(result.status, 0);
  // Every entry is reported, and so is the archive that cannot be made.
  for (const char* name : {"a.bin", "b.bin", "c.txt"}) {
    EXPECT_TRUE(contains(result.out, testing::message(messages::kFileCreateFailed, name))) << name;
  }
  EXPECT_TRUE(contains(result.out, testing::message(messages::kFileCreateFailed, "x.dat.dat")));
  EXPECT_FALSE(contains(result.out, messages::kPackDone));
  EXPECT_EQ(testing::asString(testing::readFile(dir_ / "x/c.txt")), "earlier");
  EXPECT_EQ(testing::asString(testing::readFile(program("data.dat"))), "earlier");
  chmod((dir_ / "x").c_str(), 0755);
  chmod((dir_ / "program").c_str(), 0755);
}

TEST_F(Faults, StandardOutputClosed) {
  testing::RunOptions options;
  options.closeOutput = true;
  const testing::RunResult result = run({dir_ / "data"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing::readFile(program("data.dat")), good_);
}

TEST_F(Faults, ArchiveNameIsAFolder) {
  unlink(program("data.dat").c_str());
  testing::makeFolders(program("data.dat"));
  const testing::RunResult result = run({dir_ / "data"});
  EXPECT_TRUE(contains(result.out, std::string(messages::kPackStart) +
                                       testing::message(messages::kFileCreateFailed, "data.dat")));
  EXPECT_TRUE(std::filesystem::is_directory(program("data.dat")));
  expectNoTemporaryFiles(dir_ / "program");
}

}  // namespace
}  // namespace datrepack
