// Names derived from paths: program folder, extraction folder, archive name, entry names.
#include <gtest/gtest.h>

#include "common/path_text.h"
#include "driver/driver.h"
#include "extract/archive_reader.h"

namespace datrepack {
namespace {

// ソ is 83 5C and 表 is 95 5C in Shift-JIS: their second byte is a backslash.
const std::string kSo = "\x83\x5C";
const std::string kSoftware = kSo + "\x83t\x83g";  // ソフト
const std::string kHyou = "\x95\x5C";              // 表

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
  for (const auto& c : cases) {
    EXPECT_EQ(folderNameFor(c.argument), c.folder) << c.argument;
    EXPECT_EQ(archiveNameFor(c.argument), c.archive) << c.argument;
  }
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

TEST(Names, LastComponentReadsTwoByteCharacters) {
  EXPECT_EQ(text::lastComponent("D:\\play\\data/" + kSoftware + ".txt"), kSoftware + ".txt");
  EXPECT_EQ(text::lastComponent("a/b\\c"), "c");
  EXPECT_EQ(text::lastComponent("plain"), "plain");
  // A lead byte without a valid second byte is a byte of its own.
  EXPECT_EQ(text::lastComponent("a\x83/b"), "b");
}

TEST(Names, EntryNamesThatLeaveTheFolderAreRefused) {
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"a.txt", true},   {"sub\\x", true}, {"sub/x", true},
      {"..x", true},     {"x..", true},    {kSoftware + ".txt", true},
      {kSo + ".", true},  // ソ. : 0x5C is part of the character, no separator here
      {"..\\x", false},  {"../x", false},  {"/x", false},
      {"\\x", false},    {"C:x", false},   {"a\\..\\..\\x", false},
      {"a/..", false},   {"..", false},    {"x:y", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSafeEntryName(c.name), c.safe) << c.name;
}

}  // namespace
}  // namespace datrepack
