#include "extract/archive_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <tuple>

#include "extract/extract_test_hooks.h"
#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::Bytes;
using testing::fromHex;

const Bytes kOneFile = testing::goldenArchive("one_file");
const Bytes kTwoFiles = testing::goldenArchive("two_files");

using K = Outcome::Kind;

// One outcome as the reader tells it: its kind, the name of the entry it concerns (none for
// the archive's own), and for kBegin the entry's running number.
using Told = std::tuple<Outcome::Kind, std::string, std::int64_t>;

Told opened(K kind = K::kDone) { return {kind, "", 0}; }
Told begins(std::int64_t number, const std::string& name) { return {K::kBegin, name, number}; }
Told ends(K kind, const std::string& name) { return {kind, name, 0}; }

// Opens `archive` and extracts every entry into `folder`; returns the outcome of open(), then
// every outcome of the extraction (none when the archive did not open).
std::vector<Told> extract(ArchiveReader& reader, const std::string& archive,
                          const std::string& folder) {
  const platform::Folder here = platform::Folder::current();
  std::vector<Told> told = {opened(reader.open(here, archive).kind)};
  reader.extractAll(platform::Folder::open(here, folder), [&](const Outcome& outcome) {
    const std::string name = outcome.index >= 0 ? std::string(reader.name(outcome.index)) : "";
    told.emplace_back(outcome.kind, name, outcome.kind == K::kBegin ? outcome.count : 0);
  });
  return told;
}

// The outcomes of extracting `rows` entries that all extract, in table order.
std::vector<Told> allDone(const std::vector<std::string>& names) {
  std::vector<Told> told = {opened()};
  for (std::size_t i = 0; i < names.size(); ++i) {
    told.push_back(begins(static_cast<std::int64_t>(i) + 1, names[i]));
    told.push_back(ends(K::kDone, names[i]));
  }
  return told;
}

// An archive file in a fresh folder, extracted into an "out" folder beside it.
class Extraction : public ::testing::Test {
 protected:
  void SetUp() override { testing::makeFolders(dir_ / "out"); }
  std::vector<Told> run(const Bytes& archive) {
    testing::writeFile(dir_ / "a.dat", archive);
    ArchiveReader reader;
    return extract(reader, dir_ / "a.dat", dir_ / "out");
  }
  std::vector<std::string> files() { return testing::listFolder(dir_ / "out"); }
  Bytes file(const std::string& name) { return testing::readFile(dir_ / "out/" + name); }
  testing::TempDir dir_;
};

// Every golden archive gives back exactly the files of its folder, each announced in turn.
TEST_F(Extraction, WorkedArchives) {
  for (const testing::GoldenArchive& golden : testing::goldenArchives()) {
    for (const std::string& name : files()) unlink((dir_ / ("out/" + name)).c_str());
    std::vector<std::string> names;
    for (const auto& entry : golden.files) names.push_back(entry.first);
    EXPECT_EQ(run(golden.archive), allDone(names)) << golden.name;
    EXPECT_EQ(files(), names) << golden.name;
    for (const auto& [name, content] : golden.files) EXPECT_EQ(file(name), content) << name;
  }
}

TEST_F(Extraction, NoEntriesWritesNothing) {
  EXPECT_EQ(run(testing::goldenArchive("no_files")), allDone({}));
  EXPECT_TRUE(files().empty());
}

TEST_F(Extraction, RowsOutOfFileOrderWithGapsAndDuplicateNames) {
  // Data: [gap 2 bytes] "ab" literals, [gap] "xyz" as a literal and a run, "cd" literals.
  const Bytes ab = testing::BitWriter().literal('a').literal('b').bytes();
  const Bytes xxx = testing::BitWriter().literal('x').copy(1, 0).bytes();
  const Bytes cd = testing::BitWriter().literal('c').literal('d').bytes();
  Bytes data;
  auto append = [&data](const Bytes& bytes) {
    const auto at = static_cast<std::uint32_t>(13 + data.size());
    for (std::uint8_t b : bytes) data.push_back(b);
    return at;
  };
  append({0xFF, 0xFF});
  const std::uint32_t abAt = append(ab);
  append({0xEE});
  const std::uint32_t xxxAt = append(xxx);
  const std::uint32_t cdAt = append(cd);
  const std::vector<testing::Row> rows = {
      {7, 9, 12345, cdAt, 2, "same"},  // reserved values and checksum are never compared
      {0, 0, 0, xxxAt, 4, "run"},
      {0, 0, 0, abAt, 2, "same"},  // the later row of a name wins
  };
  const Bytes archive =
      testing::buildArchive(3, static_cast<std::uint32_t>(13 + data.size()), data, rows);
  EXPECT_EQ(run(archive), allDone({"same", "run", "same"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"run", "same"}));
  EXPECT_EQ(testing::asString(file("same")), "ab");
  EXPECT_EQ(testing::asString(file("run")), "xxxx");
}

