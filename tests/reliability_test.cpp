// Hostile archives, a closed console, scarce memory, signals and odd trees, end to end through
// the real executable in a fresh program folder. Each group below is one way the tool could be
// beaten; each test opens with the sentence it proves.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/console.h"
#include "driver/messages.h"
#include "extract/archive_reader.h"
#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::BitWriter;
using testing::Bytes;
using testing::CodedEntry;
using testing::Row;

#if defined(DATREPACK_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const std::string kClosing = messages::kClosing;
// One entry "a.txt" holding "A".
const Bytes kOneFile = testing::fromHex(
    "5A 56 4B 33 00 40 F0 00 00 00 00 00 00 A0 80 00 00 04 04 80 0D 00 58 4B 9D 1E 1D 00 00");

std::string message(const char* format, const std::string& value) {
  return testing::message(format, value);
}
std::string progress(int i, int n, const std::string& name) {
  return console::progressLine(i, n, name);
}
std::string extracted(const std::string& lines) {
  return std::string(messages::kExtractStart) + lines + messages::kExtractDone;
}
std::string packed(int found, const std::string& lines) {
  return testing::message(messages::kFileCount, found) + messages::kPackStart + lines +
         messages::kWritingTable + messages::kPackDone;
}
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Literal codes for every byte of `text`.
Bytes literals(const std::string& text) {
  BitWriter bits;
  for (char c : text) bits.literal(static_cast<std::uint8_t>(c));
  return bits.bytes();
}

// Coded data for `size` zero bytes, one byte of it per eight bytes out: copy codes of 18 bytes
// from the zero-filled window, four to every nine bytes.
Bytes zeroCopies(std::uint32_t size) {
  BitWriter four;
  for (int i = 0; i < 4; ++i) four.copy(1, 15);
  const Bytes unit = four.bytes();
  Bytes coded;
  coded.reserve(size / 8 + unit.size());
  for (std::uint64_t made = 0; made < size; made += 72) {
    coded.insert(coded.end(), unit.begin(), unit.end());
  }
  return coded;
}

// An archive of `count` rows, all equal to `row`, over an empty data area. Eight rows end on a
// byte boundary, so the table is the bytes of eight rows repeated.
Bytes repeatedRows(const Row& row, std::uint32_t count) {
  EXPECT_EQ(count % 8, 0u);
  const Bytes eight = testing::buildArchive(8, 13, {}, std::vector<Row>(8, row));
  Bytes archive = testing::buildArchive(count, 13, {}, {});
  archive.reserve(13 + (eight.size() - 13) * (count / 8));
  for (std::uint32_t i = 0; i < count; i += 8) {
    archive.insert(archive.end(), eight.begin() + 13, eight.end());
  }
  return archive;
}

// The names of an archive's rows, in table order.
std::vector<std::string> rowNames(const std::string& archive) {
  testing::ConsoleCapture quiet;
  ArchiveReader reader;
  reader.open(platform::Folder::current(), archive);
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < reader.count(); ++i) names.emplace_back(reader.name(i));
  return names;
}

// A program folder under a temporary folder that other users may enter; when the tests run as
// root, whom file modes do not stop, runs that need modes to count go as an unprivileged user,
// who owns the program folder.
class Reliability : public ::testing::Test {
 protected:
  static constexpr int kNobody = 65534;
  void SetUp() override {
    chmod(dir_.path().c_str(), 0755);
    testing::makeFolders(dir_ / "program");
    testing::makeFolders(dir_ / "outside");
    tool_ = testing::installTool(dir_ / "program");
    if (geteuid() == 0) {
      user_ = kNobody;
      EXPECT_EQ(chown((dir_ / "program").c_str(), kNobody, kNobody), 0);
    }
  }
  testing::RunResult run(const std::vector<std::string>& arguments,
                         testing::RunOptions options = {}) {
    return testing::runProgram(tool_, arguments, dir_.path(), options);
  }
  testing::RunOptions asUser() {
    testing::RunOptions options;
    options.user = user_;
    return options;
  }
  std::string program(const std::string& name) { return dir_ / ("program/" + name); }
  void expectNoTemporaryFiles() {
    EXPECT_EQ(testing::temporaryFilesUnder(dir_.path()), std::vector<std::string>{});
  }

