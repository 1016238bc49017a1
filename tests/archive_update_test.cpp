#include "update/archive_update.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "archive/entry_encoder.h"
#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::Bytes;
using Kind = Outcome::Kind;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Every byte as a literal code, the last byte completed with zero bits.
Bytes literalCodes(const Bytes& content) {
  testing::BitWriter bits;
  for (std::uint8_t byte : content) bits.literal(byte);
  return bits.alignToByte().bytes();
}

std::uint32_t sumOf(const Bytes& bytes) {
  return std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0});
}

// Coded data in the data area, after `gap` bytes that no row reads.
struct Blob {
  Bytes content;
  bool copies = false;  // coded with copy codes (testing::encodeWithCopies), else literal codes
  std::size_t gap = 0;
  Bytes coded() const {
    return copies ? testing::encodeWithCopies(content, 7) : literalCodes(content);
  }
};

// A row: its name, the blob it reads (kDamagedBlob: an offset past the archive's end), its
// reserved values, and its checksum (kSumOfCoded: the sum of its blob's coded bytes, as this
// tool writes it; anything else is carried).
constexpr int kDamagedBlob = -1;
constexpr std::uint32_t kSumOfCoded = 0xFFFFFFFF;
struct RowLayout {
  std::string name;
  int blob;
  std::uint32_t reserved1 = 0, reserved2 = 0;
  std::uint32_t checksum = kSumOfCoded;
};

struct Layout {
  const char* what;
  std::vector<Blob> blobs = {};  // in the order of the data area
  std::vector<RowLayout> rows = {};
  Bytes trailer = {};  // after the table
};

// The archive of `layout`, built by the tests' own bit writer: header, blobs with their gaps,
// the table at once after them, then the trailer.
Bytes build(const Layout& layout) {
  Bytes data;
  std::vector<std::uint32_t> offsets;
  std::vector<Bytes> coded;
  for (const Blob& blob : layout.blobs) {
    for (std::size_t k = 0; k < blob.gap; ++k) data.push_back(static_cast<std::uint8_t>(0xE0 + k));
    offsets.push_back(static_cast<std::uint32_t>(13 + data.size()));
    coded.push_back(blob.coded());
    data.insert(data.end(), coded.back().begin(), coded.back().end());
  }
  std::vector<testing::Row> rows;
  for (const RowLayout& layoutRow : layout.rows) {
    testing::Row row;
    row.reserved1 = layoutRow.reserved1;
    row.reserved2 = layoutRow.reserved2;
    row.name = layoutRow.name;
    if (layoutRow.blob == kDamagedBlob) {
      row.offset = 0x00FFFFFF;
      row.size = 5;
      row.checksum = layoutRow.checksum;
    } else {
      const auto blob = static_cast<std::size_t>(layoutRow.blob);
      row.offset = offsets[blob];
      row.size = static_cast<std::uint32_t>(layout.blobs[blob].content.size());
      row.checksum = layoutRow.checksum == kSumOfCoded ? sumOf(coded[blob]) : layoutRow.checksum;
    }
    rows.push_back(row);
  }
  Bytes archive = testing::buildArchive(static_cast<std::uint32_t>(rows.size()),
                                        static_cast<std::uint32_t>(13 + data.size()), data, rows);
  archive.insert(archive.end(), layout.trailer.begin(), layout.trailer.end());
  return archive;
}

Bytes text(const std::string& seed, std::size_t size) {
  Bytes content(size);
  for (std::size_t k = 0; k < size; ++k)
    content[k] = static_cast<std::uint8_t>(seed[k % seed.size()] + k / 97);
  return content;
}

