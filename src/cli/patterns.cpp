/*
 * Matches names against wildcard patterns by cutting both texts into whole characters and walking
 * the two lists side by side. An EntryPattern keeps the pattern as given and, where it converts,
 * in code page 932: matches() tries the converted text on the stored bytes, then the given text on
 * the file name and on the shown name, while matchesPath() uses the given text alone. Exclusions
 * holds a list of these and stops at the first that matches.
 */
#include "cli/patterns.h"

#include <vector>

#include "naming/name_policy.h"
#include "text/code_page_932.h"
#include "text/components.h"

namespace datrepack::cli {
namespace {

using text::TextForm;

// `text` cut into its characters.
std::vector<std::string_view> charactersOf(std::string_view text, TextForm form) {
  // The views point into `text`, whose bytes must outlive the result.
  std::vector<std::string_view> characters;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (form == TextForm::kCp932) {
      // A lead byte with no valid trail byte after it stands as a character of its own. The bytes
      // 0x83 0x5C make one character, so isSeparator() does not see that 0x5C.
      if (text::isLeadByte(byte) && at + 1 < text.size() &&
          text::isTrailByte(static_cast<unsigned char>(text[at + 1]))) {
        length = 2;
      }
    } else if (byte >= 0xC0) {
      // 0xE3 announces three bytes; if the third is not in 0x80 to 0xBF, the length falls back to
      // 1 and the next round starts at the second byte.
      length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      // A cut or stray sequence goes byte by byte.
      for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size() || (static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
          length = 1;
          break;
        }
      }
    }
    characters.push_back(text.substr(at, length));
    at += length;
  }
  return characters;
}

bool isSeparator(std::string_view c) { return c == "/" || c == "\\"; }

bool sameCharacter(std::string_view a, std::string_view b) {
  return a == b || (isSeparator(a) && isSeparator(b));
}

// Matches the set that begins after the '[' at pattern[at]; sets `end` to the index after its
// ']'. A '[' without a closing ']' is no set: false, with `end` 0.
bool matchesSet(const std::vector<std::string_view>& pattern, std::size_t at, std::string_view c,
                std::size_t& end) {
  std::size_t i = at;
  const bool negated = i < pattern.size() && (pattern[i] == "!" || pattern[i] == "^");
  if (negated) ++i;
  bool found = false;
  // `first` lets a ']' directly after the '[' or the negation stand for itself: "[]a]" holds ']'
  // and 'a'.
  for (bool first = true; i < pattern.size(); first = false) {
    if (pattern[i] == "]" && !first) {
      end = i + 1;
      // A hit does not return earlier, since the caller needs `end` even then.
      return found != negated;
    }
    // A '-' just before the ']' is an ordinary member: "[a-]" holds 'a' and '-'. With a multi-byte
    // character on any side, the elements are compared one at a time instead.
    if (i + 2 < pattern.size() && pattern[i + 1] == "-" && pattern[i + 2] != "]" &&
        pattern[i].size() == 1 && pattern[i + 2].size() == 1 && c.size() == 1) {
      const auto low = static_cast<unsigned char>(pattern[i][0]);
      const auto high = static_cast<unsigned char>(pattern[i + 2][0]);
      const auto byte = static_cast<unsigned char>(c[0]);
      if (byte >= low && byte <= high) found = true;
      i += 3;
    } else {
      if (sameCharacter(pattern[i], c)) found = true;
      ++i;
    }
  }
  end = 0;
  return false;
}

// One pattern element at pattern[at] against character c: true when it matches, `next` the
// element after it.
bool matchesOne(const std::vector<std::string_view>& pattern, std::size_t at, std::string_view c,
                std::size_t& next) {
  if (pattern[at] == "?") {
    next = at + 1;
    return true;
  }
  if (pattern[at] == "[") {
    std::size_t end = 0;
    const bool matched = matchesSet(pattern, at + 1, c, end);
    // With no closing ']' the '[' falls through to the plain comparison, so "a[b" matches the name
    // "a[b".
    if (end != 0) {
      next = end;
      return matched;
    }
  }
  next = at + 1;
  return sameCharacter(pattern[at], c);
}

}  // namespace

bool isPattern(std::string_view name) {
  return name.find_first_of("*?[") != std::string_view::npos;
}

// For "*ab" on "aab", the star first takes nothing and 'a' matches; 'b' then meets the second 'a',
// so the star takes one character, the walk resumes at index 1 and "ab" fits.
bool matchesPattern(std::string_view pattern, std::string_view subject, TextForm form) {
  const std::vector<std::string_view> p = charactersOf(pattern, form);
  const std::vector<std::string_view> s = charactersOf(subject, form);
  // The classic walk: on a mismatch, the last '*' takes one more character.
  std::size_t pi = 0, si = 0;
  std::size_t starAt = std::string_view::npos, starSubject = 0;
  while (si < s.size()) {
    std::size_t next = 0;
    if (pi < p.size() && p[pi] == "*") {
      // A later star replaces the earlier one: what stood between them has matched as early as it
      // can, so retrying the earlier star gains nothing.
      starAt = pi++;
      starSubject = si;
    } else if (pi < p.size() && matchesOne(p, pi, s[si], next)) {
      pi = next;
      ++si;
    } else if (starAt != std::string_view::npos) {
      pi = starAt + 1;
      si = ++starSubject;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == "*") ++pi;
  return pi == p.size();
}

EntryPattern::EntryPattern(std::string pattern) : pattern_(std::move(pattern)) {
  // The pattern's code page 932 form, a component at a time (its metacharacters are ASCII).
  if (text::systemText() == TextForm::kCp932) {
    stored_ = pattern_;
    return;
  }
  std::string part;
  std::size_t begin = 0;
  // The index runs one past the end so that the last component is converted too.
  for (std::size_t at = 0; at <= pattern_.size(); ++at) {
    if (at < pattern_.size() && pattern_[at] != '/' && pattern_[at] != '\\') continue;
    std::string converted;
    // Empty components skip the conversion, which keeps leading and doubled separators. One
    // component that cannot be converted drops the whole form.
    if (at > begin && !naming::entryNameFor(pattern_.substr(begin, at - begin), converted)) {
      stored_.clear();
      return;
    }
    stored_ += converted;
    if (at < pattern_.size()) stored_ += pattern_[at];
    begin = at + 1;
  }
}

bool EntryPattern::matches(std::string_view stored) const {
  const TextForm system = text::systemText();
  // The check for empty keeps a pattern without a code page 932 form from being tried as an empty
  // pattern.
  if (!stored_.empty() && matchesPattern(stored_, stored, TextForm::kCp932)) return true;
  std::string file;
  if (naming::systemNameFor(stored, file) && matchesPattern(pattern_, file, system)) return true;
  return matchesPattern(pattern_, naming::showEntryName(stored, system), system);
}

bool EntryPattern::matchesPath(std::string_view path) const {
  return matchesPattern(pattern_, path, text::systemText());
}

Exclusions::Exclusions(const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) patterns_.emplace_back(pattern);
}

bool Exclusions::excludesEntry(std::string_view stored) const {
  for (const EntryPattern& pattern : patterns_) {
    if (pattern.matches(stored)) return true;
  }
  return false;
}

bool Exclusions::excludesFile(std::string_view path, std::string_view entryName) const {
  for (const EntryPattern& pattern : patterns_) {
    // An empty text is skipped because "*" matches it too, which would exclude a file by a name
    // that is not known.
    if ((!path.empty() && pattern.matchesPath(path)) ||
        (!entryName.empty() && pattern.matches(entryName))) {
      return true;
    }
  }
  return false;
}

}  // namespace datrepack::cli
