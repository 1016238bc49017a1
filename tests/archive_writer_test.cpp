/*
 * Packs small folder trees with ArchiveWriter in a temporary folder and checks the console text,
 * the archive bytes and what ArchiveReader gives back. Each job has two steps: collecting fixes
 * the items and their order, and writing reads the contents, so a test can change files between
 * the two and see which state was stored. The thread, window and level tests pack the same tree
 * once on one thread and once on eight and compare the results, which is why their random data
 * comes from fixed seeds and paths stay equal between runs.
 */
#include "pack/archive_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <utility>

#include "driver/console.h"
#include "driver/driver.h"
#include "driver/messages.h"
#include "extract/archive_reader.h"
#include "pack/folder_walk.h"
#include "pack/pack_test_hooks.h"
#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::Bytes;
using testing::fromHex;
using testing::toHex;

// The expected console text is built with the program's own formatters and message constants here
// and in the two helpers below, so these tests pin which lines appear, in which order and with
// which numbers, not how they are worded.
std::string with(const char* format, const std::string& text) {
  return testing::message(format, text);
}
std::string count(int n) { return testing::message(messages::kFileCount, n); }
std::string progress(int i, int n, const std::string& name) {
  return console::progressLine(i, n, name);
}
const std::string kStart = messages::kPackStart;
const std::string kTable = messages::kWritingTable;
const std::string kDone = messages::kPackDone;

// Every test gets its own temporary folder, with the sources under src and the archive beside it,
// so that out.dat lies outside the tree being walked unless a test puts it there.
class Packing : public ::testing::Test {
 protected:
  void SetUp() override { testing::makeFolders(dir_ / "src"); }
  // Takes a path relative to src and makes the folders before the last slash: "a/b/y" makes
  // src/a/b and then writes y in it, while "top" has no slash and goes straight into src. An
  // existing file is replaced, which tests use to change a file after collection.
  void put(const std::string& path, const std::string& content) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) testing::makeFolders(dir_ / ("src/" + path.substr(0, slash)));
    testing::writeFile(dir_ / ("src/" + path), content);
  }
  // Collects src and writes out.dat as the drag-and-drop mode does; returns the console text.
  std::string pack(ArchiveWriter& writer) {
    testing::ConsoleCapture capture;
    // The last argument identifies the file to leave out of the collection. In most tests out.dat
    // does not exist yet at this point, so identifying an absent file has to be harmless here.
    collectWithReport(writer, here_, dir_ / "src", here_.identify(dir_ / "out.dat"));
    writeWithProgress(writer, here_, dir_ / "out.dat");
    return capture.text();
  }
  // For tests that look only at the console and the archive; those that inspect items, offsets or
  // the count pass their own writer, since this one is gone on return.
  std::string pack() {
    ArchiveWriter writer;
    return pack(writer);
  }
  std::string archiveHex() { return toHex(testing::readFile(dir_ / "out.dat")); }
  testing::TempDir dir_;
  const platform::Folder here_ = platform::Folder::current();
};

// Packing each golden folder gives its archive byte for byte, each file announced in turn.
TEST_F(Packing, WorkedArchivesComeOutByteForByte) {
  // Each pass writes to the same out.dat, so from the second golden folder on the writer also
  // replaces an earlier archive, and nothing of that archive may remain in the new one.
  for (const testing::GoldenArchive& golden : testing::goldenArchives()) {
    ArchiveWriter writer;
    testing::ConsoleCapture capture;
    collectWithReport(writer, here_, golden.folder, here_.identify(dir_ / "out.dat"));
    writeWithProgress(writer, here_, dir_ / "out.dat");
    const int n = static_cast<int>(golden.files.size());
    std::string expected = count(n) + kStart;
    for (int i = 0; i < n; ++i) {
      // Progress numbers start at 1 while the list index starts at 0, and the names must be listed
      // in the order the walk finds them, because that is the order of both the console lines and
      // the entries.
      expected += progress(i + 1, n, golden.files[static_cast<std::size_t>(i)].first);
    }
    EXPECT_EQ(capture.text(), expected + kTable + kDone) << golden.name;
    EXPECT_EQ(archiveHex(), toHex(golden.archive)) << golden.name;
  }
}

// The first entry starts at 13, right after the header. The three bytes of a.txt take 4 coded
// bytes (13 + 4 = 17) and the eight of b.txt take 9 (17 + 9 = 26), which fits nine bits a byte
// rounded up to a whole byte for each entry. Without that rounding the second entry would begin in
// the middle of byte 16.
TEST_F(Packing, EntriesStartOnByteBoundaries) {
  put("a.txt", "abc");
  put("b.txt", "12345678");
  ArchiveWriter writer;
  pack(writer);
  ASSERT_EQ(writer.count(), 2);
  EXPECT_EQ(writer.items()[0].row.offset, 13);
  EXPECT_EQ(writer.items()[1].row.offset, 17);
  EXPECT_EQ(writer.tableOffset(), 26);
}

