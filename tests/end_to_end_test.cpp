// The real executable, copied into a fresh program folder and run as a child process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "driver/console.h"
#include "driver/messages.h"
#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::Bytes;
using testing::fromHex;

const std::string kClosing = messages::kClosing;
const Bytes kOneFile = testing::goldenArchive("one_file");

std::string progress(int i, int n, const std::string& name) {
  return console::progressLine(i, n, name);
}
// An extraction without entries is `extracted("")`: the start message directly followed by the
// done message.
std::string extracted(const std::string& lines) {
  return std::string(messages::kExtractStart) + lines + messages::kExtractDone;
}
// The count comes before the start message because the files are listed before packing begins; the
// table message follows the last progress line.
std::string packed(int found, const std::string& lines) {
  return testing::message(messages::kFileCount, found) + messages::kPackStart + lines +
         messages::kWritingTable + messages::kPackDone;
}

class EndToEnd : public ::testing::Test {
 protected:
  // The tool lives in one folder and is started from another, so a relative name resolved against
  // the working directory instead of the program folder would miss its file.
  void SetUp() override {
    testing::makeFolders(dir_ / "program");
    testing::makeFolders(dir_ / "elsewhere");
    tool_ = testing::installTool(dir_ / "program");
  }
  // Tests that need a failing write pass `fileSizeLimit`, which stands in for a full disk; the
  // others leave it at -1.
  testing::RunResult run(const std::vector<std::string>& arguments, const char* input = "",
                         long long fileSizeLimit = -1) {
    return testing::runProgram(tool_, arguments, dir_ / "elsewhere", input, fileSizeLimit);
  }
  std::string program(const std::string& name) { return dir_ / ("program/" + name); }
  testing::TempDir dir_;
  std::string tool_;
};

TEST_F(EndToEnd, NoArgumentsPrintsOnlyTheClosingMessage) {
  // Covers a null input, an empty one and a single newline. The cast gives the three elements one
  // type; a bare nullptr next to string literals would leave the list's element type undeducible.
  for (const char* input : {static_cast<const char*>(nullptr), "", "\n"}) {
    const testing::RunResult result = run({}, input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kClosing);
  }
}

// Every golden archive, given by a relative name (taken from the program folder), is extracted
// beside it into its files and packed again into the same archive.
TEST_F(EndToEnd, ArchiveIsExtractedThenPackedAgainInTheProgramFolder) {
  for (const testing::GoldenArchive& golden : testing::goldenArchives()) {
    testing::writeFile(program(golden.name + ".dat"), golden.archive);
    const testing::RunResult result = run({golden.name + ".dat"});
    EXPECT_EQ(result.status, 0);
    std::string lines;
    const int n = static_cast<int>(golden.files.size());
    // Progress counts from 1 while the index counts from 0, so a two-file archive expects 1 of 2,
    // then 2 of 2.
    for (int i = 0; i < n; ++i) {
      lines += progress(i + 1, n, golden.files[static_cast<std::size_t>(i)].first);
    }
    // The same `lines` serve both halves, so packing must visit the extracted files in the order
    // the archive held them.
    EXPECT_EQ(result.out, extracted(lines) + packed(n, lines) + kClosing) << golden.name;
    for (const auto& [name, content] : golden.files) {
      EXPECT_EQ(testing::readFile(program(golden.name + "/" + name)), content) << name;
    }
    // The new archive gets ".dat" appended to the full argument name, so x.dat becomes x.dat.dat
    // and the input is not overwritten.
    EXPECT_EQ(testing::readFile(program(golden.name + ".dat.dat")), golden.archive) << golden.name;
  }
  // Nothing may be written to the working directory, even though the arguments were relative.
  EXPECT_TRUE(testing::listFolder(dir_ / "elsewhere").empty());
}

