// Entry names with folder parts, through the real executable in both modes: where each file
// lands, what is reported, that nothing lands outside the destination; and the round trips of
// the option mode, which keeps the folder parts when it packs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "driver/console.h"
#include "driver/messages.h"
#include "extract/archive_reader.h"
#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::Bytes;

Bytes literals(const std::string& text) {
  testing::BitWriter bits;
  for (const char c : text) bits.literal(static_cast<std::uint8_t>(c));
  return bits.bytes();
}

// An archive of the tool's own layout: every entry in literal codes, one after another.
Bytes archiveOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<testing::CodedEntry> coded;
  for (const auto& [name, content] : entries) {
    coded.push_back({name, literals(content), static_cast<std::uint32_t>(content.size())});
  }
  return testing::buildArchive(coded);
}

// Every file, folder and link under `root` as paths relative to it, links never followed;
// folders end in '/', links in '@'.
std::set<std::string> treeOf(const std::string& root) {
  std::set<std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string path = entry.path().lexically_relative(root).string();
    if (entry.is_symlink()) {
      path += '@';
    } else if (entry.is_directory()) {
      path += '/';
    }
    tree.insert(path);
  }
  return tree;
}

// The names of an archive's rows, in table order.
std::vector<std::string> rowNames(const std::string& archive) {
  ArchiveReader reader;
  EXPECT_EQ(reader.open(platform::Folder::current(), archive).kind, Outcome::Kind::kDone);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < reader.entries().size(); ++i) {
    names.emplace_back(reader.name(static_cast<std::int64_t>(i)));
  }
  return names;
}

enum class Fate { kLands, kRefused, kBlockedByFile, kBlockedByLink, kCannotWrite };

// One table for both modes. Before each run the destination holds a file `file` and a link
// `link` to a folder outside it that holds keep.txt.
struct NameCase {
  const char* what;
  std::string name;  // as stored
  Fate fate;
  std::string utf8;   // where its file lands in a UTF-8 locale
  std::string sjis;   // and in a Shift-JIS one, where names keep their bytes
  std::string shown;  // as the option mode shows it in a UTF-8 locale: '/' for each separator
};

const std::vector<NameCase>& nameCases() {
  static const std::vector<NameCase> cases = {
      {"flat", "a.txt", Fate::kLands, "a.txt", "a.txt", "a.txt"},
      {"backslash", "sub\\b.txt", Fate::kLands, "sub/b.txt", "sub/b.txt", "sub/b.txt"},
      {"slash", "sub/c.txt", Fate::kLands, "sub/c.txt", "sub/c.txt", "sub/c.txt"},
      {"mixed", "m\\n/d.txt", Fate::kLands, "m/n/d.txt", "m/n/d.txt", "m/n/d.txt"},
      {"three deep", "p/q\\r\\e.txt", Fate::kLands, "p/q/r/e.txt", "p/q/r/e.txt", "p/q/r/e.txt"},
      // ソ ends in 0x5C, which is its second byte and no separator; the next one is.
      {"a 0x5C second byte", "\x83\x5C\\f.txt", Fate::kLands, "ソ/f.txt", "\x83\x5C/f.txt",
       "ソ/f.txt"},
      {"a folder part that is a file", "file\\g.txt", Fate::kBlockedByFile, "", "", "file/g.txt"},
      {"a folder part that is a link", "link\\h.txt", Fate::kBlockedByLink, "", "", "link/h.txt"},
      {"'..' inside", "sub\\..\\..\\i.txt", Fate::kRefused, "", "", "sub/../../i.txt"},
      {"an empty component", "e\\\\j.txt", Fate::kLands, "e/j.txt", "e/j.txt", "e//j.txt"},
      // No file name: nothing is made, not even the folder.
      {"an empty last component", "none\\", Fate::kCannotWrite, "", "", "none/"},
  };
  return cases;
}

std::string contentOf(std::size_t row) { return "row " + std::to_string(row); }

Bytes caseArchive() {
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::size_t i = 0; i < nameCases().size(); ++i) {
    entries.emplace_back(nameCases()[i].name, contentOf(i));
  }
  return archiveOf(entries);
}

