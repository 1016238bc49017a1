// UTF-8, WTF-8 and UTF-16, without the system. System paths on Windows are UTF-16; the program
// keeps them as WTF-8 (UTF-8 that also encodes an unpaired surrogate, as UTF-16 file names may
// hold one), so that every name the system gives comes back to it whole.
#ifndef DATREPACK_TEXT_UTF_H_
#define DATREPACK_TEXT_UTF_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace datrepack::text {

namespace detail {

// Decodes the sequence that begins `text` at `at`: stores its code point and returns its
// length, or returns 0 when no well-formed sequence begins there (a stray continuation byte, a
// cut sequence, an overlong form, a value above U+10FFFF). Surrogate code points (ED A0 80 to
// ED BF BF) are taken only when `surrogates` is set.
inline std::size_t decodeUtf8(std::string_view text, std::size_t at, bool surrogates,
                              char32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const unsigned char first = byte(0);
  if (first < 0x80) {
    codePoint = first;
    return 1;
  }
  std::size_t length;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    value = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    value = first & 0x0F;
    if (first == 0xE0) low = 0xA0;                  // no overlong form
    if (first == 0xED && !surrogates) high = 0x9F;  // no surrogate
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    value = first & 0x07;
    if (first == 0xF0) low = 0x90;   // no overlong form
    if (first == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  codePoint = value;
  return length;
}

inline void appendUtf8(char32_t codePoint, std::string& out) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

constexpr bool isLeadSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isTrailSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace detail

// True iff `text` is well-formed UTF-8: shortest forms only, no surrogate code point, nothing
// above U+10FFFF. The empty text is.
inline bool isUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t codePoint;
    const std::size_t length = detail::decodeUtf8(text, at, false, codePoint);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// True iff `text` is well-formed WTF-8: what isUtf8 takes, and also unpaired surrogate code
// points, but not a lead surrogate followed by a trail surrogate, as the pair has its own
// four-byte form. Every name that a Windows listing gives is WTF-8 in the program.
inline bool isWtf8(std::string_view text) {
  bool afterLeadSurrogate = false;
  for (std::size_t at = 0; at < text.size();) {
    char32_t codePoint;
    const std::size_t length = detail::decodeUtf8(text, at, true, codePoint);
    if (length == 0 || (afterLeadSurrogate && detail::isTrailSurrogate(codePoint))) return false;
    afterLeadSurrogate = detail::isLeadSurrogate(codePoint);
    at += length;
  }
  return true;
}

// Converts WTF-8 `text` to UTF-16 in `out` (`Char16` is wchar_t on Windows, char16_t
// elsewhere). Returns false, `out` then unspecified, when `text` is not well-formed WTF-8:
// besides what isUtf8 refuses, a lead surrogate followed by a trail surrogate is refused, as
// the pair has its own four-byte form.
template <typename Char16>
bool wtf8ToUtf16(std::string_view text, std::basic_string<Char16>& out) {
  static_assert(sizeof(Char16) == 2, "UTF-16 takes 16-bit units");
  out.clear();
  out.reserve(text.size());
  bool afterLeadSurrogate = false;
  for (std::size_t at = 0; at < text.size();) {
    char32_t codePoint;
    const std::size_t length = detail::decodeUtf8(text, at, true, codePoint);
    if (length == 0) return false;
    if (afterLeadSurrogate && detail::isTrailSurrogate(codePoint)) return false;
    afterLeadSurrogate = detail::isLeadSurrogate(codePoint);
    if (codePoint >= 0x10000) {
      out += static_cast<Char16>(0xD800 + ((codePoint - 0x10000) >> 10));
      out += static_cast<Char16>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    } else {
      out += static_cast<Char16>(codePoint);
    }
    at += length;
  }
  return true;
}

// The WTF-8 form of UTF-16 `text`: pairs become one four-byte sequence, an unpaired surrogate
// its own three-byte sequence. Every UTF-16 text has one, and wtf8ToUtf16 gives it back.
template <typename Char16>
std::string utf16ToWtf8(std::basic_string_view<Char16> text) {
  static_assert(sizeof(Char16) == 2, "UTF-16 takes 16-bit units");
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t at = 0; at < text.size(); ++at) {
    char32_t unit = static_cast<std::uint16_t>(text[at]);
    if (detail::isLeadSurrogate(unit) && at + 1 < text.size()) {
      const char32_t next = static_cast<std::uint16_t>(text[at + 1]);
      if (detail::isTrailSurrogate(next)) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        ++at;
      }
    }
    detail::appendUtf8(unit, out);
  }
  return out;
}

}  // namespace datrepack::text

#endif  // DATREPACK_TEXT_UTF_H_
