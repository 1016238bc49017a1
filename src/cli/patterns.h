// NAME patterns, as tar reads them: '*' any run of characters (separators too, so that
// "script/*" takes everything under script), '?' one character, "[...]" one of a set ("[!...]"
// or "[^...]" none of it; "a-z" a range of one-byte characters). A slash and a backslash each
// match either. Characters are whole: a two-byte code page 932 character, or a UTF-8 sequence,
// is one, and a 0x5C that ends a two-byte character is no separator.
#ifndef DATREPACK_CLI_PATTERNS_H_
#define DATREPACK_CLI_PATTERNS_H_

#include <string>
#include <string_view>
#include <vector>

#include "text/text_form.h"

namespace datrepack::cli {

// True iff `name` holds '*', '?' or '[': then it is matched as a pattern, else as a name.
bool isPattern(std::string_view name);

// True iff `pattern` matches the whole of `subject`, both in `form`.
bool matchesPattern(std::string_view pattern, std::string_view subject, text::TextForm form);

// A pattern given on the command line (system text), ready to match an entry: its name as
// stored, as its file is named, or as a listing shows it.
class EntryPattern {
 public:
  explicit EntryPattern(std::string pattern);
  // True iff it matches the entry `stored` (code page 932 bytes) in any of those forms.
  bool matches(std::string_view stored) const;
  // True iff it matches `path`, a path in the system's text.
  bool matchesPath(std::string_view path) const;

 private:
  std::string pattern_;
  std::string stored_;  // the pattern in code page 932; empty when it has no such form
};

// --exclude's patterns.
class Exclusions {
 public:
  explicit Exclusions(const std::vector<std::string>& patterns);
  bool empty() const { return patterns_.empty(); }
  // True iff a pattern matches the entry `stored` (see EntryPattern::matches).
  bool excludesEntry(std::string_view stored) const;
  // True iff a pattern matches a collected file: its path as given, or its entry name (either
  // may be empty: not known).
  bool excludesFile(std::string_view path, std::string_view entryName) const;

 private:
  std::vector<EntryPattern> patterns_;
};

}  // namespace datrepack::cli

#endif  // DATREPACK_CLI_PATTERNS_H_
