// Splitting paths. Both the slash and the backslash separate components. In code page 932 text
// (archive names always; system paths where the system's text is code page 932) a byte that is
// the second byte of a two-byte character is part of that character, never a separator, so that
// names such as ソフト (whose ソ ends in the byte 0x5C) stay whole. UTF-8 text (system paths
// elsewhere, WTF-8 ones on Windows) is split at every slash and backslash: no byte of a
// multibyte UTF-8 character is either, while its last byte may well look like a code page 932
// lead byte (ト is E3 83 88) that would take a backslash after it for its second byte.
//
// A system path is text of the system, with one exception: a component between slashes that is
// not UTF-8 (WTF-8) is a name the tool keeps as stored, such as an entry name that has no UTF-8
// form, and it is read as the code page 932 it is. A slash is never part of a character in either.
#ifndef DATREPACK_TEXT_COMPONENTS_H_
#define DATREPACK_TEXT_COMPONENTS_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "text/code_page_932.h"
#include "text/text_form.h"

namespace datrepack::text {

inline constexpr std::size_t kNoSeparator = std::string_view::npos;

// Index of the right-most separator of `path`, or kNoSeparator. `form` says what `path` is:
// kCp932 for an archive name (or any code page 932 text), kUtf8 for a system path where the
// system's text is UTF-8. By default, a system path in the system's text.
std::size_t lastSeparator(std::string_view path, TextForm form = systemText());

// Everything after the right-most separator; the whole path when it has none.
std::string_view lastComponent(std::string_view path, TextForm form = systemText());

// An entry name (code page 932) with each of its separators, found as code page 932 reads
// them, written as `separator`.
std::string withSeparators(std::string_view name, char separator);

// Calls `visit(component)` for each component between separators of `path`, empty ones
// included; `form` as for lastSeparator().
template <typename Visit>
void forEachComponent(std::string_view path, TextForm form, Visit visit);

// The byte positions in `path` that are separators, visited left to right; `form` as for
// lastSeparator().
template <typename Visit>
void forEachSeparator(std::string_view path, TextForm form, Visit visit);

}  // namespace datrepack::text

#include "text/components_inl.h"

#endif  // DATREPACK_TEXT_COMPONENTS_H_