  testing::TempDir dir_;
  std::string tool_;
  int user_ = -1;
};

// --- 1. A packing step that collects nothing never replaces an earlier archive. ---

// When the folder cannot be listed or yields no file, the earlier archive is kept, and no
// success is reported.
TEST_F(Reliability, NothingCollectedKeepsTheEarlierArchive) {
  const struct {
    const char* what;
    void (*prepare)(const std::string& data);
    bool asUser;
    bool listed;  // the folder can be listed: collection finds no file rather than failing
  } cases[] = {
      // The extraction step makes the folder, empty.
      {"no folder", [](const std::string&) {}, false, true},
      {"a plain file", [](const std::string& data) { testing::writeFile(data, std::string("x")); },
       false, false},
      {"a folder that cannot be listed",
       [](const std::string& data) {
         testing::makeFolders(data);
         testing::writeFile(data + "/a.txt", std::string("a"));
         chmod(data.c_str(), 0);
       },
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::removeTree(program("data"));
    testing::writeFile(program("data.dat"), kOneFile);
    c.prepare(program("data"));
    const testing::RunResult result = run({"data"}, c.asUser ? asUser() : testing::RunOptions{});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(testing::readFile(program("data.dat")), kOneFile);
    EXPECT_FALSE(contains(result.out, messages::kPackDone)) << result.out;
    expectNoTemporaryFiles();
    if (c.listed) {
      EXPECT_EQ(result.out, message(messages::kFileOpenFailed, "data") + extracted("") +
                                testing::message(messages::kFileCount, 0) +
                                message(messages::kNothingToPack, "data") + kClosing);
    } else {
      EXPECT_TRUE(contains(result.out, messages::kListFailed)) << result.out;
    }
  }
  testing::removeTree(program("data"));
}

// An empty folder where no archive stood still packs to an archive with no entries.
TEST_F(Reliability, AnEmptyFolderWhereNoArchiveStoodPacksToAnEmptyArchive) {
  testing::makeFolders(program("empty"));
  const testing::RunResult result = run({"empty"});
  EXPECT_EQ(result.out,
            message(messages::kFileOpenFailed, "empty") + extracted("") + packed(0, "") + kClosing);
  EXPECT_EQ(testing::readFile(program("empty.dat")).size(), 13u);
}

// --- 2. Closed standard descriptors never make console text land in a file. ---

// With any of descriptors 0, 1 and 2 closed at the start, every extracted file and the
// repacked archive are the same as with all of them open.
TEST_F(Reliability, ClosedStandardDescriptorsNeverReachTheFiles) {
  // Enough progress text to fill the console's buffer several times in each step.
  std::vector<CodedEntry> entries;
  for (int i = 0; i < 300; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "an-entry-with-a-long-name-%03d.txt", i);
    const std::string content = "content of " + std::string(name);
    entries.push_back({name, literals(content), static_cast<std::uint32_t>(content.size())});
  }
  testing::writeFile(program("many.dat"), testing::buildArchive(entries));
  const testing::RunResult reference = run({"many.dat"});
  ASSERT_EQ(reference.status, 0);
  const Bytes repacked = testing::readFile(program("many.dat.dat"));
  for (int closed = 1; closed < 8; ++closed) {
    SCOPED_TRACE("closed descriptors: " + std::string(closed & 1 ? "0 " : "") +
                 (closed & 2 ? "1 " : "") + (closed & 4 ? "2" : ""));
    testing::removeTree(program("many"));
    unlink(program("many.dat.dat").c_str());
    testing::RunOptions options;
    options.closedDescriptors = closed;
    const testing::RunResult result = run({"many.dat"}, options);
    EXPECT_EQ(result.status, 0);
    if ((closed & 2) == 0) {
      EXPECT_EQ(result.out, reference.out);
    }
    int damaged = 0;
    for (const CodedEntry& entry : entries) {
      const std::string path = program("many/" + entry.name);
      const std::string want = "content of " + entry.name;
      if (!testing::fileExists(path) || testing::asString(testing::readFile(path)) != want) {
        ++damaged;
      }
    }
    EXPECT_EQ(damaged, 0);
    EXPECT_TRUE(testing::fileExists(program("many.dat.dat")) &&
                testing::readFile(program("many.dat.dat")) == repacked)
        << "the repacked archive differs";
    expectNoTemporaryFiles();
  }
}

