/*
 * Finds the last separator, cuts off the last component and rewrites separators, all through
 * callbacks given to one left-to-right scan.
 */
#include "common/path_text.h"

namespace datrepack::text {

std::size_t lastSeparator(std::string_view path, platform::TextForm form) {
  std::size_t last = kNoSeparator;
  forEachSeparator(path, form, [&](std::size_t at) { last = at; });
  return last;
}

std::string_view lastComponent(std::string_view path, platform::TextForm form) {
  const std::size_t at = lastSeparator(path, form);
  // A trailing separator gives an empty component: for "a/", `at` is 1 and substr(2) is empty.
  return at == kNoSeparator ? path : path.substr(at + 1);
}

std::string withSeparators(std::string_view name, char separator) {
  std::string shown(name);
  forEachSeparator(name, platform::TextForm::kCp932,
                   [&](std::size_t at) { shown[at] = separator; });
  return shown;
}

}  // namespace datrepack::text
