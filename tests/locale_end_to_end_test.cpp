// Names and console text in the user's locale, end to end through the real executable: in a
// UTF-8 locale the archive's Shift-JIS names become UTF-8 file names and the console speaks
// UTF-8; in a Shift-JIS one both stay the bytes as stored. The expected texts are written out
// here in UTF-8, not taken from the tool's own tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/archive_reader.h"
#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::Bytes;
using testing::CharacterSet;

// The console texts of the drag-and-drop mode, as a UTF-8 terminal shows them.
const std::string kExtractStart = "NorvelSekkara用datファイルの展開を開始します\n";
const std::string kExtractDone = "\n展開を完了しました\n";
const std::string kPackStart = "Sekkara用datファイルの作成を開始します\n";
const std::string kWritingTable = "\n格納ファイル情報を書き込み中\n";
const std::string kPackDone = "datファイルを作成しました\n";
const std::string kClosing = "全ての処理が終了しました\nEnterを押すと終了します\n";

std::string fileCount(int n) { return "ファイル数:" + std::to_string(n) + "\n"; }
std::string fileNameBad(const std::string& shown) { return "ファイル名NG(" + shown + ")\n"; }
std::string fileOpenFailed(const std::string& shown) {
  return "ファイルオープンNG(" + shown + ")\n";
}
std::string dataDamaged(const std::string& shown) { return "データ破損(" + shown + ")\n"; }

// 40 backspaces, "(%3d/%3d)", the name, ten blanks.
std::string progress(int i, int n, const std::string& shown) {
  char counts[32];
  std::snprintf(counts, sizeof counts, "(%3d/%3d)", i, n);
  return std::string(40, '\b') + counts + shown + std::string(10, ' ');
}

// One entry of a hand-built archive: its name as stored, what it holds, its name on the disk
// of a UTF-8 system, and how the UTF-8 console shows it.
struct Entry {
  std::string stored, content, onDisk, shown;
};

// The archive the tool itself would write for `entries`, in their order: literal codes, each
// entry from a byte boundary, reserved values 0.
Bytes archiveOf(const std::vector<Entry>& entries) {
  std::vector<testing::CodedEntry> coded;
  for (const Entry& entry : entries) {
    testing::BitWriter bits;
    for (const char c : entry.content) bits.literal(static_cast<std::uint8_t>(c));
    coded.push_back({entry.stored, bits.bytes(), static_cast<std::uint32_t>(entry.content.size())});
  }
  return testing::buildArchive(coded);
}

class Locales : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::makeFolders(dir_ / "program");
    testing::makeFolders(dir_ / "elsewhere");
    tool_ = testing::installTool(dir_ / "program");
  }
  testing::RunResult run(const std::vector<std::string>& arguments,
                         CharacterSet characterSet = CharacterSet::kUtf8) {
    testing::RunOptions options;
    options.characterSet = characterSet;
    return testing::runProgram(tool_, arguments, dir_ / "elsewhere", options);
  }
  std::string program(const std::string& name) { return dir_ / ("program/" + name); }
  testing::TempDir dir_;
  std::string tool_;
};

// Clean names take their UTF-8 form; names that are not clean (an invalid byte, the NEC and IBM
// codes that convert back to other bytes) keep their bytes. Both come back byte for byte.
std::vector<Entry> mixedNames() {
  std::vector<Entry> entries = {
      {"readme.txt", "read me", "readme.txt", "readme.txt"},
      {"\x83\x5C\x83t\x83g.txt", "soft", "ソフト.txt", "ソフト.txt"},  // ソ ends in 0x5C
      {"\x95\x5C.txt", "table", "表.txt", "表.txt"},                   // so does 表
      {"\x93\xFA\x96\x7B\x8C\xEA.txt", "nihongo", "日本語.txt", "日本語.txt"},
      {"\xFA\x40.txt", "IBM row", "ⅰ.txt", "ⅰ.txt"},
      {"\x87\x90.txt", "NEC row", "\x87\x90.txt", "\\x87\\x90.txt"},           // ≒, also 0x81E0
      {"\xEE\xEF.txt", "NEC-selected IBM", "\xEE\xEF.txt", "\\xEE\\xEF.txt"},  // ⅰ, also 0xFA40
      {"a\x80.txt", "invalid byte", "a\x80.txt", "a\\x80.txt"},
  };
  // In the order the packing walk finds them on the disk, so that the repacked archive can be
  // the same archive.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.onDisk < b.onDisk; });
  return entries;
}