// The layouts every update must keep. Blob contents are distinct unless said.
const std::vector<Layout>& layouts() {
  static const std::vector<Layout> all = {
      {"literal codes, as this tool writes them",
       {{bytesOf("first file")}, {text("second ", 3000)}, {bytesOf("x")}},
       {{"a.txt", 0}, {"b.txt", 1}, {"c.txt", 2}}},
      {"copy codes, as the game's archives hold",
       {{text("abcabcabd ", 20000), true}, {text("zz", 500), true}, {bytesOf("tail"), true}},
       {{"big.bin", 0}, {"small.bin", 1}, {"tail.bin", 2}}},
      {"non-zero reserved values and checksums that are not sums",
       {{bytesOf("one")}, {bytesOf("two two"), true}},
       {{"one", 0, 7, 0xFFFFFFFF, 12345}, {"two", 1, 0x12345, 1, 0x80000000}}},
      {"gaps between entries and before the table",
       {{bytesOf("alpha"), false, 3},
        {bytesOf("beta beta beta"), true, 0},
        {bytesOf("gamma"), false, 17},
        {{}, false, 9}},
       {{"alpha", 0}, {"beta", 1}, {"gamma", 2}}},
      {"rows shuffled against the data",
       {{bytesOf("data first")}, {bytesOf("data second"), true}, {bytesOf("data third")}},
       {{"third", 2, 1, 2}, {"first", 0}, {"second", 1, 3, 4}}},
      {"two rows of one name and one content, coded differently",
       {{bytesOf("same bytes here")}, {bytesOf("other")}, {bytesOf("same bytes here"), true}},
       {{"same.txt", 0, 1}, {"other.txt", 1}, {"same.txt", 2, 2}}},
      {"a damaged entry",
       {{bytesOf("whole")}, {bytesOf("also whole")}},
       {{"whole", 0}, {"broken.bin", kDamagedBlob, 5, 6, 777}, {"also", 1}}},
      {"an empty entry, shared coded bytes and bytes after the table",
       {{bytesOf("shared by two")}, {{}}, {bytesOf("last one"), true, 2}},
       {{"first.txt", 0}, {"empty", 1}, {"alias.txt", 0, 9}, {"last", 2}},
       bytesOf("TRAILER")},
  };
  return all;
}

// What the folder must hold for nothing to have changed: each whole row's content.
void writeFolder(const Layout& layout, const std::string& folder) {
  testing::makeFolders(folder);
  for (const RowLayout& row : layout.rows) {
    if (row.blob == kDamagedBlob) continue;
    testing::writeFile(folder + "/" + row.name,
                       layout.blobs[static_cast<std::size_t>(row.blob)].content);
  }
}

struct Updated {
  Outcome result;
  std::vector<Outcome> outcomes;  // all but kBegin and kTableBegins
  UpdateSummary summary;
  std::vector<EntryRecord> entries;
  std::vector<std::string> names;  // of entries
};

struct Settings {
  bool add = false;
  int threads = 1;
};

Updated update(const std::string& archive, const std::string& folder, const std::string& target,
               Settings settings = {}) {
  const platform::Folder here = platform::Folder::current();
  ArchiveUpdate update;
  update.setAdd(settings.add);
  update.setThreads(settings.threads);
  Updated updated;
  EXPECT_EQ(update.open(here, archive).kind, Kind::kDone);
  updated.result = update.write(here, folder, target, [&](const Outcome& outcome) {
    if (outcome.kind != Kind::kBegin && outcome.kind != Kind::kTableBegins) {
      updated.outcomes.push_back(outcome);
    }
  });
  updated.summary = update.summary();
  updated.entries = update.entries();
  for (std::size_t row = 0; row < updated.entries.size(); ++row) {
    updated.names.push_back(update.name(row));
  }
  return updated;
}

std::vector<Kind> kindsOf(const std::vector<Outcome>& outcomes) {
  std::vector<Kind> kinds;
  for (const Outcome& outcome : outcomes) kinds.push_back(outcome.kind);
  return kinds;
}

// Extracts `archive` into a fresh folder `into` and returns the reader's outcomes' kinds.
std::vector<Kind> extract(const std::string& archive, const std::string& into) {
  const platform::Folder here = platform::Folder::current();
  testing::makeFolders(into);
  ArchiveReader reader;
  EXPECT_EQ(reader.open(here, archive).kind, Kind::kDone);
  std::vector<Kind> kinds;
  reader.extractAll(platform::Folder::open(here, into), [&](const Outcome& outcome) {
    if (outcome.kind != Kind::kBegin) kinds.push_back(outcome.kind);
  });
  return kinds;
}

