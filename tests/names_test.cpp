// Names derived from paths: program folder, extraction folder, archive name, entry names.
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "extract/archive_reader.h"
#include "support/test_support.h"
#include "text/components.h"

namespace datrepack {
namespace {

using text::TextForm;

// ソ is 83 5C and 表 is 95 5C in Shift-JIS: their second byte is a backslash.
const std::string kSo = "\x83\x5C";
const std::string kSoftware = kSo + "\x83t\x83g";  // ソフト
const std::string kHyou = "\x95\x5C";              // 表

// The cases below hold code page 932 names that are not UTF-8: they split as code page 932 in
// either system text, as the system's own text or as names kept as stored.
TEST(Names, FolderAndArchiveForArgument) {
  const struct {
    std::string argument, folder, archive;
  } cases[] = {
      {"D:\\play\\data.dat", "D:\\play\\data", "data.dat.dat"},
      {"D:\\play\\data", "D:\\play\\data", "data.dat"},
      {"D:\\play\\data.old.dat", "D:\\play\\data.old", "data.old.dat.dat"},  // only the last dot
      {"D:\\play\\data.new", "D:\\play\\data", "data.new.dat"},
      {"D:/play/data.dat", "D:/play/data", "data.dat.dat"},  // a slash separates too
      {"D:\\play/sub\\data", "D:\\play/sub\\data", "data.dat"},
      {"D:\\play\\notes.txt", "D:\\play\\notes", "notes.txt.dat"},
      {"data.dat", "data", "data.dat.dat"},
      // A dot in a parent folder's name does not cut.
      {"D:\\my.files\\data", "D:\\my.files\\data", "data.dat"},
      // Nor does a dot that begins the last component.
      {".\\data", ".\\data", "data.dat"},
      {"D:\\play\\.hidden", "D:\\play\\.hidden", ".hidden.dat"},
      {"D:\\play\\.hidden.dat", "D:\\play\\.hidden", ".hidden.dat.dat"},
      // Trailing separators stay in the folder name but do not empty the archive name.
      {"D:\\play\\data\\", "D:\\play\\data\\", "data.dat"},
      {"data/", "data/", "data.dat"},
      {"data//", "data//", "data.dat"},
      // A two-byte character whose second byte is 0x5C is not a separator.
      {"D:\\play\\" + kSoftware + ".dat", "D:\\play\\" + kSoftware, kSoftware + ".dat.dat"},
      {"D:\\play\\" + kSo, "D:\\play\\" + kSo, kSo + ".dat"},
      {"/tmp/x/archive.dat", "/tmp/x/archive", "archive.dat.dat"},
      {"", "", ".dat"},
  };
  for (const TextForm system : {TextForm::kCp932, TextForm::kUtf8}) {
    testing::ScopedSystemText text(system);
    for (const auto& c : cases) {
      EXPECT_EQ(folderNameFor(c.argument), c.folder) << c.argument;
      EXPECT_EQ(archiveNameFor(c.argument), c.archive) << c.argument;
    }
  }
}

// UTF-8 paths split at every slash and backslash, even after a byte that code page 932 would
// take for a lead byte (ト ends in 0x88).
TEST(Names, Utf8ArgumentsSplitPlainly) {
  testing::ScopedSystemText utf8(TextForm::kUtf8);
  const struct {
    std::string argument, folder, archive;
  } cases[] = {
      {"D:\\play\\ト\\data.dat", "D:\\play\\ト\\data", "data.dat.dat"},
      {"/tmp/ト\\data", "/tmp/ト\\data", "data.dat"},
      {"/tmp/ソフト.dat", "/tmp/ソフト", "ソフト.dat.dat"},
      {"/tmp/ト/", "/tmp/ト/", "ト.dat"},
      // A UTF-8 folder holding a name kept as stored: only that component is code page 932.
      {"/tmp/ト/" + kSoftware + ".dat", "/tmp/ト/" + kSoftware, kSoftware + ".dat.dat"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folderNameFor(c.argument), c.folder) << c.argument;
    EXPECT_EQ(archiveNameFor(c.argument), c.archive) << c.argument;
  }
  EXPECT_EQ(programFolderFor("C:\\tools\\ト\\unpack.exe"), "C:\\tools\\ト");
}

TEST(Names, ProgramFolderForExecutable) {
  const struct {
    std::string executable, folder;
  } cases[] = {
      {"C:\\tools\\unpack.exe", "C:\\tools"},
      {"C:\\tools/unpack.exe", "C:\\tools"},
      {"C:\\unpack.exe", "C:"},  // the drive designator alone
      {"C:\\tools\\" + kHyou + ".exe", "C:\\tools"},
      {"/opt/datrepack/bin/datrepack", "/opt/datrepack/bin"},
      {"datrepack", ""},  // no folder: the current one stays
  };
  for (const auto& c : cases) EXPECT_EQ(programFolderFor(c.executable), c.folder) << c.executable;
}

TEST(Names, LastComponentReadsTwoByteCharactersOnlyInCodePage932) {
  EXPECT_EQ(text::lastComponent("D:\\play\\data/" + kSoftware + ".txt"), kSoftware + ".txt");
  EXPECT_EQ(text::lastComponent("a/b\\c"), "c");
  EXPECT_EQ(text::lastComponent("plain"), "plain");
  // A lead byte without a valid second byte is a byte of its own.
  EXPECT_EQ(text::lastComponent("a\x83/b"), "b");
  EXPECT_EQ(text::lastComponent("ト\\x", TextForm::kUtf8), "x");
  EXPECT_EQ(text::lastComponent("ト\\x", TextForm::kCp932), "ト\\x");
  EXPECT_EQ(text::lastComponent("a/" + kSo, TextForm::kUtf8), kSo);
  EXPECT_EQ(text::lastComponent("a/" + kSo, TextForm::kCp932), kSo);
}

TEST(Names, EntryNamesThatLeaveTheFolderAreRefused) {
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"a.txt", true},
      {"sub\\x", true},
      {"sub/x", true},
      {"..x", true},
      {"x..", true},
      {kSoftware + ".txt", true},
      {kSo + ".", true},  // ソ. : 0x5C is part of the character, no separator here
      {"..\\x", false},
      {"../x", false},
      {"/x", false},
      {"\\x", false},
      {"C:x", false},
      {"a\\..\\..\\x", false},
      {"a/..", false},
      {"..", false},
      {"x:y", false},
      // 81 5C is ―: its 5C does not make ".." a component.
      {"\x81\x5C..\\x", true},
  };
  // Entry names are code page 932 whatever the system's text.
  for (const TextForm system : {TextForm::kCp932, TextForm::kUtf8}) {
    testing::ScopedSystemText text(system);
    for (const auto& c : cases) EXPECT_EQ(isSafeEntryName(c.name), c.safe) << c.name;
  }
}

}  // namespace
}  // namespace datrepack
