// What the drag-and-drop mode prints for each outcome of opening an archive and extracting it:
// the reader's outcomes are tested with the reader, their messages here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/console.h"
#include "driver/driver.h"
#include "driver/messages.h"
#include "extract/archive_reader.h"
#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::Bytes;

std::string start() { return messages::kExtractStart; }
std::string done() { return messages::kExtractDone; }
std::string progress(int i, int n, const std::string& name) {
  return console::progressLine(i, n, name);
}
// Fills the message's placeholder with `text`, so an expected string names the file exactly as the
// driver prints it.
std::string with(const char* format, const std::string& text) {
  return testing::message(format, text);
}

class DragAndDropExtraction : public ::testing::Test {
 protected:
  void SetUp() override { testing::makeFolders(dir_ / "out"); }
  // Opens `path` and extracts it into "out", as the drag-and-drop mode does; returns the console
  // text.
  std::string extract(const std::string& path) {
    // The capture has to exist before the first report, and its text is taken while it is still in
    // scope; otherwise part of the output would be lost.
    testing::ConsoleCapture capture;
    const platform::Folder here = platform::Folder::current();
    ArchiveReader reader;
    // The result of opening is only reported, not acted on. Extraction runs either way, which is
    // why every open failure below expects its message followed by the start and done messages
    // with no progress line between.
    reportOpened(reader.open(here, path));
    extractWithProgress(reader, platform::Folder::open(here, dir_ / "out"));
    return capture.text();
  }
  std::string run(const Bytes& archive) {
    testing::writeFile(dir_ / "a.dat", archive);
    return extract(dir_ / "a.dat");
  }
  testing::TempDir dir_;
};

TEST_F(DragAndDropExtraction, EachOpenFailureHasItsMessage) {
  const struct {
    const char* what;
    Bytes archive;
    const char* message;
  } cases[] = {
      {"an empty file", {}, messages::kIdentifierBad},
      {"a wrong identifier", testing::fromHex("5A 56 4B 34 00 00 D0 00 00 00 00 00 00"),
       messages::kIdentifierBad},
      {"the identifier only", testing::fromHex("5A 56 4B 33"), messages::kTableBad},
      {"more rows than the table holds", testing::buildArchive(2, 13, {}, {{0, 0, 0, 13, 0, "x"}}),
       messages::kTableBad},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.archive), std::string(c.message) + start() + done()) << c.what;
  }
  EXPECT_EQ(extract(""), std::string(messages::kFileNameMissing) + start() + done());
  const std::string missing = dir_ / "missing.dat";
  EXPECT_EQ(extract(missing), with(messages::kFileOpenFailed, missing) + start() + done());
  EXPECT_EQ(extract(dir_.path()), with(messages::kFileOpenFailed, dir_.path()) + start() + done());
}

TEST_F(DragAndDropExtraction, EachEntryOutcomeHasItsMessage) {
  // A single literal code, the coded form of a one-byte file. Reused for "big", which claims
  // 100000 bytes, it runs out long before that size and gives the damaged-data message.
  const Bytes one = testing::BitWriter().literal('1').bytes();
  // A plain file where the third entry, "file\\y", needs a folder, so that entry cannot be
  // created.
  testing::writeFile(dir_ / "out/file", std::string("mine"));
  const Bytes archive = testing::buildArchive(
      {{"../x", one, 1}, {"big", one, 100000}, {"file\\y", one, 1}, {"ok", one, 1}});
  // A progress line does not end itself: a failure message needs the "\n" before it, while a
  // successful last entry is followed directly by the done message. The fourth entry shows that
  // three failures do not stop the loop.
  EXPECT_EQ(run(archive), start() + progress(1, 4, "../x") + "\n" +
                              with(messages::kFileNameBad, "../x") + progress(2, 4, "big") + "\n" +
                              with(messages::kDataDamaged, "big") + progress(3, 4, "file\\y") +
                              "\n" + with(messages::kFileCreateFailed, "file\\y") +
                              progress(4, 4, "ok") + done());
  if (geteuid() == 0) return;  // root ignores file modes: no folder refuses it a file
  testing::removeTree(dir_ / "out");
  testing::makeFolders(dir_ / "out");
  // Mode 0555 lets the folder be entered and listed but refuses new files, so the valid golden
  // archive fails only at creating its file.
  chmod((dir_ / "out").c_str(), 0555);
  EXPECT_EQ(run(testing::goldenArchive("one_file")),
            start() + progress(1, 1, "a.txt") + "\n" + with(messages::kFileCreateFailed, "a.txt") +
                done());
}

}  // namespace
}  // namespace datrepack