TEST_F(Packing, CollectionWalksDepthFirstAndPassesOverDotNames) {
  put("a.txt", "1");
  put("sub/b.txt", "22");
  put("sub/x.txt", "3");
  put("x.txt", "4");
  put(".config", "hidden");
  put(".cache/c.txt", "hidden");
  testing::makeFolders(dir_ / "src/empty");
  testing::makeFolders(dir_ / "src/nested/deeper");
  ArchiveWriter writer;
  // The count line reports six paths: four files plus src/empty and src/nested/deeper. The folder
  // nested is not counted, since it holds something, and neither is anything whose name, or whose
  // folder's name, starts with a dot.
  const std::string out = pack(writer);
  // The two empty folders are counted as paths but take no item.
  EXPECT_EQ(out.substr(0, count(6).size()), count(6));
  std::vector<std::string> paths, names;
  for (const SourceItem& item : writer.items()) {
    paths.push_back(item.path);
    names.push_back(item.name);
  }
  const std::string root = dir_ / "src";
  EXPECT_EQ(paths, (std::vector<std::string>{root + "/a.txt", root + "/sub/b.txt",
                                             root + "/sub/x.txt", root + "/x.txt"}));
  // An item's name is only the last part of its path, so two files called x.txt from different
  // folders both stay, as two entries with the same name.
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "x.txt", "x.txt"}));
  EXPECT_EQ(writer.items()[1].row.size, 2);
}

// The walk hands over the folder that holds each path, so that the file is opened by its name
// there, up to the number of folders it may hold; the paths after that have none. A folder that
// is left and entered again is held anew.
TEST_F(Packing, WalkHandsOverTheFolderOfEachPath) {
  put("a/b/y", "1");
  put("a/x", "2");
  put("c/z", "3");
  put("top", "4");
  const std::string root = dir_ / "src";
  const std::vector<std::string> expected = {root + "/a/b/y", root + "/a/x", root + "/c/z",
                                             root + "/top"};
  const std::vector<std::string> holders = {root + "/a/b", root + "/a", root + "/c", root};
  // A limit of 2 is reached halfway through the four paths, while 100 is never reached, so one run
  // covers the paths left without a folder and the other shows that each path can have one.
  for (const std::size_t limit : {std::size_t{2}, std::size_t{100}}) {
    SCOPED_TRACE(limit);
    std::vector<std::string> paths;
    int found = 0;
    WalkFolders folders;
    folders.limit = limit;
    ASSERT_TRUE(walkFolder(here_, root, paths, found, &folders));
    EXPECT_EQ(paths, expected);
    ASSERT_EQ(folders.of.size(), paths.size());
    // One folder is held for each path here because no two neighbouring paths share one: a/b, a, c
    // and the root make 4, cut down to 2 by the smaller limit.
    EXPECT_EQ(folders.held, std::min<std::size_t>(limit, 4));
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (i >= limit) {
        EXPECT_EQ(folders.of[i], nullptr) << paths[i];
        continue;
      }
      ASSERT_NE(folders.of[i], nullptr) << paths[i];
      // Folders are compared by identity and not by path, so this holds only if the handle really
      // refers to the folder that contains the file.
      EXPECT_TRUE(folders.of[i]->identify(".") == here_.identify(holders[i])) << paths[i];
    }
  }
}

TEST_F(Packing, ShiftJisNamesStayWhole) {
  // The byte 0x5C is also the ASCII backslash, so code that splits names byte by byte at
  // backslashes would cut this one after its second byte. The t that follows \x83 is not a
  // hexadecimal digit and so ends the escape by itself.
  const std::string software = "\x83\x5C\x83t\x83g.txt";  // ソフト.txt; ソ ends in 0x5C
  put(software, "s");
  ArchiveWriter writer;
  pack(writer);
  ASSERT_EQ(writer.count(), 1);
  EXPECT_EQ(writer.items()[0].name, software);
}

// A missing folder and a plain file given as a folder both report the same failure and print no
// count line. The writer stays usable afterwards and writes an archive of no entries.
TEST_F(Packing, FolderThatCannotBeListed) {
  testing::ConsoleCapture capture;
  ArchiveWriter writer;
  collectWithReport(writer, here_, dir_ / "missing");
  testing::writeFile(dir_ / "file", std::string("x"));
  collectWithReport(writer, here_, dir_ / "file");
  writeWithProgress(writer, here_, dir_ / "out.dat");
  EXPECT_EQ(capture.text(),
            std::string(messages::kListFailed) + messages::kListFailed + kStart + kTable + kDone);
  // With no entries the archive is these 13 bytes alone, the same length at which the first entry
  // starts in other archives.
  EXPECT_EQ(archiveHex(), "5A 56 4B 33 00 00 D0 00 00 00 00 00 00");
}