// With every file as the archive holds it, or with none of them, the update gives the very
// bytes of the archive, whatever its layout, on one thread and on many; in place it leaves the
// archive as it is.
TEST(ArchiveUpdate, NothingChangedGivesTheArchiveByteForByte) {
  for (const Layout& layout : layouts()) {
    SCOPED_TRACE(layout.what);
    testing::TempDir dir;
    const Bytes archive = build(layout);
    testing::writeFile(dir / "a.dat", archive);
    writeFolder(layout, dir / "files");
    testing::makeFolders(dir / "none");
    std::int64_t damaged = 0;
    for (const RowLayout& row : layout.rows) damaged += row.blob == kDamagedBlob ? 1 : 0;
    const auto rows = static_cast<std::int64_t>(layout.rows.size());
    for (int threads : {1, 8}) {
      const Updated same = update(dir / "a.dat", dir / "files", dir / "out.dat", {false, threads});
      EXPECT_EQ(same.result.kind, Kind::kDone);
      EXPECT_TRUE(testing::readFile(dir / "out.dat") == archive);
      EXPECT_EQ(same.summary.unchanged, rows - damaged);
      EXPECT_EQ(same.summary.damaged, damaged);
      EXPECT_EQ(same.summary.replaced + same.summary.added + same.summary.unreadable, 0);

      const Updated absent = update(dir / "a.dat", dir / "none", dir / "out.dat", {false, threads});
      EXPECT_EQ(absent.result.kind, Kind::kDone);
      EXPECT_TRUE(testing::readFile(dir / "out.dat") == archive);
      EXPECT_EQ(absent.summary.noFile, rows - damaged);

      const Updated inPlace = update(dir / "a.dat", dir / "files", dir / "a.dat", {false, threads});
      EXPECT_EQ(inPlace.result.kind, Kind::kDone);
      EXPECT_TRUE(testing::readFile(dir / "a.dat") == archive);
    }
    EXPECT_TRUE(testing::temporaryFilesUnder(dir.path()).empty());
  }
}

// Numbers in wider classes than they need, bits after the header's fields and after the
// table's last row: what no writer of the format's own would make, kept as it is all the same.
TEST(ArchiveUpdate, NothingChangedKeepsFieldsInTheirOwnCoding) {
  testing::BitWriter bits;
  bits.bits(0x5A564B33, 32);
  bits.bits(3, 2).bits(1, 32);                  // count 1, in the 32-bit class
  bits.bits(1, 2).bits(15, 16);                 // tableOffset 15, in the 16-bit class
  bits.bits(0x2A, 6).alignToByte().bits(0, 8);  // bits no reader looks at, up to offset 13
  bits.literal('A').alignToByte();              // offset 13: the entry's data
  bits.bits(2, 2).bits(0, 24);                  // reserved1 0, in the 24-bit class
  bits.varint(0);                               // reserved2
  bits.bits(3, 2).bits(288, 32);                // checksum 288, in the 32-bit class
  bits.varint(13).varint(1).string("a");        // offset, size, name
  bits.bits(5, 3).alignToByte();                // bits after the last row
  const Bytes archive = bits.bytes();
  testing::TempDir dir;
  testing::writeFile(dir / "a.dat", archive);
  testing::makeFolders(dir / "files");
  testing::writeFile(dir / "files/a", std::string("A"));
  const Updated updated = update(dir / "a.dat", dir / "files", dir / "out.dat");
  EXPECT_EQ(kindsOf(updated.outcomes), std::vector<Kind>{Kind::kUnchanged});
  EXPECT_EQ(testing::toHex(testing::readFile(dir / "out.dat")), testing::toHex(archive));
}

// One changed file: the archive that comes out is the archive built with only that entry's coded
// bytes swapped for the literal codes of the new content, its row taking their size and sum:
// every other row keeps its name, reserved values, checksum and size, every other entry's coded
// bytes are the same bytes, the data before the entry stays where it was and the data after it
// moves by the change in length.
TEST(ArchiveUpdate, OneChangedFileChangesOnlyItsEntry) {
  for (const Layout& layout : layouts()) {
    for (std::size_t changed = 0; changed < layout.rows.size(); ++changed) {
      const RowLayout& row = layout.rows[changed];
      if (row.blob == kDamagedBlob) continue;
      const auto blob = static_cast<std::size_t>(row.blob);
      // Empty entries, shared bytes and shared names have tests of their own.
      if (layout.blobs[blob].content.empty()) continue;
      int users = 0;
      for (const RowLayout& other : layout.rows) {
        users += other.blob == row.blob || other.name == row.name ? 1 : 0;
      }
      if (users > 1) continue;
      SCOPED_TRACE(std::string(layout.what) + ", changing " + row.name);
      testing::TempDir dir;
      testing::writeFile(dir / "a.dat", build(layout));
      writeFolder(layout, dir / "files");
      Bytes content = layout.blobs[blob].content;
      content.insert(content.begin() + static_cast<long>(content.size() / 2), {'N', 'E', 'W'});
      testing::writeFile(dir / ("files/" + row.name), content);

      Layout expected = layout;
      expected.blobs[blob].content = content;
      expected.blobs[blob].copies = false;
      expected.rows[changed].checksum = kSumOfCoded;
      for (int threads : {1, 8}) {
        const Updated updated =
            update(dir / "a.dat", dir / "files", dir / "out.dat", {false, threads});
        EXPECT_EQ(updated.result.kind, Kind::kDone);
        EXPECT_TRUE(testing::readFile(dir / "out.dat") == build(expected));
        EXPECT_EQ(updated.summary.replaced, 1);
        EXPECT_EQ(updated.outcomes[changed].kind, Kind::kReplaced);
      }
      extract(dir / "out.dat", dir / "x");
      EXPECT_TRUE(testing::readFile(dir / ("x/" + row.name)) == content);
    }
  }
}