// --- 3. Nothing is written through a link in the extraction folder. ---

// An entry whose folder part is a link, to a folder outside or to the root, is not written
// there but reported; the last entry then replaces the link itself, as any entry does.
TEST_F(Reliability, EntriesNeverPassALinkInTheExtractionFolder) {
  const std::string outside = dir_ / "outside";
  const struct {
    const char* what;
    std::string target;
    std::string entry;
  } cases[] = {
      {"a link to a folder outside", outside, "sub/evil.txt"},
      // The root reaches the outside folder by its absolute path.
      {"a link to the root", "/", "sub" + outside + "/evil.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::removeTree(program("data"));
    testing::makeFolders(program("data"));
    ASSERT_EQ(symlink(c.target.c_str(), program("data/sub").c_str()), 0);
    testing::writeFile(program("data.dat"), testing::buildArchive({{c.entry, literals("evil"), 4},
                                                                   {"sub", literals("plain"), 5}}));
    const testing::RunResult result = run({"data.dat"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(testing::listFolder(outside), std::vector<std::string>{});
    EXPECT_TRUE(contains(result.out, message(messages::kFileCreateFailed, c.entry))) << result.out;
    EXPECT_EQ(testing::asString(testing::readFile(program("data/sub"))), "plain");
  }
}

// The extraction folder itself may be a link the user made: entries go where it leads.
TEST_F(Reliability, TheExtractionFolderItselfMayBeALink) {
  testing::makeFolders(dir_ / "real/sub");
  ASSERT_EQ(symlink((dir_ / "real").c_str(), program("data").c_str()), 0);
  testing::writeFile(program("data.dat"),
                     testing::buildArchive({{"sub/ok.txt", literals("ok"), 2}}));
  const testing::RunResult result = run({"data.dat"});
  EXPECT_EQ(result.out, extracted(progress(1, 1, "sub/ok.txt")) +
                            packed(1, progress(1, 1, "ok.txt")) + kClosing);
  EXPECT_EQ(testing::asString(testing::readFile(dir_ / "real/sub/ok.txt")), "ok");
}

// Run under strace, each thread's first move of a file into place waits a second, so that a test
// sees the temporary file before it is moved however busy the machine is; without strace the
// entry's decoding has to take long enough. strace stands aside (-D), so that the tool itself is
// the child that signals reach.
testing::RunOptions placementWaits() {
  testing::RunOptions options;
  if (access("/usr/bin/strace", X_OK) != 0) return options;
  options.wrapper = {"/usr/bin/strace",
                     "-D",
                     "-f",
                     "-qq",
                     "-o",
                     "/dev/null",
                     "-e",
                     "inject=rename,renameat,renameat2,link,linkat:delay_enter=1000000:when=1"};
  // LeakSanitizer cannot work under ptrace.
  options.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
  return options;
}

// A folder swapped for a link while an earlier entry is being written does not lead a later
// entry outside.
TEST_F(Reliability, AFolderSwappedForALinkBetweenEntriesLeadsNowhere) {
  constexpr std::uint32_t kBig = 96u << 20;  // long enough to swap while it is decoded
  testing::makeFolders(program("data/sub"));
  testing::writeFile(program("data.dat"),
                     testing::buildArchive({{"big.bin", zeroCopies(kBig), kBig},
                                            {"sub/late.txt", literals("late"), 4}}));
  testing::RunningProgram tool(tool_, {"data.dat"}, dir_.path(), placementWaits());
  ASSERT_TRUE(tool.waitUntil([&] { return testing::temporaryFilesIn(program("data")) > 0; }, 20))
      << "no temporary file appeared";
  ASSERT_EQ(std::rename(program("data/sub").c_str(), program("data/moved").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "outside").c_str(), program("data/sub").c_str()), 0);
  // The swap came before the first entry was in place, so before the second one was.
  ASSERT_FALSE(testing::fileExists(program("data/big.bin"))) << "the swap came too late";
  const testing::RunResult result = tool.finish();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing::listFolder(dir_ / "outside"), std::vector<std::string>{});
}

// --- 4. Memory that cannot be had is reported, and the run goes on. ---

// Under address-space limits from just above what the tool needs to start to plenty, both
// passes end normally: never on a signal, always with the closing message, and whatever was
// not done is reported as out of memory, never left out in silence.
TEST_F(Reliability, ScarceMemoryIsReportedAndTheRunGoesOn) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
  // The smallest limit, in steps of 4 MiB, under which the tool starts and ends by itself.
  long long start = -1;
  for (long long mib = 4; mib <= 256 && start < 0; mib += 4) {
    testing::RunOptions options;
    options.addressSpaceLimit = mib << 20;
    options.closedDescriptors = 4;  // the loader's complaint below the start is no news
    if (run({}, options).out == kClosing) start = mib << 20;
  }
  ASSERT_GT(start, 0) << "the tool does not start under 256 MiB";

  // Rows refused for their name cost no file, only memory.
  Row refused;
  refused.name = "..";
  constexpr std::uint32_t kRows = 200000;
  testing::writeFile(program("rows.dat"), repeatedRows(refused, kRows));
  // Files that take little time to make and to pack.
  testing::makeFolders(dir_ / "tree/a");
  testing::makeFolders(dir_ / "tree/b");
  constexpr int kFiles = 4000;
  for (int i = 0; i < kFiles; ++i) {
    testing::writeFile(dir_ / ((i % 2 ? "tree/a/" : "tree/b/") + std::to_string(i)),
                       std::string(static_cast<std::size_t>(i % 300), 'x'));
  }
  const std::string outOfMemory(messages::kOutOfMemory, std::strlen(messages::kOutOfMemory) - 4);
  const std::string lastRow =
      progress(kRows, kRows, "..") + "\n" + message(messages::kFileNameBad, "..");
  for (long long extra : {1ll, 2ll, 4ll, 8ll, 16ll, 32ll, 64ll, 128ll, 256ll}) {
    const long long limit = start + (extra << 20);
    SCOPED_TRACE("limit " + std::to_string(limit >> 10) + " KiB");
    testing::writeFile(program("tree.dat"), std::string("earlier"));
    testing::RunOptions options;
    options.addressSpaceLimit = limit;
    options.timeoutSeconds = 60;
    for (const std::string& argument : {std::string("rows.dat"), dir_ / "tree"}) {
      SCOPED_TRACE(argument);
      const testing::RunResult result = run({argument}, options);
      EXPECT_FALSE(result.signalled) << "ended by signal " << result.status - 128;
      EXPECT_EQ(result.status, 0);
      EXPECT_TRUE(
          result.out.size() >= kClosing.size() &&
          result.out.compare(result.out.size() - kClosing.size(), kClosing.size(), kClosing) == 0)
          << "the run did not go on to its end";
      const bool reported = contains(result.out, outOfMemory);
      if (argument == "rows.dat") {
        // Every refused row was reached, or the shortfall was reported.
        EXPECT_TRUE(contains(result.out, lastRow) || reported) << "rows left out in silence";
        continue;
      }
      // The archive is whole, or the earlier one is kept and the shortfall reported.
      if (testing::asString(testing::readFile(program("tree.dat"))) == "earlier") {
        EXPECT_TRUE(reported) << "no archive, and no word of memory";
        EXPECT_FALSE(contains(result.out, messages::kPackDone));
      } else {
        EXPECT_EQ(rowNames(program("tree.dat")).size(), static_cast<std::size_t>(kFiles));
      }
    }
    expectNoTemporaryFiles();
  }
}