TEST_F(Packing, TargetThatIsAFolderFailsAtOnceAndLeavesNothing) {
  put("a.txt", "A");
  testing::makeFolders(dir_ / "out.dat");
  // No progress line is expected between the start and the failure, so the target has to be
  // created before the first source file is announced.
  EXPECT_EQ(pack(), count(1) + kStart + with(messages::kFileCreateFailed, dir_ / "out.dat"));
  // The listing also shows that no partly written file is left beside the target.
  EXPECT_EQ(testing::listFolder(dir_.path()), (std::vector<std::string>{"out.dat", "src"}));
}

// The target's folder is the one given, even when its name is swapped for a link to a folder
// elsewhere before the archive is written.
TEST_F(Packing, AFolderSwappedForALinkDoesNotRedirectTheArchive) {
  put("a.txt", "A");
  testing::makeFolders(dir_ / "program");
  testing::makeFolders(dir_ / "elsewhere");
  // The folder is opened before the rename, so the handle follows the folder itself to its new
  // name, moved. A target looked up again by the path program would end up in elsewhere through
  // the link.
  const platform::Folder program = platform::Folder::open(here_, dir_ / "program");
  ASSERT_EQ(std::rename((dir_ / "program").c_str(), (dir_ / "moved").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "elsewhere").c_str(), (dir_ / "program").c_str()), 0);
  ArchiveWriter writer;
  writer.collect(here_, dir_ / "src", [](const Outcome&) {});
  EXPECT_EQ(writer.write(program, "out.dat", [](const Outcome&) {}).kind, Outcome::Kind::kDone);
  EXPECT_EQ(testing::listFolder(dir_ / "moved"), std::vector<std::string>{"out.dat"});
  EXPECT_TRUE(testing::listFolder(dir_ / "elsewhere").empty());
}

// The five names sort as became, gone, grows, shrinks, stays, which is the order in which they are
// stored and announced.
TEST_F(Packing, FilesThatChangeAfterCollection) {
  put("became", "a folder");
  put("gone", "1");
  put("grows", "12");
  put("shrinks", "123456789");
  put("stays", "x");
  testing::writeFile(dir_ / "out.dat", std::string("earlier"));
  ArchiveWriter writer;
  testing::ConsoleCapture capture;
  collectWithReport(writer, here_, dir_ / "src", here_.identify(dir_ / "out.dat"));
  // These changes have to come after collecting and before writing. Made earlier, they would
  // simply be collected as they are, and the failures expected below would not occur.
  unlink((dir_ / "src/gone").c_str());
  unlink((dir_ / "src/became").c_str());
  testing::makeFolders(dir_ / "src/became");
  put("grows", "123456789012");
  put("shrinks", "1");
  writeWithProgress(writer, here_, dir_ / "out.dat");
  const std::string became = dir_ / "src/became";
  const std::string gone = dir_ / "src/gone";
  // A file that cannot be opened still uses up its number: its progress line is ended with a line
  // break, the failure follows, and the next file goes on with the next number out of the same
  // total of 5.
  EXPECT_EQ(capture.text(), count(5) + kStart + progress(1, 5, "became") + "\n" +
                                with(messages::kFileOpenFailed, became) + progress(2, 5, "gone") +
                                "\n" + with(messages::kFileOpenFailed, gone) +
                                progress(3, 5, "grows") + progress(4, 5, "shrinks") +
                                progress(5, 5, "stays") + kTable + kDone);
  // What the archive holds is exactly what the files yielded when they were stored.
  testing::makeFolders(dir_ / "check");
  ArchiveReader reader;
  reader.open(here_, dir_ / "out.dat");
  // Five files were collected, and the two that could not be opened take no row, so three remain.
  ASSERT_EQ(reader.count(), 3);
  reader.extractAll(platform::Folder::open(here_, dir_ / "check"), [](const Outcome&) {});
  EXPECT_EQ(testing::listFolder(dir_ / "check"),
            (std::vector<std::string>{"grows", "shrinks", "stays"}));
  EXPECT_EQ(testing::asString(testing::readFile(dir_ / "check/grows")), "123456789012");
  EXPECT_EQ(testing::asString(testing::readFile(dir_ / "check/shrinks")), "1");
}

