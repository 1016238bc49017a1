// The name policy: how archive names (code page 932 bytes exactly as stored) and system names
// (platform.h's system text) become each other, and how either appears on a console. The two
// kinds meet here and nowhere else, and never through a best-fit mapping, which turns
// characters into separators, quotes and '?'. The rules are written once for every system,
// over the platform layer's conversion (platform::decodeText, platform::encodeText) and what
// it tells of the system's file names (platform::fileNameRules).
#ifndef DATREPACK_NAMING_NAME_POLICY_H_
#define DATREPACK_NAMING_NAME_POLICY_H_

#include <string>
#include <string_view>

#include "text/text_form.h"

namespace datrepack::naming {

using text::TextForm;

// What a name became in a conversion.
enum class NameForm {
  kConverted,  // the same text in the other form (the same bytes for ASCII)
  kAsStored,   // the bytes unchanged, as the other side takes them as they are
  kRefused,    // the other side has no form for it; the result is empty
};

// The system's name for one component of an archive name (the caller splits archive names at
// their separators first). Where the system's text is code page 932: kAsStored. Where system
// names are bytes (POSIX) and its text is UTF-8: the UTF-8 form when the name is clean (its
// code page 932 decoding converts back to the identical bytes), else kAsStored: invalid bytes
// (0x80, 0xA0, 0xFD-0xFF, a lone lead byte) and the NEC and IBM duplicates (0x8790, 0xEEEF,
// which convert back to 0x81E0 and 0xFA40) keep their bytes, so that packing returns them;
// but one whose bytes are valid UTF-8 (E3 81 82) is kRefused: as a file it would read as the
// text of another, clean name (82 A0), which packing would store instead, and which another
// row may already give the same file. Where system names are Unicode (Windows): the WTF-8 form when
// the name is valid code page 932, the duplicates taking their Unicode form; otherwise kRefused.
NameForm toSystemName(std::string_view archiveName, std::string& systemName);

// The archive name for one component of a system name. The code page 932 form is taken only
// when it converts back to the identical system text; a name with no such form (한국어, café,
// an emoji, and ¥ or 〜, which best fit would turn into 0x5C and 0x8160) is kRefused, for the
// caller to report with "ファイル名NG(%s)\n". Where system names are bytes, a name that is not
// valid UTF-8, and every name when the system's text is code page 932, is kAsStored.
NameForm toArchiveName(std::string_view systemName, std::string& archiveName);

// The two places where the tool's work turns an archive's entry names into the system's file
// names and back; extraction and packing convert through nothing else. systemNameFor gives the
// path a file of the entry `entryName` takes below the folder it is extracted into: the name's
// components, found between separators as code page 932 reads them (a 0x5C second byte never
// separates), each through toSystemName, joined with the system's separator
// (platform::pathSeparator); empty and "." folder parts are dropped and the last component is
// kept as it is, so that "sub\\x", "sub/x" and "sub//x" reach one file. It returns false,
// leaving `out` empty, when a component is kRefused, and where
// the system refuses control characters in file names (Windows) also when the name holds a
// control byte (0x00-0x1F, 0x7F). entryNameFor gives the entry name for one collected file name
// (no separators) through toArchiveName; false, `out` empty, when that is kRefused.
bool systemNameFor(std::string_view entryName, std::string& out);
bool entryNameFor(std::string_view systemName, std::string& out);
// The entry name for a file at `relativePath` below the folder being packed, its components
// between '/' (as a folder walk joins them): each through toArchiveName, joined with '\\', the
// separator of the game's own archives. False, `out` empty, when a component is kRefused.
bool entryPathFor(std::string_view relativePath, std::string& out);

// The UTF-8 text of code page 932 bytes, such as a message of the message tables. Returns
// false, with `utf8` empty, when `cp932` is not valid code page 932. Duplicate-mapped codes
// decode to their Unicode form.
bool decodeCp932(std::string_view cp932, std::string& utf8);

// How the archive name `name` appears in a message or progress line on a console of `form`.
// Control bytes (0x00-0x1F, 0x7F) appear as `\xNN`, so that a name can neither forge lines nor
// send the terminal commands; a lead byte just before one does too, as it would take the
// escape's backslash for its second byte. kCp932: otherwise the bytes as stored. kUtf8: the
// name as the system names its file (toSystemName); a name without a converted form appears
// with `\xNN` for each byte that is not printable ASCII.
std::string showArchiveName(std::string_view name, TextForm form);

// An entry name as the option mode shows it, before any escape: each separator (found as code
// page 932 reads them) written as the system's own (platform::pathSeparator), so that on POSIX
// a backslash shown is always part of an escape and never a folder part, and what a listing
// shows leads back to the name.
std::string withSystemSeparators(std::string_view entryName);
// How the option mode shows an entry name on a console of `form`, in listings, messages and
// the progress line: showArchiveName of withSystemSeparators.
std::string showEntryName(std::string_view entryName, TextForm form);

// The same as showArchiveName for a system path. kCp932: its code page 932 form (toArchiveName)
// under the same rule as an archive name; kUtf8: the path when it is UTF-8, with control characters
// (C1 ones included) as `\xNN` of their bytes. A path with no such form appears with `\xNN` for
// each byte that is not printable ASCII.
std::string showSystemPath(std::string_view path, TextForm form);

}  // namespace datrepack::naming

#endif  // DATREPACK_NAMING_NAME_POLICY_H_