TEST_F(Extraction, ReplacesAnExistingFileAndALinkWithoutWritingThroughIt) {
  testing::writeFile(dir_ / "out/a.txt", std::string("old content"));
  testing::writeFile(dir_ / "outside", std::string("keep"));
  const Bytes archive =
      testing::buildArchive({{"a.txt", testing::BitWriter().literal('n').bytes(), 1},
                             {"link", testing::BitWriter().literal('L').bytes(), 1},
                             {"hard", testing::BitWriter().literal('H').bytes(), 1}});
  ASSERT_EQ(symlink((dir_ / "outside").c_str(), (dir_ / "out/link").c_str()), 0);
  ASSERT_EQ(link((dir_ / "outside").c_str(), (dir_ / "out/hard").c_str()), 0);
  run(archive);
  EXPECT_EQ(testing::asString(file("a.txt")), "n");
  EXPECT_EQ(testing::asString(file("link")), "L");
  EXPECT_EQ(testing::asString(file("hard")), "H");
  EXPECT_EQ(testing::asString(testing::readFile(dir_ / "outside")), "keep");
  struct stat info;
  ASSERT_EQ(lstat((dir_ / "out/link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

// The destination is held open: renamed and replaced by a link to a folder elsewhere before a
// file is written, it still receives every file, and the link's target none.
TEST_F(Extraction, AFolderSwappedForALinkDoesNotRedirectTheFiles) {
  testing::makeFolders(dir_ / "elsewhere");
  testing::writeFile(dir_ / "a.dat", kTwoFiles);
  const platform::Folder here = platform::Folder::current();
  const platform::Folder out = platform::Folder::open(here, dir_ / "out");
  ASSERT_EQ(std::rename((dir_ / "out").c_str(), (dir_ / "moved").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "elsewhere").c_str(), (dir_ / "out").c_str()), 0);
  ArchiveReader reader;
  ASSERT_EQ(reader.open(here, dir_ / "a.dat").kind, Outcome::Kind::kDone);
  reader.extractAll(out, [](const Outcome&) {});
  EXPECT_EQ(testing::listFolder(dir_ / "moved"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(testing::listFolder(dir_ / "elsewhere").empty());
}

TEST_F(Extraction, HostileNamesAreRefusedAndTheRestExtracted) {
  const Bytes one = testing::BitWriter().literal('1').bytes();
  std::vector<testing::CodedEntry> entries;
  const char* hostile[] = {"..\\x", "/x", "C:x", "a\\..\\..\\x", "../x", "\\x"};
  for (const char* name : hostile) entries.push_back({name, one, 1});
  entries.push_back({"ok", one, 1});
  std::vector<Told> expected = {opened()};
  const int n = static_cast<int>(entries.size());
  for (int i = 0; i < n - 1; ++i) {
    expected.push_back(begins(i + 1, hostile[i]));
    expected.push_back(ends(K::kNameRefused, hostile[i]));
  }
  expected.push_back(begins(n, "ok"));
  expected.push_back(ends(K::kDone, "ok"));
  EXPECT_EQ(run(testing::buildArchive(entries)), expected);
  EXPECT_EQ(files(), std::vector<std::string>{"ok"});
  EXPECT_EQ(testing::listFolder(dir_.path()), (std::vector<std::string>{"a.dat", "out"}));
}

// A missing folder part is made; one that stands as a file is left alone and its entry fails
// as an uncreatable file does.
TEST_F(Extraction, FolderPartsAreMadeAndAFileInTheWayIsReported) {
  const Bytes one = testing::BitWriter().literal('1').bytes();
  testing::writeFile(dir_ / "out/file", std::string("mine"));
  EXPECT_EQ(run(testing::buildArchive({{"sub/x", one, 1}, {"file\\y", one, 1}, {"ok", one, 1}})),
            (std::vector<Told>{opened(), begins(1, "sub/x"), ends(K::kDone, "sub/x"),
                               begins(2, "file\\y"), ends(K::kBlockedByFile, "file\\y"),
                               begins(3, "ok"), ends(K::kDone, "ok")}));
  EXPECT_EQ(files(), (std::vector<std::string>{"file", "ok", "sub"}));  // no temporary file
  EXPECT_EQ(testing::asString(testing::readFile(dir_ / "out/sub/x")), "1");
  EXPECT_EQ(testing::asString(testing::readFile(dir_ / "out/file")), "mine");
}

TEST_F(Extraction, OpenFailures) {
  const platform::Folder here = platform::Folder::current();
  {
    ArchiveReader reader;
    EXPECT_EQ(reader.open(here, std::string_view()).kind, K::kNameMissing);
    EXPECT_EQ(reader.open(here, "").kind, K::kNameMissing);
    std::vector<Outcome::Kind> told;
    reader.extractAll(platform::Folder::open(here, dir_ / "out"),
                      [&](const Outcome& outcome) { told.push_back(outcome.kind); });
    EXPECT_TRUE(told.empty());
  }
  const std::string missing = dir_ / "missing.dat";
  EXPECT_EQ(run({}), std::vector<Told>{opened(K::kNotAnArchive)});
  for (const std::string& path : {missing, dir_.path()}) {  // a folder is not an archive file
    ArchiveReader reader;
    const Outcome outcome = reader.open(here, path);
    EXPECT_EQ(outcome.kind, K::kOpenFailed) << path;
    EXPECT_EQ(outcome.path, path);
  }
}

// Damaged archives: each is told as such, and no file appears.
TEST_F(Extraction, DamagedArchives) {
  const K kTable = K::kTableDamaged;
  const K kIdentifier = K::kNotAnArchive;
  Bytes nameWithoutNul =
      testing::buildArchive(1, 13, {}, {{0, 0, 0, 13, 0, std::string(300, 'n')}});
  const struct {
    const char* what;
    Bytes archive;
    K opened;  // what open() tells
  } cases[] = {
      {"empty file", {}, kIdentifier},
      {"three bytes", fromHex("5A 56 4B"), kIdentifier},
      {"a text file", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, kIdentifier},
      {"wrong identifier", fromHex("5A 56 4B 34 00 00 D0 00 00 00 00 00 00"), kIdentifier},
      {"identifier only", fromHex("5A 56 4B 33"), kTable},
      {"count huge", testing::buildArchive(0x7FFFFFFF, 13, {}, {}), kTable},
      {"count negative", testing::buildArchive(0x80000000u, 13, {}, {}), kTable},
      {"table offset past the end", testing::buildArchive(0, 14, {}, {}), kTable},
      {"table offset negative", testing::buildArchive(0, 0xFFFFFFF0u, {}, {}), kTable},
      {"more rows than the table holds", testing::buildArchive(2, 13, {}, {{0, 0, 0, 13, 0, "x"}}),
       kTable},
      {"a name without NUL in 256 bytes", nameWithoutNul, kTable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.archive), std::vector<Told>{opened(c.opened)}) << c.what;
    EXPECT_TRUE(files().empty()) << c.what;
  }
}

TEST_F(Extraction, DamagedEntriesAreReportedAndGetNoFile) {
  const Bytes one = testing::BitWriter().literal('1').bytes();
  Bytes data = one;
  const struct {
    const char* name;
    std::uint32_t offset, size;
  } bad[] = {
      {"size-beyond-the-file", 13, 100000},
      {"offset-past-the-end", 100000, 0},
      {"offset-negative", 0xFFFFFFFFu, 1},
      {"size-negative", 13, 0xFFFFFFFFu},
  };
  std::vector<testing::Row> rows;
  for (const auto& b : bad) rows.push_back({0, 0, 0, b.offset, b.size, b.name});
  rows.push_back({0, 0, 0, 13, 1, "good"});
  const Bytes archive =
      testing::buildArchive(static_cast<std::uint32_t>(rows.size()), 15, data, rows);
  std::vector<Told> expected = {opened()};
  const int n = static_cast<int>(rows.size());
  for (int i = 0; i < n - 1; ++i) {
    expected.push_back(begins(i + 1, bad[i].name));
    expected.push_back(ends(K::kDamaged, bad[i].name));
  }
  expected.push_back(begins(n, "good"));
  expected.push_back(ends(K::kDone, "good"));
  EXPECT_EQ(run(archive), expected);
  EXPECT_EQ(files(), std::vector<std::string>{"good"});
}

TEST_F(Extraction, DataRunningPastTheEndIsDamaged) {
  // The table first, then the coded data B0 80 as the file's last two bytes, with size 3: it
  // decodes only by reading past the end.
  Bytes archive = testing::buildArchive(1, 13, {}, {{0, 0, 0, 0, 3, "cut"}});
  const auto dataAt = static_cast<std::uint8_t>(archive.size());
  archive = testing::buildArchive(1, 13, {}, {{0, 0, 0, dataAt, 3, "cut"}});
  ASSERT_EQ(archive.size(), dataAt);
  archive.push_back(0xB0);
  archive.push_back(0x80);
  EXPECT_EQ(run(archive),
            (std::vector<Told>{opened(), begins(1, "cut"), ends(K::kDamaged, "cut")}));
  EXPECT_TRUE(files().empty());
}

TEST_F(Extraction, TruncatedAtEveryLength) {
  // A valid archive with copy codes, cut at every length from the whole down: each length is
  // told as the bytes left allow, and never gives a wrong file. With the table last, as the
  // writer puts it, any cut loses the table; with the table first, a cut loses the entries
  // whose data it reaches into, one by one.
  Bytes content(300);
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<std::uint8_t>("abcab"[i % 5]);
  const Bytes first = testing::encodeWithCopies(content);
  const Bytes second = fromHex("A0 80");
  const Bytes tableLast = testing::buildArchive({{"first", first, 300}, {"second", second, 1}});
  // The table first: its rows' offsets (below 256, as the placeholders are) keep its length.
  auto tableFirst = [&](std::uint32_t firstAt, std::uint32_t secondAt) {
    return testing::buildArchive(
        2, 13, {}, {{0, 0, 0, firstAt, 300, "first"}, {0, 0, 0, secondAt, 1, "second"}});
  };
  const auto dataAt = static_cast<std::uint32_t>(tableFirst(200, 200).size());
  Bytes dataLast = tableFirst(dataAt, dataAt + static_cast<std::uint32_t>(first.size()));
  ASSERT_EQ(dataLast.size(), dataAt);
  dataLast.insert(dataLast.end(), first.begin(), first.end());
  dataLast.insert(dataLast.end(), second.begin(), second.end());
  for (const bool table : {true, false}) {
    const Bytes& archive = table ? tableLast : dataLast;
    const std::size_t tableEnd = table ? archive.size() : dataAt;
    for (std::size_t length = archive.size() + 1; length-- > 0;) {
      SCOPED_TRACE(testing::message(table ? "table last, length %d" : "table first, length %d",
                                    static_cast<int>(length)));
      for (const std::string& name : files()) unlink((dir_ / ("out/" + name)).c_str());
      const std::vector<Told> told =
          run(Bytes(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(length)));
      if (length < tableEnd) {
        EXPECT_EQ(told,
                  std::vector<Told>{opened(length < 4 ? K::kNotAnArchive : K::kTableDamaged)});
        EXPECT_TRUE(files().empty());
        continue;
      }
      // An entry is whole when the bytes left reach its data's last byte.
      const bool firstWhole = table || length >= dataAt + first.size();
      const bool secondWhole = table || length == archive.size();
      EXPECT_EQ(told, (std::vector<Told>{opened(), begins(1, "first"),
                                         ends(firstWhole ? K::kDone : K::kDamaged, "first"),
                                         begins(2, "second"),
                                         ends(secondWhole ? K::kDone : K::kDamaged, "second")}));
      std::vector<std::string> made;
      if (firstWhole) made.push_back("first");
      if (secondWhole) made.push_back("second");
      EXPECT_EQ(files(), made);
      if (firstWhole) {
        EXPECT_EQ(file("first"), content);
      }
      if (secondWhole) {
        EXPECT_EQ(file("second"), Bytes{0x41});
      }
    }
  }
}

TEST_F(Extraction, UnwritableFolderReportsCreateFailure) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores file modes";
  chmod((dir_ / "out").c_str(), 0555);
  EXPECT_EQ(run(kOneFile),
            (std::vector<Told>{opened(), begins(1, "a.txt"), ends(K::kCreateFailed, "a.txt")}));
}

}  // namespace
}  // namespace datrepack

namespace datrepack {
namespace {

// Many entries with every kind of outcome: the outcomes and the files are the same on one
// thread and on many.
TEST(ExtractionThreads, ManyThreadsGiveTheSameOutcomesAndFiles) {
  std::mt19937 random(9);
  std::vector<testing::CodedEntry> entries;
  for (int i = 0; i < 300; ++i) {
    testing::Bytes content(random() % 3000);
    for (auto& b : content) b = static_cast<std::uint8_t>(random() % 4);
    // Duplicates among the names: the later row wins.
    std::string name = testing::message("f%d", static_cast<int>(random() % 200));
    if (i % 37 == 5) name = testing::message("../escape%d", i);
    testing::Bytes coded = testing::encodeWithCopies(content, static_cast<std::uint32_t>(i));
    auto size = static_cast<std::uint32_t>(content.size());
    if (i % 41 == 7) size += 100000;  // cannot be genuine
    entries.push_back({name, coded, size});
  }
  const testing::Bytes archive = testing::buildArchive(entries);
  std::vector<Told> outcomes[2];
  std::vector<std::pair<std::string, testing::Bytes>> trees[2];
  for (int run = 0; run < 2; ++run) {
    testing::TempDir dir;
    testing::writeFile(dir / "a.dat", archive);
    testing::makeFolders(dir / "out");
    ArchiveReader reader;
    reader.setThreads(run == 0 ? 1 : 8);
    outcomes[run] = extract(reader, dir / "a.dat", dir / "out");
    for (const std::string& name : testing::listFolder(dir / "out")) {
      trees[run].emplace_back(name, testing::readFile(dir / ("out/" + name)));
    }
  }
  EXPECT_EQ(outcomes[0], outcomes[1]);
  EXPECT_EQ(trees[0], trees[1]);
  EXPECT_GT(trees[0].size(), 100u);
}

}  // namespace
}  // namespace datrepack

namespace datrepack {
namespace {

// One outcome as a test compares it: kind, entry, running number, system error.
using Seen = std::tuple<Outcome::Kind, std::int64_t, std::int64_t, int>;

Seen seen(Outcome::Kind kind, std::int64_t index, std::int64_t count = 0, int error = 0) {
  return {kind, index, count, error};
}

// The outcomes a front end of its own receives: in table order on one thread and on many, each
// with the entry it concerns and, where the system gave one, its error.
class ExtractionOutcomes : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { testing::makeFolders(dir_ / "out"); }
  std::vector<Seen> extract(const Bytes& archive, const std::vector<std::int32_t>* rows = nullptr,
                            bool verify = false) {
    testing::writeFile(dir_ / "a.dat", archive);
    const platform::Folder here = platform::Folder::current();
    reader_.setThreads(GetParam());
    EXPECT_EQ(reader_.open(here, dir_ / "a.dat").kind, Outcome::Kind::kDone);
    std::vector<Seen> outcomes;
    const Reporter report = [&](const Outcome& o) {
      outcomes.push_back(seen(o.kind, o.index, o.count, o.error));
    };
    const platform::Folder out = platform::Folder::open(here, dir_ / "out");
    if (verify) {
      reader_.verifyAll(report);
    } else if (rows != nullptr) {
      reader_.extractEntries(out, *rows, report);
    } else {
      reader_.extractAll(out, report);
    }
    return outcomes;
  }
  std::string file(const std::string& name) {
    return testing::asString(testing::readFile(dir_ / ("out/" + name)));
  }
  testing::TempDir dir_;
  ArchiveReader reader_;
};

Bytes literals(const std::string& text) {
  testing::BitWriter bits;
  for (char c : text) bits.literal(static_cast<std::uint8_t>(c));
  return bits.bytes();
}

TEST_P(ExtractionOutcomes, EachEntryInTableOrderWithWhatItConcerns) {
  testing::writeFile(dir_ / "out/file", std::string("mine"));
  const Bytes archive = testing::buildArchive({{"ok", literals("ok"), 2},
                                               {"../x", literals("x"), 1},
                                               {"cut", literals("c"), 100000},
                                               {"file/x", literals("s"), 1},
                                               {"two", literals("2"), 1}});
  using K = Outcome::Kind;
  EXPECT_EQ(
      extract(archive),
      (std::vector<Seen>{seen(K::kBegin, 0, 1), seen(K::kDone, 0), seen(K::kBegin, 1, 2),
                         seen(K::kNameRefused, 1), seen(K::kBegin, 2, 3), seen(K::kDamaged, 2),
                         seen(K::kBegin, 3, 4), seen(K::kBlockedByFile, 3, 0, ENOTDIR),
                         seen(K::kBegin, 4, 5), seen(K::kDone, 4)}));
  EXPECT_EQ(testing::listFolder(dir_ / "out"), (std::vector<std::string>{"file", "ok", "two"}));
}

TEST_P(ExtractionOutcomes, KeepExistingLeavesWhatStandsAndReportsIt) {
  testing::writeFile(dir_ / "out/a", std::string("old"));
  reader_.setKeepExisting(true);
  // The second row of c finds the file the first one made.
  const Bytes archive = testing::buildArchive({{"a", literals("new"), 3},
                                               {"b", literals("b"), 1},
                                               {"c", literals("c1"), 2},
                                               {"c", literals("c2"), 2}});
  using K = Outcome::Kind;
  EXPECT_EQ(extract(archive),
            (std::vector<Seen>{seen(K::kBegin, 0, 1), seen(K::kKept, 0), seen(K::kBegin, 1, 2),
                               seen(K::kDone, 1), seen(K::kBegin, 2, 3), seen(K::kDone, 2),
                               seen(K::kBegin, 3, 4), seen(K::kKept, 3)}));
  EXPECT_EQ(file("a"), "old");
  EXPECT_EQ(file("b"), "b");
  EXPECT_EQ(file("c"), "c1");
}

TEST_P(ExtractionOutcomes, SelectedRowsOnlyInTheOrderGiven) {
  const Bytes archive = testing::buildArchive(
      {{"a", literals("a"), 1}, {"b", literals("b"), 1}, {"c", literals("c"), 1}});
  const std::vector<std::int32_t> rows = {2, 0};
  using K = Outcome::Kind;
  EXPECT_EQ(extract(archive, &rows), (std::vector<Seen>{seen(K::kBegin, 2, 1), seen(K::kDone, 2),
                                                        seen(K::kBegin, 0, 2), seen(K::kDone, 0)}));
  EXPECT_EQ(testing::listFolder(dir_ / "out"), (std::vector<std::string>{"a", "c"}));
}

// Rows that share one end code each claim as much as an entry alone may; together they pass
// eight times the archive's size, so the later ones are damaged, decoding and extracting alike,
// unless the bound is lifted.
TEST_P(ExtractionOutcomes, SharedRowsPastTheOutputBoundAreDamagedUnlessItIsLifted) {
  // The end code, and room enough that a row's size takes two bytes.
  Bytes endCode = testing::BitWriter().endCode().bytes();
  endCode.resize(16);
  auto build = [&](std::uint32_t size) {
    std::vector<testing::Row> rows;
    for (const char* name : {"a", "b", "c"}) rows.push_back({0, 0, 0, 13, size, name});
    return testing::buildArchive(3, 13 + static_cast<std::uint32_t>(endCode.size()), endCode, rows);
  };
  const std::size_t fileSize = build(256).size();
  const auto size = static_cast<std::uint32_t>(8 * (fileSize - 13));
  ASSERT_GE(size, 256u);
  const Bytes archive = build(size);
  ASSERT_EQ(archive.size(), fileSize);
  testing::writeFile(dir_ / "a.dat", archive);
  const platform::Folder here = platform::Folder::current();
  const platform::Folder out = platform::Folder::open(here, dir_ / "out");
  enum class Run { kExtract, kVerify, kExtractUnbounded };
  auto outcomes = [&](Run run) {
    ArchiveReader reader;
    reader.setThreads(GetParam());
    ExtractTestHooks::setOutputBound(reader, run != Run::kExtractUnbounded);
    EXPECT_EQ(reader.open(here, dir_ / "a.dat").kind, Outcome::Kind::kDone);
    std::vector<Seen> seenNow;
    // The coded bytes that verifying tells are no matter here.
    const Reporter report = [&](const Outcome& o) { seenNow.push_back(seen(o.kind, o.index)); };
    if (run == Run::kVerify) {
      reader.verifyAll(report);
    } else {
      reader.extractAll(out, report);
    }
    return seenNow;
  };
  using K = Outcome::Kind;
  const std::vector<Seen> bounded = {seen(K::kBegin, 0), seen(K::kDone, 0),
                                     seen(K::kBegin, 1), seen(K::kDamaged, 1),
                                     seen(K::kBegin, 2), seen(K::kDamaged, 2)};
  EXPECT_EQ(outcomes(Run::kExtract), bounded);
  EXPECT_EQ(testing::listFolder(dir_ / "out"), std::vector<std::string>{"a"});
  EXPECT_EQ(outcomes(Run::kVerify), bounded);
  EXPECT_EQ(outcomes(Run::kExtractUnbounded),
            (std::vector<Seen>{seen(K::kBegin, 0), seen(K::kDone, 0), seen(K::kBegin, 1),
                               seen(K::kDone, 1), seen(K::kBegin, 2), seen(K::kDone, 2)}));
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_EQ(testing::readFile(dir_ / ("out/" + std::string(name))), Bytes(size, 0)) << name;
  }
}

TEST_P(ExtractionOutcomes, VerifyDecodesWithoutWritingAndTellsTheCodedBytes) {
  Bytes content(300);
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<std::uint8_t>("abcab"[i % 5]);
  const Bytes copies = testing::encodeWithCopies(content);
  // Names are not looked at: nothing is written.
  const Bytes archive = testing::buildArchive(
      {{"../first", copies, 300}, {"second", fromHex("A0 80"), 1}, {"cut", fromHex("B0"), 100000}});
  using K = Outcome::Kind;
  EXPECT_EQ(extract(archive, nullptr, true),
            (std::vector<Seen>{seen(K::kBegin, 0, 1),
                               seen(K::kDone, 0, static_cast<std::int64_t>(copies.size())),
                               seen(K::kBegin, 1, 2), seen(K::kDone, 1, 2), seen(K::kBegin, 2, 3),
                               seen(K::kDamaged, 2)}));
  EXPECT_TRUE(testing::listFolder(dir_ / "out").empty());
  EXPECT_EQ(testing::listFolder(dir_.path()), (std::vector<std::string>{"a.dat", "out"}));
}

TEST_P(ExtractionOutcomes, VerifyComparesTheSumOfTheCodedBytesTheDataSpans) {
  // "ab" as literals is B0 D8 80, whose sum is 0x208; a byte EE lies after it, before the next
  // entry. The sum runs from the row's offset to the byte that holds the last bit read: a row
  // that counts the byte up to the next entry differs.
  const Bytes data = {0xB0, 0xD8, 0x80, 0xEE, 0xB0, 0xD8, 0x80};
  const auto row = [](std::uint32_t checksum, std::uint32_t offset, const char* name) {
    return testing::Row{0, 0, checksum, offset, 2, name};
  };
  const Bytes archive = testing::buildArchive(
      3, 20, data,
      {row(0x208, 13, "exact"), row(0x208 + 0xEE, 13, "to the next entry"), row(0x207, 17, "off")});
  using K = Outcome::Kind;
  EXPECT_EQ(extract(archive, nullptr, true),
            (std::vector<Seen>{seen(K::kBegin, 0, 1), seen(K::kDone, 0, 3), seen(K::kBegin, 1, 2),
                               seen(K::kChecksumDiffers, 1, 3), seen(K::kBegin, 2, 3),
                               seen(K::kChecksumDiffers, 2, 3)}));
}

// Spellings of one path are rows of one name: the last row's bytes stand there, though the
// earlier rows take far longer to decode.
TEST_P(ExtractionOutcomes, SpellingsOfOnePathAreRowsOfOneName) {
  testing::makeFolders(dir_ / "out/sub");
  const std::string large(4 << 20, 'x');
  const auto size = static_cast<std::uint32_t>(large.size());
  const Bytes archive = testing::buildArchive({{"sub/./x", literals(large), size},
                                               {"sub//x", literals(large), size},
                                               {"alone", literals("a"), 1},
                                               {"sub/x", literals("last"), 4}});
  using K = Outcome::Kind;
  EXPECT_EQ(extract(archive),
            (std::vector<Seen>{seen(K::kBegin, 0, 1), seen(K::kDone, 0), seen(K::kBegin, 1, 2),
                               seen(K::kDone, 1), seen(K::kBegin, 2, 3), seen(K::kDone, 2),
                               seen(K::kBegin, 3, 4), seen(K::kDone, 3)}));
  EXPECT_EQ(file("sub/x"), "last");
  EXPECT_EQ(file("alone"), "a");
  EXPECT_EQ(testing::listFolder(dir_ / "out/sub"), std::vector<std::string>{"x"});
}

// Rows whose folders meet another row's file, in a fresh destination: each takes its turn as on
// one thread, so the file of an earlier row stands in the way of a later row's folder and a
// later row's file never finds an earlier row's folder made ahead of its turn.
TEST_P(ExtractionOutcomes, FoldersAndFilesOfOnePlaceResolveInTableOrder) {
  const Bytes archive = testing::buildArchive({{"x", literals("file"), 4},
                                               {"x\\y", literals("y"), 1},
                                               {"d\\e\\f", literals("f"), 1},
                                               {"d/e", literals("e"), 1},
                                               {"s\\a", literals("1"), 1},
                                               {"s//a", literals("2"), 1}});
  using K = Outcome::Kind;
  EXPECT_EQ(extract(archive),
            (std::vector<Seen>{seen(K::kBegin, 0, 1), seen(K::kDone, 0), seen(K::kBegin, 1, 2),
                               seen(K::kBlockedByFile, 1, 0, ENOTDIR), seen(K::kBegin, 2, 3),
                               seen(K::kDone, 2), seen(K::kBegin, 3, 4),
                               seen(K::kCreateFailed, 3, 0, EISDIR), seen(K::kBegin, 4, 5),
                               seen(K::kDone, 4), seen(K::kBegin, 5, 6), seen(K::kDone, 5)}));
  EXPECT_EQ(file("x"), "file");
  EXPECT_EQ(file("d/e/f"), "f");
  EXPECT_EQ(file("s/a"), "2");
  EXPECT_EQ(testing::listFolder(dir_ / "out"), (std::vector<std::string>{"d", "s", "x"}));
}

INSTANTIATE_TEST_SUITE_P(Threads, ExtractionOutcomes, ::testing::Values(1, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Threads";
                         });

}  // namespace
}  // namespace datrepack

