// What the tool does when the world around it works against it: a disk that another writer
// fills, too few descriptors, FIFOs and devices where files were, links to its own archive,
// names that reach one file. The real executable in the option mode, in a folder of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::Bytes;
using Arguments = std::vector<std::string>;

Bytes randomBytes(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  std::mt19937 random(seed);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

class Robustness : public ::testing::Test {
 protected:
  void SetUp() override { testing::makeFolders(work_); }
  testing::RunResult run(const Arguments& arguments, testing::RunOptions options = {}) {
    options.captureError = true;
    options.environment = {{"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", ""}, {"LANG", ""}};
    options.characterSet = testing::CharacterSet::kUtf8;
    if (options.timeoutSeconds == 0) options.timeoutSeconds = 60;
    return testing::runProgram(testing::toolPath(), arguments, work_, options);
  }
  std::string work(const std::string& path) const { return work_ + "/" + path; }

  testing::TempDir dir_;
  const std::string work_ = dir_ / "work";
};

// A small tmpfs at `path`, unmounted at the end of the scope; mounted() is false where the
// test cannot mount one (no root, or a container that forbids it).
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const std::string& size) : path_(path) {
    testing::makeFolders(path);
    mounted_ =
        geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Another process that runs `act` as soon as a file in `watched` (a folder, or one file) is
// first read, which for packing is the first store of its data.
class OnFirstRead {
 public:
  OnFirstRead(const std::string& watched, const std::function<void()>& act) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int events = inotify_init();
      const bool watching =
          events >= 0 && inotify_add_watch(events, watched.c_str(), IN_ACCESS) >= 0;
      const char state = watching ? 'y' : 'n';
      (void)!write(ready[1], &state, 1);
      char event[4096];
      if (!watching || read(events, event, sizeof event) <= 0) _exit(1);
      act();
      _exit(0);
    }
    char state = 'n';
    if (pid_ > 0 && read(ready[0], &state, 1) == 1 && state == 'y') watching_ = true;
    close(ready[0]);
    close(ready[1]);
  }
  ~OnFirstRead() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  OnFirstRead(const OnFirstRead&) = delete;
  OnFirstRead& operator=(const OnFirstRead&) = delete;
  bool watching() const { return watching_; }

 private:
  pid_t pid_ = -1;
  bool watching_ = false;
};