TEST_F(Locales, ShiftJisNamesExtractToUtf8AndPackBackByteForByte) {
  const std::vector<Entry> entries = mixedNames();
  const Bytes archive = archiveOf(entries);
  testing::writeFile(program("names.dat"), archive);
  const testing::RunResult result = run({"names.dat"});

  std::vector<std::string> onDisk;
  std::string lines;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    onDisk.push_back(entries[i].onDisk);
    lines += progress(static_cast<int>(i) + 1, static_cast<int>(entries.size()), entries[i].shown);
    EXPECT_EQ(testing::asString(testing::readFile(program("names/" + entries[i].onDisk))),
              entries[i].content)
        << entries[i].shown;
  }
  EXPECT_EQ(testing::listFolder(program("names")), onDisk);
  EXPECT_EQ(result.out, kExtractStart + lines + kExtractDone + fileCount(8) + kPackStart + lines +
                            kWritingTable + kPackDone + kClosing);
  EXPECT_EQ(testing::readFile(program("names.dat.dat")), archive);
}

TEST_F(Locales, Utf8NamesPackToShiftJisRowsAndNamesWithoutOneAreReported) {
  const std::string folder = dir_ / "データ";
  testing::makeFolders(folder);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"readme.txt", "r"},    {"ソフト.txt", "s"}, {"表.txt", "t"},     {"日本語.txt", "n"},
      {"≒.txt", "nearly"},    {"ⅰ.txt", "one"},    {"한국어.txt", "k"}, {"café.txt", "c"},
      {"\x83\x5C.txt", "so"},  // not UTF-8: packed as its bytes
  };
  for (const auto& [name, content] : files) testing::writeFile(folder + "/" + name, content);
  const testing::RunResult result = run({folder});
  // In the walk's bytewise order; 한국어 and café have no Shift-JIS form and get no row.
  const std::vector<Entry> rows = {
      {"readme.txt", "r", "", "readme.txt"},
      {"\x83\x5C.txt", "so", "", "ソ.txt"},
      {"\xFA\x40.txt", "one", "", "ⅰ.txt"},
      {"\x81\xE0.txt", "nearly", "", "≒.txt"},
      {"\x83\x5C\x83t\x83g.txt", "s", "", "ソフト.txt"},
      {"\x93\xFA\x96\x7B\x8C\xEA.txt", "n", "", "日本語.txt"},
      {"\x95\x5C.txt", "t", "", "表.txt"},
  };
  std::string lines;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    lines += progress(static_cast<int>(i) + 1, static_cast<int>(rows.size()), rows[i].shown);
  }
  EXPECT_EQ(result.out, fileOpenFailed(folder) + kExtractStart + kExtractDone + fileCount(9) +
                            fileNameBad(folder + "/café.txt") +
                            fileNameBad(folder + "/한국어.txt") + kPackStart + lines +
                            kWritingTable + kPackDone + kClosing);
  EXPECT_EQ(testing::toHex(testing::readFile(program("データ.dat"))),
            testing::toHex(archiveOf(rows)));
}

// The UTF-8 twin of Reliability.ControlBytesInNamesAreShownEscaped: the files keep their names,
// the console gets escapes.
TEST_F(Locales, ControlBytesInNamesAreShownEscaped) {
  const std::vector<Entry> entries = {
      {"\x1B]0;owned\x07.txt", "x", "\x1B]0;owned\x07.txt", "\\x1B]0;owned\\x07.txt"},
      {"\x1B[2J.txt", "x", "\x1B[2J.txt", "\\x1B[2J.txt"},
      {"line\nforged.txt", "x", "line\nforged.txt", "line\\x0Aforged.txt"},
      {"\x83\x5C\x83t\x83g\x1B.txt", "x", "ソフト\x1B.txt", "ソフト\\x1B.txt"},
  };
  testing::writeFile(program("names.dat"), archiveOf(entries));
  const testing::RunResult result = run({"names.dat"});
  EXPECT_EQ(result.out,
            kExtractStart + progress(1, 4, entries[0].shown) + progress(2, 4, entries[1].shown) +
                progress(3, 4, entries[2].shown) + progress(4, 4, entries[3].shown) + kExtractDone +
                fileCount(4) + kPackStart + progress(1, 4, entries[1].shown) +
                progress(2, 4, entries[0].shown) + progress(3, 4, entries[2].shown) +
                progress(4, 4, entries[3].shown) + kWritingTable + kPackDone + kClosing);
  EXPECT_EQ(testing::listFolder(program("names")),
            (std::vector<std::string>{entries[1].onDisk, entries[0].onDisk, entries[2].onDisk,
                                      entries[3].onDisk}));
}