TEST_F(Packing, NeverCollectsTheArchiveItReplaces) {
  put("a.txt", "A");
  testing::writeFile(dir_ / "src/out.dat", std::string("the earlier archive"));
  ArchiveWriter writer;
  testing::ConsoleCapture capture;
  // Here the target lies inside the tree being packed. Only its identity keeps the earlier archive
  // out of the new one, as its name is like that of any other file.
  collectWithReport(writer, here_, dir_ / "src", here_.identify(dir_ / "src/out.dat"));
  ASSERT_EQ(writer.count(), 1);
  EXPECT_EQ(writer.items()[0].name, "a.txt");
}

}  // namespace
}  // namespace datrepack

namespace datrepack {
namespace {

TEST(PackingThreads, ManyThreadsGiveTheSameConsoleAndArchive) {
  testing::TempDir dir;
  std::mt19937 random(4);
  for (int i = 0; i < 200; ++i) {
    // The remainder by 7 spreads the files over d0 to d6; f10 lands in d3 because 10 % 7 is 3, and
    // the path removed below relies on that.
    const std::string folder = dir / ("src/d" + std::to_string(i % 7));
    testing::makeFolders(folder);
    testing::Bytes content(random() % 20000);
    for (auto& b : content) b = static_cast<std::uint8_t>(random());
    testing::writeFile(folder + "/f" + std::to_string(i), content);
  }
  // One file larger than what workers code ahead, streamed in its turn.
  testing::writeFile(dir / "src/large", testing::Bytes(40 << 20, 'L'));
  std::string consoles[2];
  testing::Bytes archives[2];
  for (int run = 0; run < 2; ++run) {
    const platform::Folder here = platform::Folder::current();
    ArchiveWriter writer;
    writer.setThreads(run == 0 ? 1 : 8);
    // Set on both runs, so that the number of threads is the only difference in how the two are
    // packed.
    PackTestHooks::startEveryThread(writer, true);
    testing::ConsoleCapture capture;
    collectWithReport(writer, here, dir / "src");
    unlink((dir / "src/d3/f10").c_str());  // gone before it is stored
    writeWithProgress(writer, here, dir / "out.dat");
    // Put back so that the second run collects the same paths and shows the same total. Its new
    // content does not matter, since the file is removed again before it would be stored.
    testing::writeFile(dir / "src/d3/f10", std::string("back"));
    consoles[run] = capture.text();
    archives[run] = testing::readFile(dir / "out.dat");
  }
  EXPECT_EQ(consoles[0], consoles[1]);
  EXPECT_TRUE(archives[0] == archives[1]);
  // Equal consoles alone would also result if the removal had no effect, so this checks that the
  // failure was really reported.
  EXPECT_NE(consoles[0].find(testing::message(messages::kFileOpenFailed, dir / "src/d3/f10")),
            std::string::npos);
}

}  // namespace
}  // namespace datrepack