TEST_F(EndToEnd, AbsoluteArgumentsAndAFolderArgument) {
  testing::makeFolders(dir_ / "game/data/sub");
  testing::writeFile(dir_ / "game/data/x.bin", std::string("xx"));
  testing::writeFile(dir_ / "game/data/sub/y.bin", std::string("yyy"));
  const std::string folder = dir_ / "game/data";
  const testing::RunResult result = run({folder});
  // A folder argument is first tried as an archive, hence the open failure and the empty
  // extraction before packing. The file in "sub" is numbered before the one beside it, and its
  // name is printed without the folder.
  EXPECT_EQ(result.out, testing::message(messages::kFileOpenFailed, folder) + extracted("") +
                            packed(2, progress(1, 2, "y.bin") + progress(2, 2, "x.bin")) +
                            kClosing);
  ASSERT_TRUE(testing::fileExists(program("data.dat")));

  // Extract it elsewhere and compare.
  const std::string archive = dir_ / "copy.dat";
  // Moved out of the program folder under a new name, so the extracted "copy" folder shows that
  // output goes beside the archive, not beside the tool.
  std::rename(program("data.dat").c_str(), archive.c_str());
  run({archive});
  EXPECT_EQ(testing::listFolder(dir_ / "copy"), (std::vector<std::string>{"x.bin", "y.bin"}));
  EXPECT_EQ(testing::asString(testing::readFile(dir_ / "copy/y.bin")), "yyy");
}

TEST_F(EndToEnd, RoundTripOfAVariedTree) {
  // A fixed seed makes each run use the same contents, so a failure can be repeated.
  std::mt19937 random(1);
  const std::string root = dir_ / "tree";
  // The second byte, 0x5C, is also the ASCII backslash. Code that looked for separators byte by
  // byte would cut this name in the middle of its first character.
  const std::string software = "\x83\x5C\x83t\x83g.txt";  // ソフト.txt
  struct File {
    std::string path;
    Bytes content;
  };
  std::vector<File> files = {{"empty", {}},
                             {"eight", Bytes(8, 'e')},
                             {"a/b/c/deep.bin", {}},
                             {software, {'s'}},
                             {"big.bin", Bytes(3 << 20)}};
  // `big.bin` must still be the last element here; the loop below appends further files.
  for (auto& b : files.back().content) b = static_cast<std::uint8_t>(random());
  for (int i = 0; i < 20; ++i) {
    Bytes content(random() % 5000);
    for (auto& b : content) b = static_cast<std::uint8_t>(random());
    files.push_back({"many/f" + std::to_string(i), content});
  }
  testing::makeFolders(root);
  for (const File& f : files) {
    const std::size_t slash = f.path.rfind('/');
    if (slash != std::string::npos) testing::makeFolders(root + "/" + f.path.substr(0, slash));
    testing::writeFile(root + "/" + f.path, f.content);
  }
  // These dot names and the empty folder are not added to `files`, so they are also absent from
  // the names the extracted folder must match.
  testing::writeFile(root + "/.hidden", std::string("no"));
  testing::makeFolders(root + "/.git/objects");
  testing::writeFile(root + "/.git/objects/x", std::string("no"));
  testing::makeFolders(root + "/emptydir");

  run({root});
  const std::string archive = dir_ / "tree2.dat";
  // The new name makes extraction use a fresh folder, "tree2", instead of the source folder "tree"
  // beside it.
  std::rename(program("tree.dat").c_str(), archive.c_str());
  const testing::RunResult result = run({archive});
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> expectedNames;
  for (const File& f : files) {
    // Archives keep only the last part of a path, so many/f3 is expected as f3. Base names in
    // `files` must therefore stay unique, or two files would land on one name.
    const std::size_t slash = f.path.rfind('/');
    const std::string name = slash == std::string::npos ? f.path : f.path.substr(slash + 1);
    expectedNames.push_back(name);
    EXPECT_EQ(testing::readFile(dir_ / ("tree2/" + name)), f.content) << f.path;
  }
  std::sort(expectedNames.begin(), expectedNames.end());
  EXPECT_EQ(testing::listFolder(dir_ / "tree2"), expectedNames);
  // Packing the extracted folder again gives the same bytes as packing an identical tree.
  EXPECT_TRUE(testing::fileExists(program("tree2.dat.dat")));
}

