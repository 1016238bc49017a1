// Template bodies of components.h.
#ifndef DATREPACK_TEXT_COMPONENTS_INL_H_
#define DATREPACK_TEXT_COMPONENTS_INL_H_

#include "text/utf.h"

namespace datrepack::text {

namespace detail {

// Visits the separators among `path`'s bytes from `begin` to `end`; with `pairs`, the two bytes
// of a code page 932 character are passed over together.
template <typename Visit>
void visitSeparators(std::string_view path, std::size_t begin, std::size_t end, bool pairs,
                     Visit& visit) {
  for (std::size_t i = begin; i < end; ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (pairs && isLeadByte(byte) && i + 1 < end &&
        isTrailByte(static_cast<unsigned char>(path[i + 1]))) {
      ++i;  // the pair is one character
    } else if (byte == '/' || byte == '\\') {
      visit(i);
    }
  }
}

}  // namespace detail

template <typename Visit>
void forEachSeparator(std::string_view path, TextForm form, Visit visit) {
  if (form == TextForm::kCp932) {
    detail::visitSeparators(path, 0, path.size(), true, visit);
    return;
  }
  for (std::size_t begin = 0;;) {
    const std::size_t slash = path.find('/', begin);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    detail::visitSeparators(path, begin, end, !isWtf8(path.substr(begin, end - begin)), visit);
    if (slash == std::string_view::npos) return;
    visit(slash);
    begin = slash + 1;
  }
}

template <typename Visit>
void forEachComponent(std::string_view path, TextForm form, Visit visit) {
  std::size_t begin = 0;
  forEachSeparator(path, form, [&](std::size_t at) {
    visit(path.substr(begin, at - begin));
    begin = at + 1;
  });
  visit(path.substr(begin));
}

}  // namespace datrepack::text

#endif  // DATREPACK_TEXT_COMPONENTS_INL_H_
