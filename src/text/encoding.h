// The character sets that names are converted between, named as each system's conversion calls
// name them. The platform layer converts (platform::decodeText, platform::encodeText); which
// set a name is in and when it converts is the name policy's (naming/name_policy.h).
#ifndef DATREPACK_TEXT_ENCODING_H_
#define DATREPACK_TEXT_ENCODING_H_

#include <string_view>

#include "text/code_page_932.h"

namespace datrepack::text {

struct Encoding {
  const char* iconvName;     // for iconv_open on POSIX
  unsigned windowsCodePage;  // for MultiByteToWideChar and WideCharToMultiByte on Windows
  // True iff `bytes` holds a byte that is no character of the encoding though some system's
  // table maps it: such text is refused before any table sees it.
  bool (*holdsNonCharacter)(std::string_view bytes);
};

// Code page 932 with the table Windows uses: "SHIFT_JIS" would map 0x5C to ¥ and lacks the NEC
// and IBM rows; the code page is named so that the ANSI code page (1252 on an English Windows)
// plays no part.
inline constexpr Encoding kCodePage932{"CP932", 932, &holdsNonCharacterByte};

// The encoding of the names an archive stores.
inline constexpr const Encoding& kArchiveEncoding = kCodePage932;

// True iff every byte of `text` is ASCII, which every encoding here leaves as it is.
constexpr bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace datrepack::text

#endif  // DATREPACK_TEXT_ENCODING_H_
