// One table of names through the conversion between archive names and system names, with what
// each system must make of them. The POSIX suite and the Windows test program (run under Wine)
// both go through it, so the two systems are held to the same cases.
#ifndef DATREPACK_TESTS_SUPPORT_NAME_CASES_H_
#define DATREPACK_TESTS_SUPPORT_NAME_CASES_H_

#include <string>
#include <vector>

#include "naming/name_policy.h"
#include "platform/platform.h"

namespace datrepack::testing {

// What one system makes of a name: the form and the resulting bytes.
struct Outcome {
  naming::NameForm form;
  std::string bytes;
};

// An archive name (code page 932 bytes) on its way to a system name.
struct ArchiveNameCase {
  const char* what;
  std::string archive;
  Outcome posix;    // with UTF-8 system text
  Outcome windows;  // whatever the ANSI code page
};

// A system name (UTF-8; WTF-8 on Windows) on its way to an archive name.
struct SystemNameCase {
  const char* what;
  std::string system;
  Outcome posix;
  Outcome windows;
};

inline std::vector<ArchiveNameCase> archiveNameCases() {
  using naming::NameForm;
  const NameForm converted = NameForm::kConverted, asStored = NameForm::kAsStored,
                 refused = NameForm::kRefused;
  return {
      {"ASCII", "readme.txt", {converted, "readme.txt"}, {converted, "readme.txt"}},
      {"empty", "", {converted, ""}, {converted, ""}},
      {"half-width katakana", "\xB1", {converted, "ｱ"}, {converted, "ｱ"}},
      // Second bytes 0x5C (a backslash) and 0x7C (a bar) are part of their characters.
      {"ソフト", "\x83\x5C\x83t\x83g.txt", {converted, "ソフト.txt"}, {converted, "ソフト.txt"}},
      {"表", "\x95\x5C", {converted, "表"}, {converted, "表"}},
      {"能", "\x94\x5C", {converted, "能"}, {converted, "能"}},
      {"十", "\x8F\x5C", {converted, "十"}, {converted, "十"}},
      {"予", "\x97\x5C", {converted, "予"}, {converted, "予"}},
      {"ポ", "\x83\x7C", {converted, "ポ"}, {converted, "ポ"}},
      // The NEC row's ≒ and the NEC-selected IBM ⅰ convert back to 0x81E0 and 0xFA40: not clean,
      // so POSIX keeps the bytes; Windows takes the Unicode form, as a Japanese Windows does.
      {"NEC 0x8790", "\x87\x90", {asStored, "\x87\x90"}, {converted, "≒"}},
      {"IBM 0xEEEF", "\xEE\xEF", {asStored, "\xEE\xEF"}, {converted, "ⅰ"}},
      {"IBM 0xFA40", "\xFA\x40", {converted, "ⅰ"}, {converted, "ⅰ"}},
      {"invalid 0x80", "a\x80.txt", {asStored, "a\x80.txt"}, {refused, ""}},
      {"invalid 0xA0", "a\xA0.txt", {asStored, "a\xA0.txt"}, {refused, ""}},
      {"invalid 0xFD", "a\xFD.txt", {asStored, "a\xFD.txt"}, {refused, ""}},
      {"invalid 0xFF", "\xFF", {asStored, "\xFF"}, {refused, ""}},
      {"lone lead byte at the end", "a\x83", {asStored, "a\x83"}, {refused, ""}},
      {"lead byte before a blank", "\x83 a", {asStored, "\x83 a"}, {refused, ""}},
  };
}

inline std::vector<SystemNameCase> systemNameCases() {
  using naming::NameForm;
  const NameForm converted = NameForm::kConverted, asStored = NameForm::kAsStored,
                 refused = NameForm::kRefused;
  return {
      {"ASCII", "readme.txt", {converted, "readme.txt"}, {converted, "readme.txt"}},
      {"empty", "", {converted, ""}, {converted, ""}},
      {"half-width katakana", "ｱ", {converted, "\xB1"}, {converted, "\xB1"}},
      {"ソフト",
       "ソフト.txt",
       {converted, "\x83\x5C\x83t\x83g.txt"},
       {converted, "\x83\x5C\x83t\x83g.txt"}},
      {"ポ", "ポ", {converted, "\x83\x7C"}, {converted, "\x83\x7C"}},
      {"≒ takes the JIS row", "≒", {converted, "\x81\xE0"}, {converted, "\x81\xE0"}},
      {"ⅰ takes the IBM row", "ⅰ", {converted, "\xFA\x40"}, {converted, "\xFA\x40"}},
      {"Korean", "한국어.txt", {refused, ""}, {refused, ""}},
      {"Latin accent", "café.txt", {refused, ""}, {refused, ""}},
      {"emoji", "\xF0\x9F\x98\x80.txt", {refused, ""}, {refused, ""}},
      // Best fit would make these 0x5C (a separator) and 0x8160 (～, another character).
      {"yen sign", "a¥b", {refused, ""}, {refused, ""}},
      {"wave dash", "〜", {refused, ""}, {refused, ""}},
      // Bytes that are not UTF-8: a name that POSIX extraction left as stored.
      {"Shift-JIS bytes", "\x83\x5C", {asStored, "\x83\x5C"}, {refused, ""}},
      // An unpaired surrogate, which a Windows file name may hold.
      {"lone surrogate", "\xED\xA0\x80", {asStored, "\xED\xA0\x80"}, {refused, ""}},
  };
}

// An entry name, which may hold separators, through systemNameFor: each component between
// separators (found as code page 932 reads them) on its own, joined with the system's separator,
// empty and "." folder parts dropped.
struct EntryNameCase {
  const char* what;
  std::string entry;
  bool posixTaken;  // with UTF-8 system text
  std::string posix;
  std::string cp932;  // with code page 932 system text, where every component is as stored
  bool windowsTaken;
  std::string windows;
};

inline std::vector<EntryNameCase> entryNameCases() {
  return {
      {"a folder and a name", "sub\\\x83\x5C\x83t\x83g.txt", true, "sub/ソフト.txt",
       "sub/\x83\x5C\x83t\x83g.txt", true, "sub\\ソフト.txt"},
      // 5C after a lead byte is the character's second byte; the next one separates.
      {"backslash after ソ", "\x83\x5C\\x", true, "ソ/x", "\x83\x5C/x", true, "ソ\\x"},
      {"three deep, both separators", "a/b\\c.txt", true, "a/b/c.txt", "a/b/c.txt", true,
       "a\\b\\c.txt"},
      // POSIX keeps a component that is not clean and converts the others.
      {"one component not clean", "a\x80/\x95\x5C", true, "a\x80/表", "a\x80/\x95\x5C", false, ""},
      {"NEC row in a folder's name", "\x87\x90/a", true, "\x87\x90/a", "\x87\x90/a", true, "≒\\a"},
      {"empty and dot components", "./a//.\\b", true, "a/b", "a/b", true, "a\\b"},
      // The last component is the file's own: kept, for the file to be refused there.
      {"ends in a separator", "a/", true, "a/", "a/", true, "a\\"},
      // The system refuses control characters in names: Windows says so before trying.
      {"escape", "a\x1B[2J.txt", true, "a\x1B[2J.txt", "a\x1B[2J.txt", false, ""},
      {"line break", "line\nforged", true, "line\nforged", "line\nforged", false, ""},
      {"DEL", "a\x7F", true, "a\x7F", "a\x7F", false, ""},
  };
}

}  // namespace datrepack::testing

#endif  // DATREPACK_TESTS_SUPPORT_NAME_CASES_H_