namespace datrepack {
namespace {

// An entry's coded bytes taken from another archive's Source land unchanged, with the row as it
// was (reserved values, checksum, size), between files coded as usual; on one thread and on
// many.
TEST(PackingHooks, CodedBytesCopiedFromAnotherArchiveStayAsTheyAre) {
  testing::TempDir dir;
  // The text repeats every 13 bytes, which gives the test encoder repeats to code as copies.
  // Coding these files again in the usual way could give other bytes, so a match below points to a
  // plain copy.
  Bytes content(5000);
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<std::uint8_t>("hello copies "[i % 13]);
  const Bytes coded = testing::encodeWithCopies(content);
  testing::Row row{7, 9, 0, 13, static_cast<std::uint32_t>(content.size()), "copied.txt"};
  // The checksum is the sum of the coded bytes, not of the file's own bytes, so it can be carried
  // over together with them.
  for (std::uint8_t b : coded) row.checksum += b;
  // The entry starts at 13, right after the header, and the table follows the coded bytes
  // directly, at 13 plus their length.
  testing::writeFile(
      dir / "old.dat",
      testing::buildArchive(1, static_cast<std::uint32_t>(13 + coded.size()), coded, {row}));
  testing::makeFolders(dir / "src");
  testing::writeFile(dir / "src/new.txt", std::string("fresh"));
  const platform::Folder here = platform::Folder::current();
  for (int threads : {1, 8}) {
    ArchiveReader old;
    ASSERT_EQ(old.open(here, dir / "old.dat").kind, Outcome::Kind::kDone);
    ArchiveWriter writer;
    writer.setThreads(threads);
    PackTestHooks::startEveryThread(writer, true);
    writer.collect(here, dir / "src", [](const Outcome&) {});
    // An item taken from an archive is described by its source, the offset and length of its coded
    // bytes there, and the row values to keep. It has no path, and its offset in the new archive
    // is left for the writer to set.
    SourceItem copied;
    copied.name = "copied.txt";
    copied.row.size = static_cast<std::int32_t>(content.size());
    copied.row.checksum = row.checksum;
    copied.row.reserved1 = 7;
    copied.row.reserved2 = 9;
    copied.archive = old.source();
    copied.codedOffset = 13;
    copied.codedBytes = static_cast<std::int64_t>(coded.size());
    // Placed first, the copied entry must start at 13 again, and new.txt becomes entry 1, which
    // has to start after a length that came from the other archive.
    writer.items().insert(writer.items().begin(), copied);
    ASSERT_EQ(writer.write(here, dir / "out.dat", [](const Outcome&) {}).kind,
              Outcome::Kind::kDone);

    ArchiveReader made;
    ASSERT_EQ(made.open(here, dir / "out.dat").kind, Outcome::Kind::kDone);
    ASSERT_EQ(made.count(), 2);
    const EntryRecord& first = made.entries()[0];
    EXPECT_EQ(first.reserved1, 7);
    EXPECT_EQ(first.reserved2, 9);
    EXPECT_EQ(first.checksum, row.checksum);
    EXPECT_EQ(first.offset, 13);
    const Bytes archive = testing::readFile(dir / "out.dat");
    EXPECT_EQ(Bytes(archive.begin() + 13, archive.begin() + 13 + static_cast<long>(coded.size())),
              coded);
    EXPECT_EQ(made.name(1), "new.txt");
    testing::makeFolders(dir / "x");
    made.extractAll(platform::Folder::open(here, dir / "x"), [](const Outcome&) {});
    EXPECT_EQ(testing::readFile(dir / "x/copied.txt"), content);
    EXPECT_EQ(testing::asString(testing::readFile(dir / "x/new.txt")), "fresh");
  }
}

// Gathers an entry's pieces and codes them at its end with the test encoder's copy codes.
class CopyingCoder final : public EntryCoder {
 public:
  // The literal size serves as the bound, which holds as long as the copy codes made in finish
  // take no more room than literals would.
  std::int64_t codedBound(std::int64_t size) const override { return literalCodedBytes(size); }
  // Nothing is coded yet and the sink and checksum are left alone, because a copy may reach back
  // over the border between two pieces.
  bool code(const std::uint8_t* data, std::size_t size, CodedSink&, std::uint32_t&) override {
    held_.insert(held_.end(), data, data + size);
    return true;
  }
  bool finish(CodedSink& sink, std::uint32_t& checksum) override {
    const Bytes coded = testing::encodeWithCopies(held_);
    // The same coder goes on to other entries on its thread, so bytes left here would be coded
    // into the next one.
    held_.clear();
    if (coded.empty()) return true;
    std::copy(coded.begin(), coded.end(), sink.room(coded.size()));
    // Added to the running value and taken over the coded bytes, as for entries coded in the usual
    // way.
    checksum += byteSum(coded.data(), coded.size());
    return sink.commit(coded.size());
  }

 private:
  Bytes held_;
};

// The writer codes files through the coder it is given, one per thread, with the same archive
// whatever the number of threads; the reader gives the files back.
TEST(PackingHooks, FilesAreCodedByTheCoderGiven) {
  testing::TempDir dir;
  testing::makeFolders(dir / "src");
  std::vector<Bytes> contents;
  for (int i = 0; i < 12; ++i) {
    // Sizes run from 0 to 99000 bytes. Files from i = 8 on, at 72000 bytes, exceed 65536 and so
    // reach the coder in more than one piece, and the first file covers an entry with no bytes.
    Bytes content(static_cast<std::size_t>(i * 9000));  // some over one 64 KiB piece
    for (std::size_t k = 0; k < content.size(); ++k)
      content[k] = static_cast<std::uint8_t>((k / 7) % (i + 2));
    // Starting at 10 keeps all the numbers at two digits, f10 to f21, so that name order and
    // number order agree.
    testing::writeFile(dir / ("src/f" + std::to_string(10 + i)), content);
    contents.push_back(content);
  }
  const platform::Folder here = platform::Folder::current();
  Bytes archives[2];
  for (int run = 0; run < 2; ++run) {
    ArchiveWriter writer;
    writer.setThreads(run == 0 ? 1 : 8);
    PackTestHooks::startEveryThread(writer, true);
    writer.setCoder([] { return std::make_unique<CopyingCoder>(); });
    writer.collect(here, dir / "src", [](const Outcome&) {});
    ASSERT_EQ(writer.write(here, dir / "out.dat", [](const Outcome&) {}).kind,
              Outcome::Kind::kDone);
    archives[run] = testing::readFile(dir / "out.dat");
  }
  EXPECT_TRUE(archives[0] == archives[1]);
  ArchiveReader reader;
  ASSERT_EQ(reader.open(here, dir / "out.dat").kind, Outcome::Kind::kDone);
  // This is where the table would start if every file were coded as literals: the 13 header bytes
  // plus each file's literal size. An earlier table shows that the given coder was really used.
  std::int64_t literalBytes = 13;
  for (const Bytes& content : contents) literalBytes += literalCodedBytes(content.size());
  EXPECT_LT(reader.tableOffset(), literalBytes);  // copy codes took the place of literals
  testing::makeFolders(dir / "x");
  reader.extractAll(platform::Folder::open(here, dir / "x"), [](const Outcome&) {});
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(testing::readFile(dir / ("x/f" + std::to_string(10 + i))),
              contents[static_cast<std::size_t>(i)])
        << i;
  }
}

}  // namespace
}  // namespace datrepack