// --- 5. Nothing in a tree or an argument makes the tool wait for ever. ---

constexpr double kPatience = 5;  // seconds: far more than any of these runs takes

// A FIFO among the files to pack is not opened as a file to read: it is left out and
// reported, and the other files are packed.
TEST_F(Reliability, AFifoInTheTreeIsLeftOutAndReported) {
  const std::string folder = dir_ / "data";
  testing::makeFolders(folder);
  testing::writeFile(folder + "/f.txt", std::string("f"));
  ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0644), 0);
  testing::RunOptions options;
  options.timeoutSeconds = kPatience;
  const testing::RunResult result = run({folder}, options);
  ASSERT_FALSE(result.timedOut) << "the tool waited on the FIFO";
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(rowNames(program("data.dat")), std::vector<std::string>{"f.txt"});
  EXPECT_TRUE(contains(result.out, message(messages::kFileOpenFailed, folder + "/pipe")))
      << result.out;
}

// A FIFO given as the archive is not waited on: it cannot be opened as an archive.
TEST_F(Reliability, AFifoAsTheArchiveIsNotWaitedOn) {
  ASSERT_EQ(mkfifo(program("stream.dat").c_str(), 0644), 0);
  testing::RunOptions options;
  options.timeoutSeconds = kPatience;
  const testing::RunResult result = run({"stream.dat"}, options);
  ASSERT_FALSE(result.timedOut) << "the tool waited on the FIFO";
  EXPECT_EQ(result.status, 0);
  const std::string openFailed = message(messages::kFileOpenFailed, "stream.dat");
  EXPECT_EQ(result.out.substr(0, openFailed.size()), openFailed);
  struct stat info;
  EXPECT_TRUE(lstat(program("stream.dat").c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
}

// A link back to a folder already on the walk is not entered, so every file is stored once
// and the walk ends; a link to a folder outside the tree is still followed once.
TEST_F(Reliability, LinksBackIntoTheWalkAreNotEntered) {
  const std::string folder = dir_ / "data";
  testing::writeFile(dir_ / "outside/g.txt", std::string("g"));
  const struct {
    const char* what;
    std::vector<std::pair<const char*, std::string>> links;  // name in the folder, target
    std::vector<std::string> rows;
  } cases[] = {
      // One link stores every file 41 times, to the system's limit of links in a path.
      {"one link to the folder", {{"a", "."}}, {"f.txt"}},
      // Two links double the walk with each level, to the same limit.
      {"two links to the folder", {{"a", "."}, {"b", "."}}, {"f.txt"}},
      // The parent is not on the walk and is entered once; the folder itself, in it, is not.
      {"a link to its parent", {{"up", ".."}}, {"f.txt", "g.txt", "datrepack"}},
      {"a link to a folder outside", {{"ext", dir_ / "outside"}}, {"g.txt", "f.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::removeTree(folder);
    testing::makeFolders(folder);
    testing::writeFile(folder + "/f.txt", std::string("f"));
    for (const auto& [name, target] : c.links) {
      ASSERT_EQ(symlink(target.c_str(), (folder + "/" + name).c_str()), 0);
    }
    unlink(program("data.dat").c_str());
    testing::RunOptions options;
    options.timeoutSeconds = kPatience;
    options.discardOutput = true;
    const testing::RunResult result = run({folder}, options);
    EXPECT_FALSE(result.timedOut) << "the walk did not end";
    if (result.timedOut) continue;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(rowNames(program("data.dat")), c.rows);
  }
}

// --- 6. What one archive may make the tool write and hold is bounded by its size. ---

// Rows that share one offset, where an early end code zero-fills every entry, extract no
// more than eight times the archive's size in all: the entries past that are damaged.
TEST_F(Reliability, SharedDataAndZeroFillAreBoundedByTheArchiveSize) {
  constexpr int kRows = 100;
  auto build = [](std::uint32_t size) {
    std::vector<Row> rows(kRows);
    for (int i = 0; i < kRows; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "z%03d", i);
      rows[static_cast<std::size_t>(i)].name = name;
      rows[static_cast<std::size_t>(i)].offset = 13;  // every row: the end code at the start
      rows[static_cast<std::size_t>(i)].size = size;
    }
    const Bytes endCode = BitWriter().endCode().bytes();
    return testing::buildArchive(kRows, 13 + static_cast<std::uint32_t>(endCode.size()), endCode,
                                 rows);
  };
  // Each row as large as one entry alone may be: eight bytes out per byte after its offset.
  const std::size_t fileSize = build(256).size();  // 256 and the final size take two bytes
  const auto size = static_cast<std::uint32_t>(8 * (fileSize - 13));
  ASSERT_LT(size, 65536u);
  const Bytes archive = build(size);
  ASSERT_EQ(archive.size(), fileSize);
  testing::writeFile(program("zeros.dat"), archive);

  const testing::RunResult result = run({"zeros.dat"});
  // The first entry fits in the bound; with the second the total would pass it.
  std::string lines = progress(1, kRows, "z000");
  for (int i = 1; i < kRows; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "z%03d", i);
    lines += progress(i + 1, kRows, name) + "\n" + message(messages::kDataDamaged, name);
  }
  EXPECT_EQ(result.out.substr(0, extracted(lines).size()), extracted(lines));
  std::uintmax_t total = 0;
  for (const std::string& name : testing::listFolder(program("zeros"))) {
    total += std::filesystem::file_size(program("zeros/" + name));
  }
  EXPECT_LE(total, 8 * archive.size());
  EXPECT_EQ(testing::readFile(program("zeros/z000")), Bytes(size, 0));
}

// Empty entries, which cost nothing against the budget of data in flight, still keep no more
// temporary files in flight than a few per thread.
TEST_F(Reliability, TemporaryFilesInFlightStayFewPerThread) {
  // Under the sanitizers' runtime the tool, held to four processors with 40,000 entries, meets
  // a report inside the standard library's thread start and ends early; the count it measures
  // is that of the plain build.
  if (kSanitized) GTEST_SKIP() << "counts temporary files of the plain build";
  constexpr int kProcessors = 4;
  constexpr std::size_t kBound = 8 * kProcessors;
  constexpr std::uint32_t kRows = 40000;
  Row empty;
  empty.offset = 13;
  empty.name = "e";  // every row replaces the same file, so only the temporary files pile up
  testing::writeFile(program("empty.dat"), repeatedRows(empty, kRows));
  testing::RunOptions options;
  options.processors = kProcessors;
  options.discardOutput = true;
  testing::RunningProgram tool(tool_, {"empty.dat"}, dir_.path(), options);
  std::size_t most = 0;
  tool.waitUntil(
      [&] {
        most = std::max(most, testing::temporaryFilesIn(program("empty")));
        return false;
      },
      120);
  const testing::RunResult result = tool.finish();
  EXPECT_EQ(result.status, 0);
  EXPECT_LE(most, kBound);
  EXPECT_EQ(testing::listFolder(program("empty")), std::vector<std::string>{"e"});
}

// The table of a million rows costs the tool no more than a few times its own bytes of
// memory, over what it needs for an archive of one row.
TEST_F(Reliability, ATableCostsAFewTimesItsOwnBytes) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers add memory of their own to every allocation";
  Row refused;
  refused.name = "..";
  const Bytes archive = repeatedRows(refused, 1000000);
  testing::writeFile(program("small.dat"), repeatedRows(refused, 8));
  testing::writeFile(program("large.dat"), archive);
  testing::RunOptions options;
  options.discardOutput = true;
  const long baseline = run({"small.dat"}, options).maxResidentKb;
  const long large = run({"large.dat"}, options).maxResidentKb;
  const long tableKb = static_cast<long>(archive.size() >> 10);
  EXPECT_LE(large - baseline, 4 * tableKb) << "baseline " << baseline << " KiB, a million rows "
                                           << large << " KiB, table " << tableKb << " KiB";
}

// --- 7. A signal removes the temporary files in flight and leaves every target as it was. ---

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Signalled while an entry is being written, the tool removes its temporary files, ends with
// 128 + the signal, and leaves the earlier files as they were. The entries are extracted on
// several threads and put in place in table order, so an entry may already be complete and in
// place when the signal reaches the tool (the first temporary file seen need not be the first
// entry's, and a loaded machine may run the tool far ahead of this test): such a target holds
// the whole entry, every other one its earlier file, and none anything in between. A run in
// which every entry was in place before the signal proves nothing and is made again.
TEST_F(Reliability, ASignalDuringExtractionLeavesNoTemporaryFile) {
  constexpr std::uint32_t kBig = 128u << 20;
  constexpr int kAttempts = 5;
  std::vector<CodedEntry> entries;
  for (const char* name : {"big0", "big1", "big2"})
    entries.push_back({name, zeroCopies(kBig), kBig});
  const Bytes archive = testing::buildArchive(entries);
  for (int sig : kSignals) {
    SCOPED_TRACE(strsignal(sig));
    bool interrupted = false;
    for (int attempt = 0; attempt < kAttempts && !interrupted; ++attempt) {
      // Drag-and-drop packs the folder again over the archive: each attempt starts afresh.
      testing::writeFile(program("big.dat"), archive);
      for (const std::string& path : testing::temporaryFilesUnder(dir_.path()))
        unlink(path.c_str());
      testing::makeFolders(program("big"));
      for (const CodedEntry& entry : entries) {
        testing::writeFile(program("big/" + entry.name), std::string("earlier"));
      }
      testing::RunningProgram tool(tool_, {"big.dat"}, dir_.path(), placementWaits());
      ASSERT_TRUE(tool.waitUntil([&] { return testing::temporaryFilesIn(program("big")) > 0; }, 20))
          << "no temporary file appeared";
      tool.signal(sig);
      const testing::RunResult result = tool.finish();
      expectNoTemporaryFiles();
      for (const CodedEntry& entry : entries) {
        const std::string path = program("big/" + entry.name);
        if (std::filesystem::file_size(path) == kBig) continue;  // in place before the signal
        interrupted = true;
        EXPECT_EQ(testing::asString(testing::readFile(path)), "earlier") << entry.name;
      }
      // A run that ended before the signal came ends with its own status.
      if (interrupted) {
        EXPECT_EQ(result.status, 128 + sig);
      }
      EXPECT_EQ(testing::listFolder(dir_ / "program"),
                (std::vector<std::string>{"big", "big.dat", "datrepack"}));
    }
    EXPECT_TRUE(interrupted) << "every entry was in place before the signal, " << kAttempts
                             << " times";
  }
}

// Signalled while the archive is being written, the tool removes the temporary archive, ends
// with 128 + the signal, and leaves the earlier archive as it was.
TEST_F(Reliability, ASignalDuringPackingLeavesNoTemporaryFile) {
  testing::makeFolders(dir_ / "data");
  // A sparse file: read quickly, and long to pack.
  const int fd = open((dir_ / "data/huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1ll << 30), 0);
  close(fd);
  for (int sig : kSignals) {
    SCOPED_TRACE(strsignal(sig));
    for (const std::string& path : testing::temporaryFilesUnder(dir_.path())) unlink(path.c_str());
    testing::writeFile(program("data.dat"), std::string("earlier"));
    testing::RunningProgram tool(tool_, {dir_ / "data"}, dir_.path());
    ASSERT_TRUE(tool.waitUntil([&] { return testing::temporaryFilesIn(dir_ / "program") > 0; }, 20))
        << "no temporary file appeared";
    tool.signal(sig);
    const testing::RunResult result = tool.finish();
    EXPECT_EQ(result.status, 128 + sig);
    expectNoTemporaryFiles();
    EXPECT_EQ(testing::asString(testing::readFile(program("data.dat"))), "earlier");
  }
}

// --- 8. Every file that is counted and gets no row is reported. ---

// Files below a path longer than PATH_MAX are stored, or else reported with their path.
TEST_F(Reliability, FilesDeeperThanPathMaxAreStoredOrReported) {
  constexpr int kDepth = 10000;
  const std::string folder = dir_ / "data";
  testing::makeFolders(folder);
  struct Remove {
    std::string path;
    ~Remove() { testing::removeTree(path); }
  } remove{folder};
  testing::writeFile(folder + "/top.txt", std::string("t"));
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < kDepth; ++level) {
    ASSERT_EQ(mkdirat(fd, "d", 0755), 0) << level;
    const int below = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(below, 0) << level;
    fd = below;
  }
  const int file = openat(fd, "deep.txt", O_CREAT | O_WRONLY, 0644);
  ASSERT_EQ(write(file, "deep", 4), 4);
  close(file);
  close(fd);

  testing::RunOptions options;
  options.timeoutSeconds = 60;
  const testing::RunResult result = run({folder}, options);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  const std::vector<std::string> rows = rowNames(program("data.dat"));
  const bool stored = rows == std::vector<std::string>{"deep.txt", "top.txt"};
  const std::string prefix(messages::kFileOpenFailed, std::strlen(messages::kFileOpenFailed) - 4);
  const bool reported = rows == std::vector<std::string>{"top.txt"} &&
                        contains(result.out, prefix + folder + "/d/d/") &&
                        contains(result.out, "/d/deep.txt)\n");
  EXPECT_TRUE(stored || reported) << rows.size() << " rows";
}

// A file that cannot be read and a folder that cannot be listed are reported with their
// paths; an empty folder stays silent.
TEST_F(Reliability, UnreadableFilesAndFoldersAreReported) {
  const std::string folder = dir_ / "data";
  testing::makeFolders(folder + "/locked");
  testing::makeFolders(folder + "/empty");
  testing::writeFile(folder + "/ok.txt", std::string("ok"));
  testing::writeFile(folder + "/secret.txt", std::string("secret"));
  testing::writeFile(folder + "/locked/inside.txt", std::string("inside"));
  chmod((folder + "/secret.txt").c_str(), 0);
  chmod((folder + "/locked").c_str(), 0);
  const testing::RunResult result = run({folder}, asUser());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(rowNames(program("data.dat")), std::vector<std::string>{"ok.txt"});
  EXPECT_TRUE(contains(result.out, message(messages::kFileOpenFailed, folder + "/secret.txt")))
      << result.out;
  EXPECT_TRUE(contains(result.out, message(messages::kFileOpenFailed, folder + "/locked")))
      << result.out;
  EXPECT_FALSE(contains(result.out, folder + "/empty")) << result.out;
}

// A second file with the name of one already collected is stored too, and reported with its
// path, since extracting the archive keeps only one of them.
TEST_F(Reliability, ASecondFileOfTheSameNameIsReported) {
  const std::string folder = dir_ / "data";
  testing::makeFolders(folder + "/a");
  testing::makeFolders(folder + "/b");
  testing::writeFile(folder + "/a/x.txt", std::string("one"));
  testing::writeFile(folder + "/b/x.txt", std::string("two"));
  const testing::RunResult result = run({folder});
  EXPECT_EQ(rowNames(program("data.dat")), (std::vector<std::string>{"x.txt", "x.txt"}));
  EXPECT_TRUE(contains(result.out, message(messages::kDuplicateName, folder + "/b/x.txt")))
      << result.out;
  EXPECT_FALSE(contains(result.out, message(messages::kDuplicateName, folder + "/a/x.txt")));
}

// --- 9. Names never drive the terminal. ---

// Control bytes of names are shown as \xNN in every line that names an entry, in both
// steps; bytes of two-byte characters are shown as they are; the files keep their names.
TEST_F(Reliability, ControlBytesInNamesAreShownEscaped) {
  const std::string retitle = "\x1B]0;owned\x07.txt";
  const std::string clear = "\x1B[2J.txt";
  const std::string forged = "line\nforged.txt";
  const std::string software = "\x83\x5C\x83t\x83g.txt";  // ソフト.txt
  const std::string damaged = "\x7F\x1B[2Jbad";
  std::vector<Row> rows;
  Bytes data;
  for (const std::string& name : {retitle, clear, forged, software}) {
    Row row;
    row.name = name;
    row.offset = static_cast<std::uint32_t>(13 + data.size());
    row.size = 1;
    const Bytes coded = literals("x");
    data.insert(data.end(), coded.begin(), coded.end());
    rows.push_back(row);
  }
  Row bad;
  bad.name = damaged;
  bad.offset = 1u << 20;  // past the end of the file
  bad.size = 1;
  rows.push_back(bad);
  testing::writeFile(
      program("names.dat"),
      testing::buildArchive(5, static_cast<std::uint32_t>(13 + data.size()), data, rows));
  const testing::RunResult result = run({"names.dat"});
  const std::string shownRetitle = "\\x1B]0;owned\\x07.txt";
  const std::string shownClear = "\\x1B[2J.txt";
  const std::string shownForged = "line\\x0Aforged.txt";
  EXPECT_EQ(result.out, extracted(progress(1, 5, shownRetitle) + progress(2, 5, shownClear) +
                                  progress(3, 5, shownForged) + progress(4, 5, software) +
                                  progress(5, 5, "\\x7F\\x1B[2Jbad") + "\n" +
                                  message(messages::kDataDamaged, "\\x7F\\x1B[2Jbad")) +
                            packed(4, progress(1, 4, shownClear) + progress(2, 4, shownRetitle) +
                                          progress(3, 4, shownForged) + progress(4, 4, software)) +
                            kClosing);
  EXPECT_EQ(testing::listFolder(program("names")),
            (std::vector<std::string>{clear, retitle, forged, software}));
}

}  // namespace
}  // namespace datrepack
