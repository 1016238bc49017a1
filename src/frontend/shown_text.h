// How names, paths and the message tables' texts appear on a console of either text form: the
// pieces both front ends show their texts with.
#ifndef DATREPACK_FRONTEND_SHOWN_TEXT_H_
#define DATREPACK_FRONTEND_SHOWN_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace datrepack::frontend {

// How the archive name `name` (code page 932 bytes as stored) appears in a message or progress
// line on a console of `form`. Control bytes (0x00-0x1F, 0x7F) appear as `\xNN`, so that a name
// can neither forge lines nor send the terminal commands; a lead byte just before one does too,
// as it would take the escape's backslash for its second byte. kCp932: otherwise the bytes as
// stored. kUtf8: the name as the system names its file (platform::toSystemName); a name without
// a converted form appears with `\xNN` for each byte that is not printable ASCII.
std::string showArchiveName(std::string_view name, platform::TextForm form);
// showArchiveName(name, kCp932), with where each character of `name` (a byte, a pair, an
// escaped byte) begins in what it gives put into `starts`: where a line may cut the name.
std::string showCp932Name(std::string_view name, std::vector<std::size_t>& starts);
// The same for a system path (platform.h's system text). kCp932: its code page 932 form
// (platform::toArchiveName) under the same rule as an archive name; kUtf8: the path when it is
// UTF-8, with control characters (C1 ones included) as `\xNN` of their bytes. A path with no
// such form appears with `\xNN` for each byte that is not printable ASCII.
std::string showSystemPath(std::string_view path, platform::TextForm form);

// `text`, a text of the tool's own in code page 932 (or ASCII), in `form`. Every text of the
// message tables is valid code page 932; one that is not is given back as it is.
std::string inForm(std::string_view text, platform::TextForm form);

}  // namespace datrepack::frontend

#endif  // DATREPACK_FRONTEND_SHOWN_TEXT_H_