namespace datrepack {
namespace {

// A tree large enough to be stored into windows: one file of several windows, smaller ones
// around it, empty ones.
void makeWindowTree(const std::string& src, int smallFiles) {
  // The generator is seeded anew on each call, so building the tree again gives the same bytes,
  // and archives from two separate builds can be compared.
  std::mt19937 random(9);
  testing::makeFolders(src + "/a");
  testing::makeFolders(src + "/b");
  for (int i = 0; i < smallFiles; ++i) {
    // Every ninth file, from s0 on, is empty. Those take no coded bytes, so several entries around
    // them can share an offset.
    Bytes content(i % 9 == 0 ? 0 : random() % 30000);
    for (auto& b : content) b = static_cast<std::uint8_t>(random());
    // Odd numbers go to a and even ones to b, which the change cases rely on in paths such as a/s3
    // and b/s4. No number occurs twice, so the files do not collide when extracted into a single
    // folder.
    testing::writeFile(src + (i % 2 ? "/a/s" : "/b/s") + std::to_string(i), content);
  }
  Bytes large(15 << 20);
  for (std::size_t k = 0; k < large.size(); k += 4) large[k] = static_cast<std::uint8_t>(random());
  testing::writeFile(src + "/a/large", large);
}

// What packing a tree gave.
struct Packed {
  std::string console;
  Bytes archive;
  std::int32_t count = 0;
  bool windowed = false;
};

// Collects `src`, lets `change` act on it, and writes `out.dat` with `threads` threads.
Packed packChanged(const testing::TempDir& dir, int threads,
                   const std::function<void(const std::string&)>& change) {
  const platform::Folder here = platform::Folder::current();
  ArchiveWriter writer;
  writer.setThreads(threads);
  PackTestHooks::startEveryThread(writer, true);
  testing::ConsoleCapture capture;
  collectWithReport(writer, here, dir / "src");
  // Runs after the items are fixed and before any content is stored, the only point at which a
  // change can make the collected sizes wrong.
  change(dir / "src");
  writeWithProgress(writer, here, dir / "out.dat");
  return {capture.text(), testing::readFile(dir / "out.dat"), writer.count(),
          PackTestHooks::storedInWindows(writer)};
}

// Whatever becomes of the files between their collection and their storing, packing into
// windows gives the console text and the archive of one thread writing in order, and the
// archive holds what each file yielded when it was stored.
TEST(PackingWindows, ChangesAfterCollectionGiveWhatWritingInOrderGives) {
  // Both helpers rewrite the file at the same path with new content, so the item collected earlier
  // still leads to it, but with a size that no longer fits.
  auto grow = [](const std::string& path, std::size_t more) {
    Bytes content = testing::readFile(path);
    content.insert(content.end(), more, 'g');
    testing::writeFile(path, content);
  };
  auto shrinkTo = [](const std::string& path, std::size_t size) {
    Bytes content = testing::readFile(path);
    content.resize(size);
    testing::writeFile(path, content);
  };
  // The changes cover both directions for small files and for the large one, as a growing entry
  // pushes back all that follow and a shrinking or missing one would leave a gap. The last case
  // cuts the 15 MiB file down to 9 bytes.
  const struct {
    const char* what;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"nothing changes", [](const std::string&) {}},
      {"a small file grows", [&](const std::string& src) { grow(src + "/a/s3", 50000); }},
      {"a small file shrinks", [&](const std::string& src) { shrinkTo(src + "/b/s4", 7); }},
      {"an empty file gets bytes", [&](const std::string& src) { grow(src + "/b/s0", 5); }},
      {"a file is removed", [](const std::string& src) { unlink((src + "/a/s5").c_str()); }},
      {"a file becomes a folder",
       [](const std::string& src) {
         unlink((src + "/b/s6").c_str());
         testing::makeFolders(src + "/b/s6");
       }},
      {"the large file grows", [&](const std::string& src) { grow(src + "/a/large", 3); }},
      {"the large file shrinks",
       [&](const std::string& src) { shrinkTo(src + "/a/large", 6 << 20); }},
      {"the large file is replaced",
       [](const std::string& src) {
         unlink((src + "/a/large").c_str());
         testing::writeFile(src + "/a/large", std::string("small now"));
       }},
  };
  for (const auto& c : cases) {
    Packed packed[2];
    testing::TempDir dir;  // the same paths for both runs, which the console shows
    for (int run = 0; run < 2; ++run) {
      // The previous run left its change behind, such as a folder in place of b/s6, which writing
      // the tree again over it would not undo.
      std::filesystem::remove_all(dir / "src");
      std::filesystem::remove_all(dir / "x");
      makeWindowTree(dir / "src", 60);
      packed[run] = packChanged(dir, run == 0 ? 1 : 8, c.change);
    }
    // Without this the comparison could pass with both runs written in order, and the windows
    // would not be tested at all.
    EXPECT_TRUE(packed[1].windowed) << c.what;
    EXPECT_EQ(packed[0].console, packed[1].console) << c.what;
    EXPECT_TRUE(packed[0].archive == packed[1].archive) << c.what;
    // What the archive gives back is what the tree holds now.
    testing::makeFolders(dir / "x");
    // Reads the archive of the second run, the one written on eight threads, against the tree as
    // that run's change left it.
    ArchiveReader reader;
    ASSERT_EQ(reader.open(platform::Folder::current(), dir / "out.dat").kind, Outcome::Kind::kDone);
    reader.extractAll(platform::Folder::open(platform::Folder::current(), dir / "x"),
                      [](const Outcome&) {});
    for (const char* folder : {"/a/", "/b/"}) {
      for (const std::string& name : testing::listFolder(dir / ("src" + std::string(folder)))) {
        const std::string path = dir / ("src" + std::string(folder) + name);
        // The folder that replaced a file has no entry in the archive. A removed file needs no
        // such check, as the listing of the tree no longer shows it.
        if (platform::Folder::current().isFolder(path)) continue;
        EXPECT_TRUE(testing::readFile(dir / ("x/" + name)) == testing::readFile(path))
            << c.what << ": " << name;
      }
    }
  }
}

// More files than the process may hold open: those beyond are looked at without an open and
// opened once, when they are stored; every one is stored, as with one thread.
TEST(PackingWindows, MoreFilesThanMayBeHeldOpen) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The tree has 1001 files, so the process must normally be allowed more than that for the lower
  // limit of 600 to be what prevents holding them all open.
  if (saved.rlim_cur < 1100) GTEST_SKIP() << "the descriptor limit is already low";
  Packed packed[2];
  testing::TempDir dir;
  makeWindowTree(dir / "src", 1000);
  for (int run = 0; run < 2; ++run) {
    struct rlimit low = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards without special rights.
    low.rlim_cur = 600;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    packed[run] = packChanged(dir, run == 0 ? 1 : 8, [](const std::string&) {});
    // Restored after each run, so that neither the checks nor later tests in this process work
    // under the low limit.
    setrlimit(RLIMIT_NOFILE, &saved);
  }
  EXPECT_TRUE(packed[1].windowed);
  // The 1000 small files and the large one, which shows that running short of descriptors dropped
  // none during collection.
  EXPECT_EQ(packed[1].count, 1001);
  EXPECT_EQ(packed[0].console, packed[1].console);
  EXPECT_TRUE(packed[0].archive == packed[1].archive);
}