// The UTF-8 twins of the exact-byte tests in end_to_end_test.cpp.
TEST_F(Locales, Utf8ConsoleText) {
  EXPECT_EQ(run({}).out, kClosing);

  const Bytes oneFile = testing::fromHex(
      "5A 56 4B 33 00 40 F0 00 00 00 00 00 00 A0 80 00 00 04 04 80 0D 00 58 4B 9D 1E 1D 00 00");
  testing::writeFile(program("a.dat"), oneFile);
  EXPECT_EQ(run({"a.dat"}).out, kExtractStart + progress(1, 1, "a.txt") + kExtractDone +
                                    fileCount(1) + kPackStart + progress(1, 1, "a.txt") +
                                    kWritingTable + kPackDone + kClosing);
  EXPECT_EQ(testing::readFile(program("a.dat.dat")), oneFile);

  EXPECT_EQ(run({""}).out, "フォルダ名NG()\n" + kClosing);

  testing::writeFile(program("notes.txt"), std::string("hello"));
  EXPECT_EQ(run({"notes.txt"}).out, "識別子NG\n" + kExtractStart + kExtractDone + fileCount(0) +
                                        kPackStart + kWritingTable + kPackDone + kClosing);

  // A damaged entry's message stands on a line of its own after its progress line.
  testing::writeFile(program("bad.dat"),
                     testing::buildArchive(1, 13, {}, {{0, 0, 0, 1u << 20, 1, "\x95\x5C"}}));
  EXPECT_EQ(run({"bad.dat"}).out, kExtractStart + progress(1, 1, "表") + "\n" + dataDamaged("表") +
                                      kExtractDone + fileCount(0) + kPackStart + kWritingTable +
                                      kPackDone + kClosing);
}

TEST_F(Locales, SampleArchiveGetsItsUtf8Name) {
  std::filesystem::copy_file(DATREPACK_EXAMPLES "/sample.dat", program("sample.dat"));
  const testing::RunResult result = run({"sample.dat"});
  const std::string expected = kExtractStart + progress(1, 4, "readme.txt") +
                               progress(2, 4, "ソフト.txt") + progress(3, 4, "image.bin") +
                               progress(4, 4, "script.txt") + kExtractDone;
  EXPECT_EQ(result.out.substr(0, expected.size()), expected);
  EXPECT_EQ(testing::listFolder(program("sample")),
            (std::vector<std::string>{"image.bin", "readme.txt", "script.txt", "ソフト.txt"}));
  // Packed again under the Shift-JIS name it had.
  ArchiveReader repacked;
  ASSERT_EQ(repacked.open(platform::Folder::current(), program("sample.dat.dat")).kind,
            Outcome::Kind::kDone);
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < repacked.count(); ++i) names.emplace_back(repacked.name(i));
  EXPECT_EQ(names, (std::vector<std::string>{"image.bin", "readme.txt", "script.txt",
                                             "\x83\x5C\x83t\x83g.txt"}));
}

// In a Shift-JIS locale nothing is converted: the names on the disk are the bytes as stored,
// and a file named in UTF-8 is packed with those bytes, as the tool has always done.
TEST_F(Locales, InAShiftJisLocaleNamesAreTheBytesAsStored) {
  const std::vector<Entry> entries = mixedNames();
  testing::writeFile(program("names.dat"), archiveOf(entries));
  const testing::RunResult result = run({"names.dat"}, CharacterSet::kShiftJis);
  std::vector<std::string> stored;
  std::string lines;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    stored.push_back(entries[i].stored);
    lines += progress(static_cast<int>(i) + 1, 8, entries[i].stored);
  }
  // The start message's Shift-JIS bytes, then the names' bytes as stored.
  const std::string start =
      "NorvelSekkara\x97pdat\x83t\x83@\x83"
      "C\x83\x8B\x82\xCC\x93W\x8AJ\x82\xF0\x8AJ\x8En\x82\xB5\x82\xDC\x82\xB7\n";
  EXPECT_EQ(result.out.substr(0, start.size() + lines.size()), start + lines);
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(testing::listFolder(program("names")), stored);

  const std::string folder = dir_ / "utf8";
  testing::makeFolders(folder);
  testing::writeFile(folder + "/한국어.txt", std::string("k"));
  run({folder}, CharacterSet::kShiftJis);
  EXPECT_EQ(testing::readFile(program("utf8.dat")), archiveOf({{"한국어.txt", "k", "", ""}}));
}

}  // namespace
}  // namespace datrepack