// The tool's own archive (the worked two-file example) updated with new content equals the
// archive the tool packs from the same files: a literal-only archive stays in the tool's form.
TEST(ArchiveUpdate, TheToolsOwnArchiveStaysInItsForm) {
  testing::TempDir dir;
  // a holding 41 42, then b empty.
  testing::writeFile(dir / "a.dat",
                     testing::fromHex("5A 56 4B 33 00 81 00 00 00 00 00 00 00 A0 D0 80 00 00 04 07 "
                                      "C0 0D 00 98 40 00 00 00 00 04 00 06 20 00"));
  testing::makeFolders(dir / "files");
  testing::writeFile(dir / "files/a", std::string("A"));
  testing::writeFile(dir / "files/b", std::string());
  EXPECT_EQ(update(dir / "a.dat", dir / "files", dir / "a.dat").result.kind, Kind::kDone);
  // a holding 41 (A0 80, checksum 288), b empty at the table's offset 15.
  testing::Row a{0, 0, 288, 13, 1, "a"}, b{0, 0, 0, 15, 0, "b"};
  EXPECT_EQ(testing::toHex(testing::readFile(dir / "a.dat")),
            testing::toHex(testing::buildArchive(2, 15, testing::fromHex("A0 80"), {a, b})));
}

// Rows of one name are each compared with the one file, which extraction left holding the last
// row's bytes: while it holds some row's bytes every row stays (the archive byte for byte);
// edited, it replaces only the last row, which is reported, and the earlier rows stay.
TEST(ArchiveUpdate, RowsOfOneNameAreEachComparedWithTheOneFile) {
  const Layout layout{"two rows of one name, different contents",
                      {{bytesOf("early content")}, {bytesOf("late")}},
                      {{"dup.txt", 0, 1, 1}, {"dup.txt", 1, 2, 2}}};
  testing::TempDir dir;
  testing::writeFile(dir / "a.dat", build(layout));
  testing::makeFolders(dir / "files");
  testing::writeFile(dir / "files/dup.txt", std::string("late"));
  Updated updated = update(dir / "a.dat", dir / "files", dir / "out.dat");
  EXPECT_EQ(kindsOf(updated.outcomes), (std::vector<Kind>{Kind::kUnchanged, Kind::kUnchanged}));
  EXPECT_TRUE(testing::readFile(dir / "out.dat") == build(layout));

  testing::writeFile(dir / "files/dup.txt", std::string("edited"));
  updated = update(dir / "a.dat", dir / "files", dir / "out.dat");
  EXPECT_EQ(kindsOf(updated.outcomes),
            (std::vector<Kind>{Kind::kUnchanged, Kind::kReplaced, Kind::kSharesFile}));
  Layout expected = layout;
  expected.blobs[1].content = bytesOf("edited");
  EXPECT_TRUE(testing::readFile(dir / "out.dat") == build(expected));
}

