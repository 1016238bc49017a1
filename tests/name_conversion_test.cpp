// Archive names and system names through the platform's conversion, the UTF-8/WTF-8/UTF-16
// helpers, the locale's character set, and how names appear on the console.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "driver/console.h"
#include "driver/messages.h"
#include "naming/name_policy.h"
#include "platform/platform.h"
#include "support/name_cases.h"
#include "support/test_support.h"
#include "text/text_form.h"
#include "text/utf.h"

namespace datrepack {
namespace {

using naming::NameForm;
using text::TextForm;

// Runs tables of names through the conversions in both directions, with ScopedSystemText choosing
// the system's text form for a test or for a single row. Results are mostly compared through hex,
// so that a mismatch in invalid or control bytes can be read in the test log. The locale check
// runs in a forked child, because setting the locale affects a whole process. The console tests
// come last and build on the same conversions, adding escapes for what may not reach a terminal.
std::string hex(const std::string& bytes) {
  return testing::toHex(testing::Bytes(bytes.begin(), bytes.end()));
}

using testing::ScopedSystemText;

TEST(NameConversion, ArchiveNamesToUtf8SystemNames) {
  ScopedSystemText utf8(TextForm::kUtf8);
  for (const auto& c : testing::archiveNameCases()) {
    std::string system;
    EXPECT_EQ(naming::toSystemName(c.archive, system), c.posix.form) << c.what;
    EXPECT_EQ(hex(system), hex(c.posix.bytes)) << c.what;
    // Packing what extraction made returns the archive's bytes, whatever they were.
    std::string back;
    EXPECT_NE(naming::toArchiveName(system, back), NameForm::kRefused) << c.what;
    EXPECT_EQ(hex(back), hex(c.archive)) << c.what;
  }
}

TEST(NameConversion, Utf8SystemNamesToArchiveNames) {
  ScopedSystemText utf8(TextForm::kUtf8);
  for (const auto& c : testing::systemNameCases()) {
    std::string archive = "left over";
    EXPECT_EQ(naming::toArchiveName(c.system, archive), c.posix.form) << c.what;
    EXPECT_EQ(hex(archive), hex(c.posix.bytes)) << c.what;
  }
}

TEST(NameConversion, Cp932SystemTextKeepsEveryNameAsStored) {
  ScopedSystemText cp932(TextForm::kCp932);
  for (const std::string name : {"readme.txt", "\x83\x5C\x83t\x83g.txt", "a\x80", "\x87\x90"}) {
    std::string converted;
    EXPECT_EQ(naming::toSystemName(name, converted), NameForm::kAsStored) << hex(name);
    EXPECT_EQ(converted, name);
    EXPECT_EQ(naming::toArchiveName(name, converted), NameForm::kAsStored) << hex(name);
    EXPECT_EQ(converted, name);
  }
  // Not even UTF-8 is converted: in such a locale the system's bytes are code page 932.
  std::string converted;
  EXPECT_EQ(naming::toArchiveName("ソ", converted), NameForm::kAsStored);
  EXPECT_EQ(converted, "ソ");
}

TEST(NameConversion, EntryNamesAtTheExtractionSeam) {
  ScopedSystemText utf8(TextForm::kUtf8);
  for (const auto& c : testing::entryNameCases()) {
    std::string system = "left over";
    EXPECT_EQ(naming::systemNameFor(c.entry, system), c.posixTaken) << c.what;
    EXPECT_EQ(hex(system), hex(c.posix)) << c.what;
  }
  // In a Shift-JIS locale every name is the file's name as it is.
  ScopedSystemText cp932(TextForm::kCp932);
  for (const auto& c : testing::entryNameCases()) {
    std::string system;
    EXPECT_TRUE(naming::systemNameFor(c.entry, system)) << c.what;
    EXPECT_EQ(hex(system), hex(c.cp932)) << c.what;
  }
}

TEST(NameConversion, FileNamesAtThePackingSeam) {
  ScopedSystemText utf8(TextForm::kUtf8);
  for (const auto& c : testing::systemNameCases()) {
    std::string entry = "left over";
    EXPECT_EQ(naming::entryNameFor(c.system, entry), c.posix.form != NameForm::kRefused) << c.what;
    EXPECT_EQ(hex(entry), hex(c.posix.bytes)) << c.what;
  }
}

// Every thread converts with descriptors of its own; run under ThreadSanitizer this also shows
// that they share nothing.
TEST(NameConversion, SameResultsOnManyThreads) {
  ScopedSystemText utf8(TextForm::kUtf8);
  const auto cases = testing::archiveNameCases();
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (const auto& c : cases) {
          std::string system, back;
          if (naming::toSystemName(c.archive, system) != c.posix.form || system != c.posix.bytes ||
              naming::toArchiveName(system, back) == NameForm::kRefused || back != c.archive) {
            ++mismatches[t];
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

TEST(NameConversion, MessagesDecodeToTheirJapaneseText) {
  std::string utf8;
  ASSERT_TRUE(naming::decodeCp932(messages::kFileNameBad, utf8));
  EXPECT_EQ(utf8, "ファイル名NG(%s)\n");
  EXPECT_FALSE(naming::decodeCp932("a\x80", utf8));
  EXPECT_EQ(utf8, "");
}

TEST(UtfText, WellFormedUtf8) {
  // The rows sit on both sides of each limit. F4 8F BF BF is U+10FFFF and F4 90 80 80 would be the
  // next number up; C0 AF spells 0x2F in two bytes where one is enough; E8 A1 is 表 (E8 A1 A8)
  // without its last byte.
  const struct {
    const char* what;
    std::string text;
    bool utf8;
  } cases[] = {
      {"empty", "", true},
      {"ASCII with controls", "a\x01\x7F", true},
      {"two, three and four bytes", "é表\xF0\x9F\x98\x80", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"overlong two bytes", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"overlong four bytes", "\xF0\x80\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"stray continuation byte", "a\x80", false},
      {"cut sequence", "\xE8\xA1", false},
      {"Shift-JIS bytes", "\x83\x5C", false},
      {"0xFF", "\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(text::isUtf8(c.text), c.utf8) << c.what;
}

TEST(UtfText, Wtf8AndUtf16BothWays) {
  // WTF-8 also allows a lone surrogate, written in three bytes like other code points of its
  // range: D83D becomes ED A0 BD. Trail before lead is not a pair, so both halves keep that form.
  const struct {
    const char* what;
    std::string wtf8;
    std::u16string utf16;
  } cases[] = {
      {"empty", "", u""},
      {"BMP", "a表ｱ", u"a表ｱ"},
      {"surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"lone lead surrogate", "a\xED\xA0\xBD", u"a\xD83D"},
      {"lone trail surrogate", "\xED\xB8\x80z", u"\xDE00z"},
      {"trail before lead", "\xED\xB8\x80\xED\xA0\xBD", u"\xDE00\xD83D"},
  };
  for (const auto& c : cases) {
    std::u16string utf16;
    EXPECT_TRUE(text::wtf8ToUtf16(c.wtf8, utf16)) << c.what;
    EXPECT_EQ(utf16, c.utf16) << c.what;
    EXPECT_EQ(hex(text::utf16ToWtf8(std::u16string_view(c.utf16))), hex(c.wtf8)) << c.what;
  }
  // A pair written as two surrogates has its own four-byte form, and is refused.
  std::u16string utf16;
  // If this were accepted, two spellings would give D83D DE00, this one and F0 9F 98 80, and
  // converting back could not return the bytes given.
  EXPECT_FALSE(text::wtf8ToUtf16("\xED\xA0\xBD\xED\xB8\x80", utf16));
  EXPECT_FALSE(text::wtf8ToUtf16("\xC0\xAF", utf16));
  EXPECT_FALSE(text::wtf8ToUtf16("\xE8\xA1", utf16));
}

// Runs `check` in a child process whose environment selects the locale `name` from `folder`,
// so that setlocale's effect ends with it.
TextForm systemTextInLocale(const std::string& folder, const std::string& name) {
  const pid_t child = fork();
  if (child == 0) {
    // LOCPATH makes glibc look for locales in this folder; without a folder the installed ones are
    // used.
    if (!folder.empty()) setenv("LOCPATH", folder.c_str(), 1);
    setenv("LC_ALL", name.c_str(), 1);
    // _exit skips the exit handlers and the flushing of buffers inherited from the parent, which
    // could print test output twice. The exit status carries the answer: 32 for code page 932, 8
    // for UTF-8.
    _exit(platform::setUpText() == TextForm::kCp932 ? 32 : 8);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  // Any other status, such as 0 or 1, means that the child did not end at the line above.
  EXPECT_TRUE(WEXITSTATUS(status) == 32 || WEXITSTATUS(status) == 8);
  return WEXITSTATUS(status) == 32 ? TextForm::kCp932 : TextForm::kUtf8;
}

// The systems call the Shift-JIS family by several names, in any case and with or without '-'
// and '_'; every other character set is taken for UTF-8.
TEST(SystemText, ShiftJisByAnyOfItsNames) {
  const struct {
    const char* charset;
    TextForm form;
  } cases[] = {
      {"SHIFT_JIS", TextForm::kCp932},       // glibc's locales
      {"Shift-JIS", TextForm::kCp932},       // mixed case, a hyphen
      {"sjis", TextForm::kCp932},            // the short name
      {"CP932", TextForm::kCp932},           // the code page itself
      {"WINDOWS-31J", TextForm::kCp932},     // its IANA name
      {"MS_KANJI", TextForm::kCp932},        // an old alias
      {"SHIFT_JISX0213", TextForm::kCp932},  // the JIS X 0213 extension
      {"IBM-943", TextForm::kCp932},         // AIX
      {"UTF-8", TextForm::kUtf8},            // the usual locale
      {"ANSI_X3.4-1968", TextForm::kUtf8},   // the C locale's
      {"SHIFT", TextForm::kUtf8},            // a prefix is no name
      {"", TextForm::kUtf8},                 // nothing told
  };
  for (const auto& c : cases) EXPECT_EQ(text::formOfCharset(c.charset), c.form) << c.charset;
}

TEST(SystemText, FollowsTheLocalesCharacterSet) {
  EXPECT_EQ(systemTextInLocale("", "C.UTF-8"), TextForm::kUtf8);
  // The plain C locale counts as UTF-8 too, although its character set is not UTF-8.
  EXPECT_EQ(systemTextInLocale("", "C"), TextForm::kUtf8);
  // Shift-JIS locales are rarely installed; make two of them in a folder of the test's own.
  testing::TempDir locales;
  const struct {
    const char* name;
    const char* charmap;
  } shiftJis[] = {{"ja_JP.CP932", "WINDOWS-31J"}, {"ja_JP.SJIS", "SHIFT_JIS"}};
  int made = 0;
  for (const auto& locale : shiftJis) {
    // The slash in the output path makes localedef write a folder there instead of adding to the
    // system's locale archive.
    const std::string command = std::string("localedef --no-warnings=ascii -i ja_JP -f ") +
                                locale.charmap + " " + (locales / locale.name) + " >/dev/null 2>&1";
    // The exit status is not judged, only whether the command could be started; the locale's
    // presence on the disk then decides if it can be tested.
    if (std::system(command.c_str()) == -1 || !testing::fileExists(locales / locale.name)) continue;
    ++made;
    EXPECT_EQ(systemTextInLocale(locales.path(), locale.name), TextForm::kCp932) << locale.name;
  }
  if (made == 0) GTEST_SKIP() << "localedef could not make a Shift-JIS locale";
}

TEST(ConsoleShow, Names) {
  ScopedSystemText utf8(TextForm::kUtf8);
  const TextForm cp932 = TextForm::kCp932, utf8Console = TextForm::kUtf8;
  const struct {
    const char* what;
    TextForm console;
    std::string name, shown;
  } cases[] = {
      // A code page 932 console gets the bytes as stored, control bytes excepted.
      {"ASCII", cp932, "readme.txt", "readme.txt"},
      {"second byte 0x5C", cp932, "\x83\x5C\x83t\x83g", "\x83\x5C\x83t\x83g"},
      {"title sequence", cp932,
       "a\x1B]0;x\x07"
       "b",
       "a\\x1B]0;x\\x07b"},
      {"clear screen", cp932, "\x1B[2J", "\\x1B[2J"},
      {"forged line", cp932, "a\nb\r", "a\\x0Ab\\x0D"},
      {"DEL", cp932, "\x7F", "\\x7F"},
      {"lead byte before a control byte", cp932, "\x83\n", "\\x83\\x0A"},
      {"invalid bytes stay as they were", cp932, "a\x80\xFD\x83", "a\x80\xFD\x83"},
      // A UTF-8 console gets the system's name, or escapes for a name that has none.
      {"converted", utf8Console, "\x83\x5C\x83t\x83g.txt", "ソフト.txt"},
      {"converted, with a control byte", utf8Console, "\x95\x5C\x1B[2J", "表\\x1B[2J"},
      {"invalid byte", utf8Console, "a\x80.txt", "a\\x80.txt"},
      {"not clean", utf8Console, "\x87\x90", "\\x87\\x90"},
      {"not clean, with a control byte", utf8Console, "\x0A\x83", "\\x0A\\x83"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(naming::showArchiveName(c.name, c.console)), hex(c.shown)) << c.what;
  }
}

TEST(ConsoleShow, SystemPaths) {
  const TextForm cp932 = TextForm::kCp932, utf8 = TextForm::kUtf8;
  const struct {
    const char* what;
    TextForm system, console;
    std::string path, shown;
  } cases[] = {
      {"UTF-8", utf8, utf8, "/tmp/ソフト", "/tmp/ソフト"},
      {"control bytes", utf8, utf8, "/tmp/a\x1B[2J\n", "/tmp/a\\x1B[2J\\x0A"},
      {"C1 control (CSI)", utf8, utf8,
       "/tmp/\xC2\x9B"
       "2J",
       "/tmp/\\xC2\\x9B2J"},
      {"not UTF-8", utf8, utf8, "/tmp/\x83\x5C", "/tmp/\\x83\\"},
      {"code page 932 system", cp932, cp932, "/tmp/\x83\x5C\x1B", "/tmp/\x83\x5C\\x1B"},
      // A redirected Windows console: the path's code page 932 form, or escapes without one.
      {"converted for a code page 932 console", utf8, cp932, "C:/ソフト", "C:/\x83\x5C\x83t\x83g"},
      {"no code page 932 form", utf8, cp932, "C:/한", "C:/\\xED\\x95\\x9C"},
  };
  for (const auto& c : cases) {
    ScopedSystemText system(c.system);
    EXPECT_EQ(hex(naming::showSystemPath(c.path, c.console)), hex(c.shown)) << c.what;
  }
}

// The UTF-8 twin of Console.MessageAfterProgressLineGetsALineOfItsOwn: messages converted,
// names put in as shown.
TEST(ConsoleShow, Utf8ConsoleConvertsMessages) {
  ScopedSystemText utf8(TextForm::kUtf8);
  testing::ConsoleCapture capture;
  console::useTextForm(TextForm::kUtf8);
  const std::string name = console::showArchiveName("\x83\x5C\x83t\x83g\x1B");
  console::progress(1, 2, name);
  console::print(messages::kDataDamaged, name);
  console::print(messages::kFileCount, 2);
  console::print(messages::kExtractDone);
  // The console's form outlasts this test, so it is put back; tests that expect the stored
  // Shift-JIS bytes would otherwise see converted text.
  console::useTextForm(TextForm::kCp932);
  // The blank line is intended: the file count ends its own line and kExtractDone then starts with
  // a line break.
  EXPECT_EQ(capture.text(), console::progressLine(1, 2, "ソフト\\x1B") +
                                "\nデータ破損(ソフト\\x1B)\nファイル数:2\n\n展開を完了しました\n");
}

}  // namespace
}  // namespace datrepack