class FolderNames : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::makeFolders(dir_ / "program");
    testing::makeFolders(dir_ / "work");
    testing::makeFolders(dir_ / "outside");
    testing::writeFile(dir_ / "outside/keep.txt", std::string("keep"));
    tool_ = testing::installTool(dir_ / "program");
  }
  // The destination as each run finds it.
  void prepare(const std::string& destination) {
    testing::makeFolders(destination);
    testing::writeFile(destination + "/file", std::string("mine"));
    ASSERT_EQ(symlink((dir_ / "outside").c_str(), (destination + "/link").c_str()), 0);
  }
  // What the destination must hold once the cases are extracted, with `utf8` or not.
  void expectLanded(const std::string& destination, bool utf8) {
    std::set<std::string> expected = {"file", "link@"};
    for (std::size_t i = 0; i < nameCases().size(); ++i) {
      const NameCase& c = nameCases()[i];
      const std::string& lands = utf8 ? c.utf8 : c.sjis;
      if (lands.empty()) continue;
      for (std::size_t at = lands.find('/'); at != std::string::npos;
           at = lands.find('/', at + 1)) {
        expected.insert(lands.substr(0, at + 1));
      }
      expected.insert(lands);
      EXPECT_EQ(testing::asString(testing::readFile(destination + "/" + lands)), contentOf(i))
          << c.what;
    }
    EXPECT_EQ(treeOf(destination), expected);
    EXPECT_EQ(testing::asString(testing::readFile(destination + "/file")), "mine");
    EXPECT_EQ(treeOf(dir_ / "outside"), std::set<std::string>{"keep.txt"});
  }
  testing::RunResult optionMode(const std::vector<std::string>& arguments) {
    testing::RunOptions options;
    options.characterSet = testing::CharacterSet::kUtf8;
    options.captureError = true;
    options.environment = {{"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", ""}, {"LANG", ""}};
    return testing::runProgram(tool_, arguments, dir_ / "work", options);
  }
  std::string work(const std::string& path) const { return dir_ / ("work/" + path); }
  testing::TempDir dir_;
  std::string tool_;
};

TEST_F(FolderNames, OptionModeExtractsEachNameInsideTheDestination) {
  testing::writeFile(work("names.dat"), caseArchive());
  prepare(work("out"));
  const testing::RunResult result = optionMode({"-x", "names.dat", "-C", "out"});
  std::string expected;
  for (const NameCase& c : nameCases()) {
    const std::string& shown = c.shown;
    if (c.fate == Fate::kRefused) expected += "datrepack: " + shown + ": name refused\n";
    if (c.fate == Fate::kBlockedByFile) {
      expected += "datrepack: cannot write '" + shown + "': 'out/file' is a file, not a folder\n";
    }
    if (c.fate == Fate::kBlockedByLink) {
      expected += "datrepack: cannot write '" + shown + "': 'out/link' is a link, not followed\n";
    }
    if (c.fate == Fate::kCannotWrite) {
      expected += "datrepack: cannot write '" + shown + "': No such file or directory\n";
    }
  }
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, expected);
  expectLanded(work("out"), true);
  EXPECT_EQ(treeOf(dir_ / "work").count("i.txt"), 0u);

  // Again with -k: each file that stands in its folder is kept, and said so, in table order.
  for (const NameCase& c : nameCases()) {
    if (!c.utf8.empty()) testing::writeFile(work("out/" + c.utf8), std::string("earlier"));
  }
  const testing::RunResult kept = optionMode({"-x", "-k", "names.dat", "-C", "out"});
  EXPECT_EQ(kept.status, 1);
  std::size_t keptCount = 0;
  for (const NameCase& c : nameCases()) {
    if (c.fate != Fate::kLands) continue;
    EXPECT_NE(kept.err.find("datrepack: " + c.shown + ": already exists, kept\n"),
              std::string::npos)
        << c.what;
    EXPECT_EQ(testing::asString(testing::readFile(work("out/" + c.utf8))), "earlier") << c.what;
    ++keptCount;
  }
  EXPECT_EQ(keptCount, 7u);
}

// The drag-and-drop mode: every entry whose folders can be made lands in them, in table order
// with the console's messages as before; the repack holds every file found, under its bare name.
TEST_F(FolderNames, DragAndDropExtractsEachNameAndRepacksEveryFile) {
  const std::string program = dir_ / "program";
  testing::writeFile(program + "/names.dat", caseArchive());
  prepare(program + "/names");
  const testing::RunResult result = testing::runProgram(tool_, {"names.dat"}, dir_ / "work");
  const int n = static_cast<int>(nameCases().size());
  std::string expected = messages::kExtractStart;
  int landed = 0;
  for (int i = 0; i < n; ++i) {
    const NameCase& c = nameCases()[static_cast<std::size_t>(i)];
    expected += console::progressLine(i + 1, n, c.name);
    if (c.fate == Fate::kLands) ++landed;
    if (c.fate == Fate::kLands) continue;
    expected += '\n';
    expected += testing::message(
        c.fate == Fate::kRefused ? messages::kFileNameBad : messages::kFileCreateFailed, c.name);
  }
  expected += messages::kExtractDone;
  EXPECT_EQ(result.status, 0);
  ASSERT_GE(result.out.size(), expected.size());
  EXPECT_EQ(result.out.substr(0, expected.size()), expected);
  expectLanded(program + "/names", false);
  // Every file extracted, with file and the link's keep.txt, under bare names.
  const std::string count = testing::message(messages::kFileCount, landed + 2);
  EXPECT_NE(result.out.find(count, expected.size()), std::string::npos) << count;
  std::multiset<std::string> stored;
  for (const std::string& name : rowNames(program + "/names.dat.dat")) {
    EXPECT_EQ(name.find_first_of("/"), std::string::npos) << name;
    stored.insert(name);
  }
  EXPECT_EQ(stored, (std::multiset<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt",
                                                "f.txt", "j.txt", "file", "keep.txt"}));
}