// A damaged entry: with its file present it is replaced by the file; without, it is reported
// and its row stays exactly as it was.
TEST(ArchiveUpdate, DamagedEntryIsReplacedByItsFileOrKeptAndReported) {
  const Layout layout{"a damaged entry between whole ones",
                      {{bytesOf("whole")}, {bytesOf("also whole")}},
                      {{"whole", 0}, {"broken.bin", kDamagedBlob, 5, 6, 777}, {"also", 1}}};
  testing::TempDir dir;
  const Bytes archive = build(layout);
  testing::writeFile(dir / "a.dat", archive);
  writeFolder(layout, dir / "files");
  testing::writeFile(dir / "files/also", std::string("changed"));
  const Updated kept = update(dir / "a.dat", dir / "files", dir / "out.dat");
  EXPECT_EQ(kindsOf(kept.outcomes),
            (std::vector<Kind>{Kind::kUnchanged, Kind::kDamaged, Kind::kReplaced}));
  EXPECT_EQ(kept.summary.damaged, 1);
  const EntryRecord& broken = kept.entries[1];
  EXPECT_EQ(std::tie(broken.reserved1, broken.reserved2, broken.checksum, broken.offset,
                     broken.size, kept.names[1]),
            std::make_tuple(5, 6, 777u, 0x00FFFFFF, 5, std::string("broken.bin")));

  testing::writeFile(dir / "files/broken.bin", std::string("repaired"));
  const Updated replaced = update(dir / "a.dat", dir / "files", dir / "out.dat");
  EXPECT_EQ(kindsOf(replaced.outcomes),
            (std::vector<Kind>{Kind::kUnchanged, Kind::kReplaced, Kind::kReplaced}));
  EXPECT_EQ(replaced.entries[1].reserved1, 5);
  EXPECT_EQ(extract(dir / "out.dat", dir / "x"),
            (std::vector<Kind>{Kind::kDone, Kind::kDone, Kind::kDone}));
  EXPECT_EQ(testing::asString(testing::readFile(dir / "x/broken.bin")), "repaired");
}

// Coded bytes that two rows share stay while one of the rows keeps them; the changed row's new
// bytes follow them. When every row that shares them changes, they go.
TEST(ArchiveUpdate, SharedCodedBytesStayWhileARowKeepsThem) {
  const Layout layout{"two rows on one blob",
                      {{bytesOf("shared")}, {bytesOf("after")}},
                      {{"one", 0}, {"two", 0}, {"after", 1}}};
  testing::TempDir dir;
  testing::writeFile(dir / "a.dat", build(layout));
  writeFolder(layout, dir / "files");
  testing::writeFile(dir / "files/two", std::string("two's own"));
  update(dir / "a.dat", dir / "files", dir / "out.dat");
  Layout expected{"the new bytes right after the shared ones",
                  {{bytesOf("shared")}, {bytesOf("two's own")}, {bytesOf("after")}},
                  {{"one", 0}, {"two", 1}, {"after", 2}}};
  EXPECT_TRUE(testing::readFile(dir / "out.dat") == build(expected));

  testing::writeFile(dir / "files/one", std::string("one's own"));
  update(dir / "a.dat", dir / "files", dir / "out.dat");
  expected = {"both anew in the shared bytes' place",
              {{bytesOf("one's own")}, {bytesOf("two's own")}, {bytesOf("after")}},
              {{"one", 0}, {"two", 1}, {"after", 2}}};
  EXPECT_TRUE(testing::readFile(dir / "out.dat") == build(expected));
}

// An empty entry that gets content has no bytes of its own to replace: its new bytes follow
// the data area, before the table; bytes after the table stay after it.
TEST(ArchiveUpdate, AnEmptyEntryThatGetsContentFollowsTheDataArea) {
  const Layout layout{"an empty entry first",
                      {{{}}, {bytesOf("full"), true, 4}, {{}, false, 3}},
                      {{"empty", 0}, {"full", 1}},
                      bytesOf("END")};
  testing::TempDir dir;
  testing::writeFile(dir / "a.dat", build(layout));
  writeFolder(layout, dir / "files");
  testing::writeFile(dir / "files/empty", std::string("now full"));
  update(dir / "a.dat", dir / "files", dir / "out.dat");
  const Layout expected{"its bytes after the gap that ends the data area",
                        {{bytesOf("full"), true, 4}, {bytesOf("now full"), false, 3}},
                        {{"empty", 1}, {"full", 0}},
                        bytesOf("END")};
  EXPECT_TRUE(testing::readFile(dir / "out.dat") == build(expected));
}

