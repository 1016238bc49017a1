// How text that may hold anything is shown on a console: a byte with no safe readable form
// appears as `\xNN` (two capital hexadecimal digits), so that a name can neither forge lines
// nor send the terminal commands. Which escape a text gets depends on what it is and on the
// console's form; choosing is the name policy's (naming::showArchiveName, showSystemPath).
#ifndef DATREPACK_TEXT_DISPLAY_H_
#define DATREPACK_TEXT_DISPLAY_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace datrepack::text {

// True iff `byte` is a control byte: 0x00-0x1F or 0x7F.
constexpr bool isControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Appends `\xNN` for `byte` to `out`.
void appendEscape(unsigned char byte, std::string& out);

// `text` with each control byte as `\xNN` and every other byte as it is: for text of any form
// whose characters need not be kept whole.
std::string escapeControlBytes(std::string_view text);

// `text` with every byte that is not printable ASCII as `\xNN`: for text with no readable form.
std::string escapeAllButPrintableAscii(std::string_view text);

// Code page 932 `text` with its control bytes as `\xNN`, and a lead byte just before one too,
// as the console would take the escape's backslash for its second byte; a lead byte and its
// second byte pass whole. When `starts` is given it gets where each character of the result
// begins (a pair, a single byte or an escape), so that a cut can fall between characters only.
std::string escapeCp932Controls(std::string_view text, std::vector<std::size_t>* starts = nullptr);

// UTF-8 `text` with its control characters (C0, DEL and the C1 ones, C2 80 to C2 9F) as
// `\xNN` of their bytes.
std::string escapeUtf8Controls(std::string_view text);

}  // namespace datrepack::text

#endif  // DATREPACK_TEXT_DISPLAY_H_