// Coded bytes copied from another archive land unchanged in windows too, a large entry in
// several pieces.
TEST(PackingWindows, CodedBytesCopiedFromAnotherArchive) {
  testing::TempDir dir;
  makeWindowTree(dir / "src", 10);
  Bytes content(5 << 20);
  std::mt19937 random(3);
  // Random content coded as literals keeps the entry larger than 5 MiB, so that it does not fit in
  // a single piece.
  for (auto& b : content) b = static_cast<std::uint8_t>(random());
  Bytes coded(
      static_cast<std::size_t>(literalCodedBytes(static_cast<std::int64_t>(content.size()))));
  const std::uint32_t checksum = encodeLiterals(content.data(), content.size(), coded.data());
  testing::Row row{0, 0, checksum, 13, static_cast<std::uint32_t>(content.size()), "copied"};
  testing::writeFile(
      dir / "old.dat",
      testing::buildArchive(1, static_cast<std::uint32_t>(13 + coded.size()), coded, {row}));
  const platform::Folder here = platform::Folder::current();
  Bytes archives[2];
  for (int run = 0; run < 2; ++run) {
    ArchiveReader old;
    ASSERT_EQ(old.open(here, dir / "old.dat").kind, Outcome::Kind::kDone);
    ArchiveWriter writer;
    writer.setThreads(run == 0 ? 1 : 8);
    PackTestHooks::startEveryThread(writer, true);
    writer.collect(here, dir / "src", [](const Outcome&) {});
    SourceItem copied;
    copied.name = "copied";
    copied.row.size = static_cast<std::int32_t>(content.size());
    copied.row.checksum = checksum;
    copied.archive = old.source();
    copied.codedOffset = 13;
    copied.codedBytes = static_cast<std::int64_t>(coded.size());
    // Index 3 puts it among the collected files, after a/large, a/s1 and a/s3, so its offset
    // depends on the entries before it and those after it depend on its length.
    writer.items().insert(writer.items().begin() + 3, copied);
    ASSERT_EQ(writer.write(here, dir / "out.dat", [](const Outcome&) {}).kind,
              Outcome::Kind::kDone);
    EXPECT_EQ(PackTestHooks::storedInWindows(writer), run == 1);
    archives[run] = testing::readFile(dir / "out.dat");
    // The offset is read from the writer's own row, which is filled in while writing, because the
    // position depends on the coded size of the three entries before it.
    const SourceItem& stored = writer.items()[3];
    EXPECT_TRUE(Bytes(archives[run].begin() + stored.row.offset,
                      archives[run].begin() + stored.row.offset +
                          static_cast<long>(coded.size())) == coded);
  }
  EXPECT_TRUE(archives[0] == archives[1]);
}

}  // namespace
}  // namespace datrepack