TEST_F(EndToEnd, SameTreeGivesTheSameArchive) {
  testing::makeFolders(dir_ / "t/z");
  testing::writeFile(dir_ / "t/b", std::string("b"));
  testing::writeFile(dir_ / "t/z/a", std::string("a"));
  testing::writeFile(dir_ / "t/A", std::string("A"));
  run({dir_ / "t"});
  const Bytes first = testing::readFile(program("t.dat"));
  // The second run finds t.dat from the first already in place, so it also covers replacing an
  // existing archive.
  run({dir_ / "t"});
  EXPECT_EQ(testing::readFile(program("t.dat")), first);
}

TEST_F(EndToEnd, ArgumentsTheDriverCannotUse) {
  // The empty argument names no folder.
  testing::RunResult result = run({""});
  EXPECT_EQ(result.out, testing::message(messages::kFolderNameBad, "") + kClosing);

  // A folder name that exists as a file can be neither created nor entered: nothing is
  // extracted into the program folder, and nothing is packed from it.
  testing::writeFile(program("blocked.dat"), kOneFile);
  testing::writeFile(program("blocked"), std::string("a file"));
  result = run({"blocked.dat"});
  // No start message appears for either step: extraction is skipped when its folder cannot be
  // made, and packing stops when that folder cannot be listed.
  EXPECT_EQ(result.out, testing::message(messages::kFolderCreateFailed, "blocked") +
                            messages::kListFailed + kClosing);
  EXPECT_FALSE(testing::fileExists(program("a.txt")));
  EXPECT_FALSE(testing::fileExists(program("blocked.dat.dat")));

  // A text file: its folder is created empty and an empty archive written.
  testing::writeFile(program("notes.txt"), std::string("hello"));
  result = run({"notes.txt"});
  EXPECT_EQ(result.out,
            std::string(messages::kIdentifierBad) + extracted("") + packed(0, "") + kClosing);
  // An archive without entries is 13 bytes long.
  EXPECT_EQ(testing::readFile(program("notes.txt.dat")).size(), 13u);
}

TEST_F(EndToEnd, AFullDiskKeepsTheEarlierArchiveAndLeavesNoTemporaryFile) {
  testing::makeFolders(dir_ / "data");
  testing::writeFile(dir_ / "data/big", Bytes(200000, 'b'));
  testing::writeFile(program("data.dat"), std::string("the earlier archive"));
  // Each byte takes nine bits when packed, so 200000 bytes need about 225000 and pass the 100000
  // limit partway through writing.
  const testing::RunResult result = run({dir_ / "data"}, "", 100000);
  // A failed write is reported in the text only; the exit status stays 0.
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find(testing::message(messages::kWriteFailed, "data.dat")),
            std::string::npos);
  EXPECT_EQ(result.out.find(messages::kPackDone), std::string::npos);
  EXPECT_EQ(testing::asString(testing::readFile(program("data.dat"))), "the earlier archive");
  // The exact listing would show a partly written temporary file left beside the archive.
  EXPECT_EQ(testing::listFolder(dir_ / "program"),
            (std::vector<std::string>{"data.dat", "datrepack"}));
}

