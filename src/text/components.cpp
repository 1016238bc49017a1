#include "text/components.h"

namespace datrepack::text {

std::size_t lastSeparator(std::string_view path, TextForm form) {
  std::size_t last = kNoSeparator;
  forEachSeparator(path, form, [&](std::size_t at) { last = at; });
  return last;
}

std::string_view lastComponent(std::string_view path, TextForm form) {
  const std::size_t at = lastSeparator(path, form);
  return at == kNoSeparator ? path : path.substr(at + 1);
}

std::string withSeparators(std::string_view name, char separator) {
  std::string shown(name);
  forEachSeparator(name, TextForm::kCp932, [&](std::size_t at) { shown[at] = separator; });
  return shown;
}

}  // namespace datrepack::text