namespace datrepack {
namespace {

// With copy codes, entries are stored in table order as they are coded: the archive is the
// same on one thread as on many, a file too large to be coded ahead included, and the reader
// gives every file back.
TEST(PackingLevels, CopyCodesGiveTheSameArchiveOnOneThreadAsOnMany) {
  testing::TempDir dir;
  testing::makeFolders(dir / "src");
  std::mt19937 random(6);
  std::vector<std::pair<std::string, Bytes>> files;
  for (int i = 0; i < 40; ++i) {
    Bytes content(random() % 40000);
    for (std::size_t k = 0; k < content.size(); ++k) {
      // Nine letters in a nearly regular pattern, with a random shift of 0 to 2, give the encoder
      // short repeats as well as places where a repeat breaks off.
      content[k] = static_cast<std::uint8_t>("abcdefgh "[(k * 7 + random() % 3) % 9]);
    }
    std::string name = "f";  // appended, not concatenated: g++ 12 warns falsely on the latter
    name += std::to_string(i);
    files.emplace_back(name, content);
  }
  Bytes large(33 << 20);
  // Runs of 5000 equal bytes, whose value wraps round after 256 runs, make this file shrink a
  // great deal.
  for (std::size_t k = 0; k < large.size(); ++k) large[k] = static_cast<std::uint8_t>(k / 5000);
  files.emplace_back("large", large);
  for (const auto& [name, content] : files) testing::writeFile(dir / ("src/" + name), content);
  const platform::Folder here = platform::Folder::current();
  Bytes archives[2];
  for (int run = 0; run < 2; ++run) {
    ArchiveWriter writer;
    writer.setThreads(run == 0 ? 1 : 8);
    PackTestHooks::startEveryThread(writer, true);
    writer.setLevel(CompressionLevel::kFast);
    writer.collect(here, dir / "src", [](const Outcome&) {});
    ASSERT_EQ(writer.write(here, dir / "out.dat", [](const Outcome&) {}).kind,
              Outcome::Kind::kDone);
    // The length of copy codes depends on the content and not only on the file size, so an entry's
    // place is known only once those before it are coded. Neither run may use windows, not even
    // the one on eight threads.
    EXPECT_FALSE(PackTestHooks::storedInWindows(writer));
    archives[run] = testing::readFile(dir / "out.dat");
  }
  EXPECT_TRUE(archives[0] == archives[1]);
  // A quarter of the large file is 8.25 MiB, while literals would take more than its full 33 MiB,
  // so the bound can be met only with copy codes. The small files hold less than 1.6 MB together
  // and hardly affect it.
  EXPECT_LT(archives[0].size(), large.size() / 4);
  testing::makeFolders(dir / "x");
  ArchiveReader reader;
  ASSERT_EQ(reader.open(here, dir / "out.dat").kind, Outcome::Kind::kDone);
  reader.extractAll(platform::Folder::open(here, dir / "x"), [](const Outcome&) {});
  for (const auto& [name, content] : files) {
    EXPECT_TRUE(testing::readFile(dir / ("x/" + name)) == content) << name;
  }
}

}  // namespace
}  // namespace datrepack