// Changed files are coded by the coder given, here the compressing encoder at its best level,
// alike on one thread and on many; the kept entries stay as they were.
TEST(ArchiveUpdate, ChangedFilesAreCodedByTheCoderGiven) {
  const Layout layout{"three rows",
                      {{bytesOf("first")}, {text("middle ", 5000), true}, {bytesOf("last")}},
                      {{"first", 0}, {"middle", 1}, {"last", 2}}};
  testing::TempDir dir;
  testing::writeFile(dir / "a.dat", build(layout));
  writeFolder(layout, dir / "files");
  const Bytes content = text("a changed middle, repeating itself ", 100000);
  testing::writeFile(dir / "files/middle", content);
  Bytes outputs[2];
  for (int run = 0; run < 2; ++run) {
    const platform::Folder here = platform::Folder::current();
    ArchiveUpdate update;
    update.setThreads(run == 0 ? 1 : 8);
    update.setCoder([] { return std::make_unique<EntryEncoder>(CompressionLevel::kBest); });
    ASSERT_EQ(update.open(here, dir / "a.dat").kind, Kind::kDone);
    ASSERT_EQ(update.write(here, dir / "files", dir / "out.dat", [](const Outcome&) {}).kind,
              Kind::kDone);
    outputs[run] = testing::readFile(dir / "out.dat");
    const EntryRecord& middle = update.entries()[1];
    const EntryRecord& last = update.entries()[2];
    EXPECT_LT(last.offset - middle.offset, literalCodes(content).size() / 2);
  }
  EXPECT_TRUE(outputs[0] == outputs[1]);
  const Bytes original = build(layout);
  // The first entry's 6 coded bytes stay where they were; the last's follow the new middle.
  EXPECT_TRUE(Bytes(outputs[0].begin() + 13, outputs[0].begin() + 19) ==
              Bytes(original.begin() + 13, original.begin() + 19));
  EXPECT_EQ(extract(dir / "out.dat", dir / "x"),
            (std::vector<Kind>{Kind::kDone, Kind::kDone, Kind::kDone}));
  EXPECT_TRUE(testing::readFile(dir / "x/middle") == content);
  EXPECT_EQ(testing::asString(testing::readFile(dir / "x/last")), "last");
}

// A changed file that is gone by the time it would be coded leaves its row as it was, its coded
// bytes where they were: the archive comes out as it went in. Whether its bytes were its own
// (cut out for the new ones) or shared with a row that stays.
TEST(ArchiveUpdate, AChangedFileThatVanishesKeepsItsRow) {
  const Layout layout{"a row of its own and two rows on one blob",
                      {{bytesOf("own")}, {bytesOf("shared"), true}, {bytesOf("last")}},
                      {{"own", 0}, {"one", 1}, {"two", 1}, {"last", 2}}};
  testing::TempDir dir;
  const Bytes archive = build(layout);
  testing::writeFile(dir / "a.dat", archive);
  for (const char* changed : {"own", "two"}) {
    for (int threads : {1, 8}) {
      SCOPED_TRACE(std::string(changed) + ", threads " + std::to_string(threads));
      writeFolder(layout, dir / "files");
      testing::writeFile(dir / "files/" + changed, std::string("changed"));
      testing::writeFile(dir / "files/last", std::string("changed too"));
      const platform::Folder here = platform::Folder::current();
      ArchiveUpdate update;
      update.setThreads(threads);
      ASSERT_EQ(update.open(here, dir / "a.dat").kind, Kind::kDone);
      std::vector<Kind> kinds;
      const Outcome result =
          update.write(here, dir / "files", dir / "out.dat", [&](const Outcome& o) {
            if (o.kind == Kind::kBegin || o.kind == Kind::kTableBegins) return;
            kinds.push_back(o.kind);
            // Gone once compared, before it is coded.
            if (o.kind == Kind::kReplaced && o.index != 3)
              unlink((dir / "files/" + changed).c_str());
          });
      EXPECT_EQ(result.kind, Kind::kDone);
      EXPECT_EQ(kinds.back(), Kind::kOpenFailed);
      EXPECT_EQ(update.summary().replaced, 1);
      EXPECT_EQ(update.summary().unreadable, 1);
      Layout expected = layout;
      expected.blobs[2].content = bytesOf("changed too");
      EXPECT_TRUE(testing::readFile(dir / "out.dat") == build(expected));
    }
  }
}