// The names of a folder archive, as the game's own archives write them; ソ ends in 0x5C.
const std::vector<std::pair<std::string, std::string>> kFolderEntries = {
    {"a.txt", "top"},
    {"graphics\\\x97\xA7\x82\xBF\x8A\x47\\\x83q\x83\x8D\x83"
     "C\x83\x93.bmp",
     "heroine"},
    {"script\\\x83V\x83i\x83\x8A\x83I01.txt", "scenario"},
    {"one\\x.txt", "first x"},
    {"two\\x.txt", "second x"},
    {"two\\deep/er\\x.txt", "third x"},
    {"\x83\x5C\\z.txt", "so"},
};

// -x then -c gives back every name, each separator as '\'; two x.txt in different folders are
// two names. --flat stores the bare names, as the drag-and-drop mode does.
TEST_F(FolderNames, ExtractThenCreateGivesBackEveryName) {
  testing::writeFile(work("game.dat"), archiveOf(kFolderEntries));
  ASSERT_EQ(optionMode({"-x", "game.dat", "-C", "tree"}).status, 0);
  const testing::RunResult created = optionMode({"-c", "-f", "again.dat", "tree"});
  EXPECT_EQ(created.status, 0);
  EXPECT_EQ(created.err, "");
  std::multiset<std::string> expected, bare;
  for (auto [name, content] : kFolderEntries) {
    for (std::size_t at = name.find('/'); at != std::string::npos; at = name.find('/')) {
      name[at] = '\\';
    }
    expected.insert(name);
    bare.insert(name.substr(name.rfind('\\') + 1));
  }
  const std::vector<std::string> names = rowNames(work("again.dat"));
  EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()), expected);
  // The bare names of the game's file: ヒロイン.bmp, シナリオ01.txt, three x.txt and z.txt.
  const testing::RunResult flat = optionMode({"-c", "--flat", "-f", "flat.dat", "tree"});
  EXPECT_EQ(flat.status, 1);  // x.txt is stored thrice
  const std::vector<std::string> flatNames = rowNames(work("flat.dat"));
  EXPECT_EQ(std::multiset<std::string>(flatNames.begin(), flatNames.end()), bare);
}

// -u finds each row's file at its path under FOLDER: with nothing edited the archive stays byte
// for byte; with one file in a subfolder edited, it is what -c makes of the edited tree, every
// other entry's bytes as they were.
TEST_F(FolderNames, UpdateFindsFilesInTheirFolders) {
  testing::writeFile(work("game.dat"), archiveOf(kFolderEntries));
  ASSERT_EQ(optionMode({"-x", "game.dat", "-C", "tree"}).status, 0);
  ASSERT_EQ(optionMode({"-c", "--level=store", "-f", "packed.dat", "tree"}).status, 0);
  const Bytes packed = testing::readFile(work("packed.dat"));
  testing::RunResult updated = optionMode({"-u", "--level=store", "-f", "packed.dat", "tree"});
  EXPECT_EQ(updated.status, 0);
  EXPECT_EQ(updated.out, "kept: 7, replaced: 0, added: 0, damaged: 0\n");
  EXPECT_TRUE(testing::readFile(work("packed.dat")) == packed);

  testing::writeFile(work("tree/two/deep/er/x.txt"), std::string("the third x, edited"));
  updated = optionMode({"-u", "--level=store", "-f", "packed.dat", "tree"});
  EXPECT_EQ(updated.status, 0);
  EXPECT_EQ(updated.out, "kept: 6, replaced: 1, added: 0, damaged: 0\n");
  ASSERT_EQ(optionMode({"-c", "--level=store", "-f", "edited.dat", "tree"}).status, 0);
  EXPECT_TRUE(testing::readFile(work("packed.dat")) == testing::readFile(work("edited.dat")));
}

// A NAME selects with either separator, with empty parts, and as the listing shows it (with
// '/' for each separator and escapes for control bytes); a stored '\' is never taken for an
// escape, nor an escape for a folder.
TEST_F(FolderNames, NamesSelectWithEitherSeparatorAndAsListed) {
  testing::writeFile(work("game.dat"), archiveOf({{"sub\\x.txt", "x"},
                                                  {"sub/y.txt", "y"},
                                                  {"ctl\\\x01.txt", "control"},
                                                  {"other.txt", "other"}}));
  const testing::RunResult listed = optionMode({"-l", "game.dat"});
  EXPECT_EQ(listed.out, "sub/x.txt\nsub/y.txt\nctl/\\x01.txt\nother.txt\n");
  const testing::RunResult extracted = optionMode(
      {"-x", "game.dat", "-C", "out", "sub/x.txt", "sub\\y.txt", "ctl/\\x01.txt", "sub//x.txt"});
  EXPECT_EQ(extracted.status, 0);
  EXPECT_EQ(extracted.err, "");
  EXPECT_EQ(treeOf(work("out")),
            (std::set<std::string>{"ctl/", "ctl/\x01.txt", "sub/", "sub/x.txt", "sub/y.txt"}));
  const testing::RunResult absent = optionMode({"-x", "game.dat", "-C", "none", "ctl\\x01.txt"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.err, "datrepack: ctl\\x01.txt: not in the archive\n");
}

}  // namespace
}  // namespace datrepack