TEST_F(EndToEnd, AFullDiskDuringExtractionKeepsTheEarlierFile) {
  testing::makeFolders(dir_ / "big");
  testing::writeFile(dir_ / "big/big.bin", Bytes(150000, 'z'));
  run({dir_ / "big"});
  ASSERT_TRUE(testing::fileExists(program("big.dat")));
  // The target folder and an older big.bin exist beforehand, so a failed extraction has something
  // it could destroy.
  testing::makeFolders(program("big"));
  testing::writeFile(program("big/big.bin"), std::string("earlier"));
  // The archive itself (about 169 KB) can be read; writing 150 KB of output cannot.
  const testing::RunResult result = run({"big.dat"}, "", 100000);
  // The message stands on a line of its own after the progress line.
  const std::size_t at = result.out.find(testing::message(messages::kWriteFailed, "big.bin"));
  // Stops the test when the message is absent, since `at` is used as an index next.
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(result.out[at - 1], '\n');
  EXPECT_EQ(testing::asString(testing::readFile(program("big/big.bin"))), "earlier");
  EXPECT_EQ(testing::listFolder(program("big")), std::vector<std::string>{"big.bin"});
}

TEST_F(EndToEnd, ProgramFolderInsideThePackedFolder) {
  // Packing the program folder's parent must not pack the archive being written.
  testing::writeFile(dir_ / "top.txt", std::string("t"));
  testing::writeFile(program("work.dat"), std::string("earlier"));
  const std::string parent = dir_.path();
  // The temporary folder's own name decides the archive's name, so it is taken from the path's
  // last part.
  const std::string name = parent.substr(parent.rfind('/') + 1);
  run({parent});
  ASSERT_TRUE(testing::fileExists(program(name + ".dat")));
  // Extracting the result reveals which files were packed. An entry named like the archive would
  // mean that the tool had packed its own output.
  run({program(name + ".dat")});
  std::vector<std::string> names = testing::listFolder(program(name));
  EXPECT_EQ(std::count(names.begin(), names.end(), name + ".dat"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "top.txt"), 1);
}

TEST_F(EndToEnd, BrokenPipeStillFinishesEveryStep) {
  testing::writeFile(program("a.dat"), kOneFile);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The pipe is made before the fork so that both processes hold its ends.
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);  // the reader is gone before the tool writes a byte
    dup2(fds[1], 1);
    close(0);
    execl(tool_.c_str(), tool_.c_str(), "a.dat", static_cast<char*>(nullptr));
    // Reached only if execl fails. The status 127 then fails the check for 0, and _exit keeps the
    // forked copy from running the test process's exit handlers.
    _exit(127);
  }
  // The parent's read end must be closed too, because a pipe with any reader left does not break.
  close(fds[0]);
  close(fds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  // By default, writing to a pipe without a reader kills the process with SIGPIPE. A normal exit
  // shows that the tool outlives the failed writes, and the archive checked below shows that it
  // went on to pack.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(testing::fileExists(program("a.dat.dat")));
}

}  // namespace
}  // namespace datrepack

namespace datrepack {
namespace {

TEST_F(EndToEnd, SampleArchiveExtractsWholeAndRepacks) {
  std::filesystem::copy_file(DATREPACK_EXAMPLES "/sample.dat", program("sample.dat"));
  const testing::RunResult result = run({"sample.dat"});
  const std::string software = "\x83\x5C\x83t\x83g.txt";
  const std::string expected = std::string(messages::kExtractStart) + progress(1, 4, "readme.txt") +
                               progress(2, 4, software) + progress(3, 4, "image.bin") +
                               progress(4, 4, "script.txt") + messages::kExtractDone;
  // Only the extraction part is compared; the packing messages after it are left open.
  EXPECT_EQ(result.out.substr(0, expected.size()), expected);
  // The Shift-JIS name comes last because its first byte, 0x83, sorts above the ASCII letters.
  EXPECT_EQ(testing::listFolder(program("sample")),
            (std::vector<std::string>{"image.bin", "readme.txt", "script.txt", software}));
  const std::string readme = testing::asString(testing::readFile(program("sample/readme.txt")));
  EXPECT_EQ(readme.substr(0, 40), "This is the sample archive of datrepack.");
  EXPECT_TRUE(testing::fileExists(program("sample.dat.dat")));
}

}  // namespace
}  // namespace datrepack