// Files that no row names are left out and reported, or with --add appended after the original
// rows in collection order (depth first, bytewise), with reserved values 0. Names beginning with
// a dot and the archive itself are never taken.
TEST(ArchiveUpdate, FilesNoRowNamesAreReportedOrAdded) {
  const Layout layout{
      "two rows", {{bytesOf("one")}, {bytesOf("two"), true}}, {{"one", 0, 3, 4}, {"two", 1}}};
  testing::TempDir dir;
  const Bytes archive = build(layout);
  writeFolder(layout, dir / "files");
  testing::writeFile(dir / "files/a.dat", archive);
  testing::makeFolders(dir / "files/sub");
  testing::writeFile(dir / "files/sub/new.txt", std::string("new"));
  testing::writeFile(dir / "files/z.txt", std::string("zed"));
  testing::writeFile(dir / "files/.hidden", std::string("never"));
  const std::string archivePath = dir / "files/a.dat";

  const Updated reported = update(archivePath, dir / "files", dir / "out.dat");
  EXPECT_EQ(kindsOf(reported.outcomes),
            (std::vector<Kind>{Kind::kUnchanged, Kind::kUnchanged, Kind::kNotInArchive,
                               Kind::kNotInArchive}));
  EXPECT_EQ(reported.outcomes[2].path, dir / "files/sub/new.txt");
  EXPECT_EQ(reported.outcomes[3].path, dir / "files/z.txt");
  EXPECT_EQ(reported.summary.notInArchive, 2);
  EXPECT_TRUE(testing::readFile(dir / "out.dat") == archive);

  const Updated added = update(archivePath, dir / "files", dir / "out.dat", {true, 8});
  EXPECT_EQ(kindsOf(added.outcomes),
            (std::vector<Kind>{Kind::kUnchanged, Kind::kUnchanged, Kind::kAdded, Kind::kAdded}));
  EXPECT_EQ(added.outcomes[2].index, 2);
  EXPECT_EQ(added.outcomes[3].path, dir / "files/z.txt");
  Layout expected = layout;
  expected.blobs.push_back({bytesOf("new")});
  expected.blobs.push_back({bytesOf("zed")});
  expected.rows.push_back({"new.txt", 2});
  expected.rows.push_back({"z.txt", 3});
  EXPECT_TRUE(testing::readFile(dir / "out.dat") == build(expected));
  EXPECT_EQ(added.summary.added, 2);
}

// -o writes the result elsewhere and leaves the archive as it was; a target that is a folder,
// or whose folder is missing, is refused before anything is written; a folder that cannot be
// listed is fatal.
TEST(ArchiveUpdate, TargetsAndFolders) {
  const Layout layout{"one row", {{bytesOf("one")}}, {{"one", 0}}};
  testing::TempDir dir;
  const Bytes archive = build(layout);
  testing::writeFile(dir / "a.dat", archive);
  testing::makeFolders(dir / "files");
  testing::writeFile(dir / "files/one", std::string("changed"));
  EXPECT_EQ(update(dir / "a.dat", dir / "files", dir / "out.dat").result.kind, Kind::kDone);
  EXPECT_TRUE(testing::readFile(dir / "a.dat") == archive);
  EXPECT_FALSE(testing::readFile(dir / "out.dat") == archive);

  testing::makeFolders(dir / "folder.dat");
  for (const std::string& target : {dir / "folder.dat", dir / "missing/out.dat"}) {
    const Updated refused = update(dir / "a.dat", dir / "files", target);
    EXPECT_EQ(refused.result.kind, Kind::kCreateFailed) << target;
    EXPECT_EQ(refused.result.path, target);
    EXPECT_TRUE(refused.outcomes.empty());
  }
  const Updated unlisted = update(dir / "a.dat", dir / "nowhere", dir / "a.dat");
  EXPECT_EQ(unlisted.result.kind, Kind::kListFailed);
  EXPECT_TRUE(testing::readFile(dir / "a.dat") == archive);
  EXPECT_TRUE(testing::temporaryFilesUnder(dir.path()).empty());
}

// A failure while writing (a file-size limit, as a full disk gives) leaves the archive as it
// was and no temporary file beside it.
TEST(ArchiveUpdate, AFailureWhileWritingLeavesTheArchiveUntouched) {
  const Layout layout{"one row", {{text("content ", 100000)}}, {{"big", 0}}};
  testing::TempDir dir;
  const Bytes archive = build(layout);
  testing::writeFile(dir / "a.dat", archive);
  testing::makeFolders(dir / "files");
  testing::writeFile(dir / "files/big", text("changed ", 100000));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{50000, 50000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const Kind kind = update(dir / "a.dat", dir / "files", dir / "a.dat").result.kind;
    _exit(kind == Kind::kWriteFailed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(testing::readFile(dir / "a.dat") == archive);
  EXPECT_TRUE(testing::temporaryFilesUnder(dir.path()).empty());
}

}  // namespace
}  // namespace datrepack
