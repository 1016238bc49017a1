// Template bodies of path_text.h.
#ifndef DATREPACK_COMMON_PATH_TEXT_INL_H_
#define DATREPACK_COMMON_PATH_TEXT_INL_H_

#include "platform/platform.h"

namespace datrepack::text {

template <typename Visit>
void forEachSeparator(std::string_view path, Visit visit) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    // A lead byte that ends the path, or stands before a byte that cannot trail, counts alone, so
    // in 0x83 0x2F the slash at index 1 is still visited.
    if (platform::isLeadByte(byte) && i + 1 < path.size() &&
        isTrailByte(static_cast<unsigned char>(path[i + 1]))) {
      ++i;  // the pair is one character
    } else if (byte == '/' || byte == '\\') {
      visit(i);
    }
  }
}

template <typename Visit>
void forEachComponent(std::string_view path, Visit visit) {
  std::size_t begin = 0;
  forEachSeparator(path, [&](std::size_t at) {
    visit(path.substr(begin, at - begin));
    begin = at + 1;
  });
  // Runs even without a separator: an empty path gives one empty component, "a/" gives "a" and
  // then an empty one.
  visit(path.substr(begin));
}

}  // namespace datrepack::text

#endif  // DATREPACK_COMMON_PATH_TEXT_INL_H_