namespace datrepack {
namespace {

std::string keyOf(const std::string& name) {
  std::string key;
  std::vector<std::size_t> folderEnds;
  return placeKey(name, key, folderEnds) ? key : "(none)";
}

// Names that some file system takes for one file share a key, whatever the case, the
// separators, a trailing dot or a composed accent; others keep keys of their own.
TEST(PlaceKey, NamesThatOneFileCouldTakeShareAKey) {
  const std::vector<std::vector<std::string>> alike = {
      {"a.txt", "A.TXT", "a.txt.", "a.txt ", "./a.txt", ".//a.TxT.."},
      {"sub/x", "SUB\\X", "sub/./x", "sub//x", "sub./x"},
      // Ａ and ａ (full width); Å as one character and as A with a combining ring.
      {"\xEF\xBC\xA1.bin", "\xEF\xBD\x81.bin", "\xE2\x84\xAB.bin", "A\xCC\x8A.bin",
       "ab\xE8\x83\x8C\xE6\x99\xAF"
       "cd.bin"},
  };
  for (const auto& group : alike) {
    for (const std::string& name : group) EXPECT_EQ(keyOf(name), keyOf(group[0])) << name;
  }
  const std::vector<std::string> apart = {
      "a.txt", "b.txt", "a", "a/b", "a/b/c", "1\xE8\x83\x8C.bin", "2\xE8\x83\x8C.bin", "a.t xt"};
  for (std::size_t i = 0; i < apart.size(); ++i) {
    for (std::size_t j = i + 1; j < apart.size(); ++j) {
      EXPECT_NE(keyOf(apart[i]), keyOf(apart[j])) << apart[i] << " " << apart[j];
    }
  }
  // Short names, the Kelvin sign (k to a folding file system), and no name at all.
  for (const char* none : {"LONGFI~1.TXT", "\xE2\x84\xAA.txt", "", "/.", "...", "a/. /b"}) {
    EXPECT_EQ(keyOf(none), "(none)") << none;
  }
  std::string key;
  std::vector<std::size_t> folderEnds;
  ASSERT_TRUE(placeKey("Sub//Dir/x", key, folderEnds));
  EXPECT_EQ(key, "sub/dir/x");
  EXPECT_EQ(folderEnds, (std::vector<std::size_t>{3, 7}));
}

}  // namespace
}  // namespace datrepack
