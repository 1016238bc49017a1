// Splitting paths. Both the slash and the backslash separate components; a byte that is the
// second byte of a two-byte Shift-JIS character is part of that character, never a separator,
// so that names such as ソフト (whose ソ ends in the byte 0x5C) stay whole.
#ifndef DATREPACK_COMMON_PATH_TEXT_H_
#define DATREPACK_COMMON_PATH_TEXT_H_

#include <cstddef>
#include <string_view>

namespace datrepack::text {

inline constexpr std::size_t kNoSeparator = std::string_view::npos;

// True iff `byte` can be the second byte of a two-byte character.
constexpr bool isTrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// Index of the right-most separator of `path`, or kNoSeparator.
std::size_t lastSeparator(std::string_view path);

// Everything after the right-most separator; the whole path when it has none.
std::string_view lastComponent(std::string_view path);

// Calls `visit(begin, end)` for each component between separators, empty ones included.
template <typename Visit>
void forEachComponent(std::string_view path, Visit visit);

// The byte positions in `path` that are separators, visited left to right.
template <typename Visit>
void forEachSeparator(std::string_view path, Visit visit);

}  // namespace datrepack::text

#include "common/path_text_inl.h"

#endif  // DATREPACK_COMMON_PATH_TEXT_H_
