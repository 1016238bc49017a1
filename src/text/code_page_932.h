// The byte rules of code page 932, the archive's text, whatever code page the system itself
// uses. A character is one byte, or a lead byte and a second (trail) byte; a trail byte may be
// 0x5C, the backslash, which is then part of its character (ソ is 83 5C), never a separator.
// Converting to and from Unicode is the platform layer's (see encoding.h).
#ifndef DATREPACK_TEXT_CODE_PAGE_932_H_
#define DATREPACK_TEXT_CODE_PAGE_932_H_

#include <cstddef>
#include <string_view>

namespace datrepack::text {

// True iff `byte` can begin a two-byte character.
constexpr bool isLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// True iff `byte` can be the second byte of a two-byte character. No control byte can.
constexpr bool isTrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// True iff `text` holds one of the single bytes 0x80, 0xA0 and 0xFD-0xFF, which are no
// characters, outside a two-byte character. Some versions of the systems' tables map them (0x80
// to the control U+0080, the others to private use), so a name holding one is refused before
// any table sees it, on every system and version alike.
constexpr bool holdsNonCharacterByte(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (isLeadByte(byte)) {
      ++i;  // a lead byte and its second byte, which the table checks
    } else if (byte == 0x80 || byte == 0xA0 || byte >= 0xFD) {
      return true;
    }
  }
  return false;
}

}  // namespace datrepack::text

#endif  // DATREPACK_TEXT_CODE_PAGE_932_H_