// Stored with literal codes on several threads, the data goes straight into a mapping of the
// archive. When another writer fills the disk during that store, the run ends with "cannot
// write" and status 2 and the earlier archive stays, or the archive is complete: never a
// signal, since the archive's blocks are taken before the first store.
TEST_F(Robustness, ADiskFilledWhileStoringIntoAMappingIsAWriteFailure) {
  SmallDisk disk(dir_ / "small", "96m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  testing::makeFolders(work("src"));
  for (int i = 0; i < 40; ++i) {
    testing::writeFile(work("src/f" + std::to_string(i)), randomBytes(1 << 20, i));
  }
  const std::string archive = dir_ / "small/out.dat";
  for (int attempt = 0; attempt < 3; ++attempt) {
    testing::writeFile(archive, std::string("earlier"));
    unlink((dir_ / "small/fill").c_str());
    const std::string fill = dir_ / "small/fill";
    const OnFirstRead filler(work("src"), [&fill] {
      const int out = open(fill.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      static char block[1 << 16];
      while (out >= 0 && write(out, block, sizeof block) > 0) {
      }
    });
    ASSERT_TRUE(filler.watching());
    testing::RunOptions options;
    options.processors = 1;
    const testing::RunResult result =
        run({"-c", "--level=store", "-j", "8", "-f", archive, "src"}, options);
    ASSERT_FALSE(result.signalled) << "status " << result.status;
    if (result.status == 0) {
      EXPECT_EQ(run({"-t", "-f", archive}).status, 0);
    } else {
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.err, "datrepack: cannot write '" + archive +
                                "': No space left on device\n"
                                "datrepack: free some space there and run the command again; no "
                                "earlier file was replaced\n");
      EXPECT_EQ(testing::asString(testing::readFile(archive)), "earlier");
    }
  }
  EXPECT_TRUE(testing::temporaryFilesUnder(dir_ / "small").empty());
}

// A FIFO where a row's file would be is not waited on: it is reported and the row stays as
// it was; one that no row names is reported as packing reports it, with or without --add.
TEST_F(Robustness, FifosInAnUpdateAreReportedAndNotWaitedOn) {
  testing::makeFolders(work("src"));
  testing::writeFile(work("src/a.txt"), std::string("alpha"));
  testing::writeFile(work("src/b.txt"), std::string("beta"));
  ASSERT_EQ(run({"-c", "-f", "a.dat", "src"}).status, 0);
  const Bytes archive = testing::readFile(work("a.dat"));
  unlink(work("src/b.txt").c_str());
  ASSERT_EQ(mkfifo(work("src/b.txt").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(work("src/pipe").c_str(), 0644), 0);
  for (const Arguments& arguments :
       {Arguments{"-u", "-f", "a.dat", "src"}, Arguments{"-u", "--add", "-f", "a.dat", "src"},
        Arguments{"-u", "--add", "-j", "1", "-f", "a.dat", "src"}}) {
    testing::RunOptions options;
    options.timeoutSeconds = 10;
    const testing::RunResult result = run(arguments, options);
    ASSERT_FALSE(result.timedOut) << "the update waited on a FIFO";
    EXPECT_EQ(result.status, 1) << arguments[1];
    EXPECT_EQ(
        result.err,
        "datrepack: cannot read 'src/b.txt': not a plain file (a pipe, a device or a socket)\n"
        "datrepack: cannot read 'src/pipe': not a plain file (a pipe, a device or a socket)\n");
    EXPECT_EQ(result.out, "kept: 2, replaced: 0, added: 0, damaged: 0\n");
    EXPECT_TRUE(testing::readFile(work("a.dat")) == archive);
  }
}

// The archive's identity is the file at its name itself: a symbolic link there is replaced,
// so the file it leads to is packed; a hard link to a file of the tree is that file, which
// is left out and reported. Both in -c and in -u --add -o.
TEST_F(Robustness, TheArchiveAsALinkToASourceFile) {
  testing::makeFolders(work("src"));
  testing::writeFile(work("src/f.txt"), std::string("f"));
  testing::writeFile(work("src/g.txt"), std::string("g"));
  ASSERT_EQ(symlink("src/f.txt", work("soft.dat").c_str()), 0);
  testing::RunResult result = run({"-c", "-f", "soft.dat", "src"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(run({"-l", "-f", "soft.dat"}).out, "f.txt\ng.txt\n");
  EXPECT_EQ(testing::asString(testing::readFile(work("src/f.txt"))), "f");

  ASSERT_EQ(link(work("src/g.txt").c_str(), work("hard.dat").c_str()), 0);
  result = run({"-c", "-f", "hard.dat", "src"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "datrepack: src/g.txt: the archive being written, left out\n");
  EXPECT_EQ(run({"-l", "-f", "hard.dat"}).out, "f.txt\n");
  EXPECT_EQ(testing::asString(testing::readFile(work("src/g.txt"))), "g");

  // The update's target a link to a file that no row names: that file is added.
  ASSERT_EQ(symlink("src/g.txt", work("updated.dat").c_str()), 0);
  result = run({"-u", "--add", "-f", "hard.dat", "-o", "updated.dat", "src"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(run({"-l", "-f", "updated.dat"}).out, "f.txt\ng.txt\n");
  EXPECT_EQ(testing::asString(testing::readFile(work("src/g.txt"))), "g");
  // A hard link is the file itself.
  unlink(work("updated.dat").c_str());
  ASSERT_EQ(link(work("src/g.txt").c_str(), work("updated.dat").c_str()), 0);
  result = run({"-u", "--add", "-f", "hard.dat", "-o", "updated.dat", "src"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "datrepack: src/g.txt: the archive being written, left out\n");
  EXPECT_EQ(run({"-l", "-f", "updated.dat"}).out, "f.txt\n");
}

// An entry whose file would be the archive being read is not written over it: -x data.dat
// -C . with an entry data.dat keeps the archive, reports the entry and extracts the rest.
TEST_F(Robustness, ExtractionNeverReplacesTheArchiveBeingRead) {
  testing::makeFolders(work("src"));
  testing::writeFile(work("src/data.dat"), std::string("an entry"));
  testing::writeFile(work("src/other.txt"), std::string("other"));
  ASSERT_EQ(run({"-c", "-f", "data.dat", "src"}).status, 0);
  const Bytes archive = testing::readFile(work("data.dat"));
  for (const char* threads : {"1", "4"}) {
    const testing::RunResult result = run({"-x", "data.dat", "-C", ".", "-j", threads});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "datrepack: data.dat: the archive being read, not replaced\n");
    EXPECT_TRUE(testing::readFile(work("data.dat")) == archive);
    EXPECT_EQ(testing::asString(testing::readFile(work("other.txt"))), "other");
  }
}

// A file whose length changes while it is read is stored with the bytes read, and reported
// ("file changed as it was read", status 1), on every path that stores a file.
TEST_F(Robustness, AFileThatChangesWhileReadIsReported) {
  testing::makeFolders(work("src"));
  testing::writeFile(work("src/a.txt"), std::string("a"));
  const std::string changing = work("src/changing");
  for (const Arguments& arguments :
       {Arguments{"-c", "--level=store", "-f", "a.dat", "src"},
        Arguments{"-c", "--level=store", "-j", "1", "-f", "a.dat", "src"},
        Arguments{"-c", "--level=fast", "-f", "a.dat", "src"}}) {
    testing::writeFile(changing, Bytes(24 << 20, 'c'));
    // Cut to half its length once its first bytes are read.
    const OnFirstRead shrink(changing,
                             [&changing] { (void)!truncate(changing.c_str(), 12 << 20); });
    ASSERT_TRUE(shrink.watching());
    // On one processor the threads take turns, and the read outlasts the cut.
    testing::RunOptions options;
    options.processors = 1;
    const testing::RunResult result = run(arguments, options);
    EXPECT_EQ(result.status, 1) << arguments[1];
    EXPECT_EQ(result.err, "datrepack: src/changing: file changed as it was read\n");
    EXPECT_EQ(run({"-t", "-f", "a.dat"}).status, 0);
    EXPECT_EQ(run({"-l", "-f", "a.dat"}).out, "a.txt\nchanging\n");
  }
}

// At the lowest descriptor limit at which -j 1 packs, extracts or updates, -j 8 does the same.
// One descriptor fewer than packing needs, the folders under the tree cannot be listed: no
// archive is written, the earlier one stays, and the status is 2.
TEST_F(Robustness, ScarceDescriptorsGiveWhatOneThreadGives) {
  for (int i = 0; i < 300; ++i) {
    const std::string folder = work("src/d" + std::to_string(i % 12));
    testing::makeFolders(folder);
    testing::writeFile(folder + "/f" + std::to_string(i), std::string(i % 50, 'x'));
  }
  ASSERT_EQ(run({"-c", "-f", "good.dat", "src"}).status, 0);
  const Bytes good = testing::readFile(work("good.dat"));
  auto limited = [&](int limit, Arguments arguments, const char* threads) {
    arguments.insert(arguments.begin() + 1, {"-j", threads});
    testing::RunOptions options;
    options.openFileLimit = limit;
    return run(arguments, options);
  };
  auto lowest = [&](const Arguments& arguments) {
    int limit = 4;
    while (limit < 64 && limited(limit, arguments, "1").status != 0) ++limit;
    return limit;
  };
  const Arguments create = {"-c", "-f", "new.dat", "src"};
  const int packing = lowest(create);
  ASSERT_LT(packing, 64);
  testing::RunResult result = limited(packing, create, "8");
  EXPECT_EQ(result.status, 0) << result.err.substr(0, 200);
  EXPECT_TRUE(testing::readFile(work("new.dat")) == good);

  const Arguments extract = {"-x", "good.dat", "-C", "out"};
  const int extraction = lowest(extract);
  ASSERT_LT(extraction, 64);
  testing::removeTree(work("out"));
  result = limited(extraction, extract, "8");
  EXPECT_EQ(result.status, 0) << result.err.substr(0, 200);
  EXPECT_EQ(testing::listFolder(work("out")).size(), 12u);
  // Nothing edited: the update leaves the archive as it was.
  const Arguments update = {"-u", "-f", "good.dat", "out"};
  result = limited(lowest(update), update, "8");
  EXPECT_EQ(result.status, 0) << result.err.substr(0, 200);
  EXPECT_TRUE(testing::readFile(work("good.dat")) == good);

  testing::writeFile(work("new.dat"), good);
  for (const char* threads : {"1", "8"}) {
    result = limited(packing - 1, create, threads);
    EXPECT_EQ(result.status, 2) << threads;
    EXPECT_EQ(result.err, "datrepack: cannot read the folder 'src': Too many open files\n");
    EXPECT_TRUE(testing::readFile(work("new.dat")) == good);
  }
}

// Literal codes of `text`.
Bytes literalsOf(const std::string& text) {
  testing::BitWriter bits;
  for (const char c : text) bits.literal(static_cast<std::uint8_t>(c));
  return bits.bytes();
}

// In a UTF-8 locale, a stored name that is not clean code page 932 but whose bytes are valid
// UTF-8 (E3 81 82) would read as another name's text: as a file it would be the file of the
// clean row beside it (82 A0, あ). It is refused; the clean row gets its file, and an update
// straight after, with nothing edited, keeps both rows byte for byte.
TEST_F(Robustness, ALookAlikeNameIsRefusedAndKeptByAnUpdate) {
  const std::string lookAlike = "\xE3\x81\x82.txt";
  const std::string clean = "\x82\xA0.txt";  // あ.txt
  testing::writeFile(work("names.dat"), testing::buildArchive({{lookAlike, literalsOf("first"), 5},
                                                               {clean, literalsOf("second"), 6}}));
  const Bytes archive = testing::readFile(work("names.dat"));
  testing::RunResult result = run({"-x", "names.dat", "-C", "out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "datrepack: \\xE3\\x81\\x82.txt: no file can have this name here: it is not valid "
            "Shift-JIS, or holds a control character\n");
  EXPECT_EQ(testing::listFolder(work("out")), std::vector<std::string>{"\xE3\x81\x82.txt"});
  EXPECT_EQ(testing::asString(testing::readFile(work("out/\xE3\x81\x82.txt"))), "second");
  result = run({"-u", "-f", "names.dat", "out"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(testing::readFile(work("names.dat")) == archive);
}

// Rows that reach one file: -x tells of each earlier row whose file a later one replaced; an
// update straight after, with nothing edited, keeps the archive byte for byte; with the file
// edited it replaces only the last of them, the one that extraction leaves there, and says so.
TEST_F(Robustness, RowsThatReachOneFile) {
  testing::writeFile(work("dup.dat"),
                     testing::buildArchive({{"dup.txt", literalsOf("first"), 5},
                                            {"other", literalsOf("o"), 1},
                                            {"dup.txt", literalsOf("second"), 6}}));
  const Bytes archive = testing::readFile(work("dup.dat"));
  for (const char* threads : {"1", "4"}) {
    testing::removeTree(work("out"));
    testing::RunResult result = run({"-x", "dup.dat", "-C", "out", "-j", threads});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "datrepack: dup.txt: replaced by the later entry 'dup.txt', which reaches the same "
              "file\n");
    EXPECT_EQ(testing::asString(testing::readFile(work("out/dup.txt"))), "second");
    result = run({"-u", "-f", "dup.dat", "out", "-j", threads});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "kept: 3, replaced: 0, added: 0, damaged: 0\n");
    EXPECT_TRUE(testing::readFile(work("dup.dat")) == archive);
  }
  testing::writeFile(work("out/dup.txt"), std::string("edited"));
  const testing::RunResult result = run({"-u", "-f", "dup.dat", "-o", "edited.dat", "out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "datrepack: dup.txt: its file is also an earlier entry's: only this one is replaced\n");
  EXPECT_EQ(result.out, "kept: 2, replaced: 1, added: 0, damaged: 0\n");
  EXPECT_TRUE(testing::readFile(work("edited.dat")) ==
              testing::buildArchive({{"dup.txt", literalsOf("first"), 5},
                                     {"other", literalsOf("o"), 1},
                                     {"dup.txt", literalsOf("edited"), 6}}));
}

// A file renamed over a row's file while the update compares the rows is still that row's
// file, not one that no row names.
TEST_F(Robustness, AFileRenamedIntoPlaceDuringAnUpdateIsFound) {
  testing::makeFolders(work("src"));
  testing::writeFile(work("src/a.txt"), std::string("alpha"));
  for (int i = 0; i < 2000; ++i) {
    testing::writeFile(work("src/f" + std::to_string(i)), std::to_string(i));
  }
  ASSERT_EQ(run({"-c", "-f", "a.dat", "src"}).status, 0);
  const Bytes archive = testing::readFile(work("a.dat"));
  testing::writeFile(work("src/.staged"), std::string("alpha"));
  const std::string staged = work("src/.staged"), file = work("src/a.txt");
  const OnFirstRead renamer(file, [&] { (void)!rename(staged.c_str(), file.c_str()); });
  ASSERT_TRUE(renamer.watching());
  testing::RunOptions options;
  options.processors = 1;
  const testing::RunResult result = run({"-u", "-f", "a.dat", "src"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(testing::readFile(work("a.dat")) == archive);
}

}  // namespace
}  // namespace datrepack
