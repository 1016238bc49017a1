/*
 * Converts names between an archive's code page 932 bytes and the system's text, and makes
 * printable forms of both. toSystemName and toArchiveName each handle a single component and
 * answer with a NameForm. systemNameFor and entryPathFor split whole paths, pass each part through
 * them and join the results, giving up the whole path if one part is refused. The show functions
 * use the same conversions but never fail, falling back to escaped bytes.
 */
#include "naming/name_policy.h"

#include "platform/platform.h"
#include "text/components.h"
#include "text/display.h"
#include "text/encoding.h"
#include "text/utf.h"

namespace datrepack::naming {
namespace {

// True iff converting `unicode`, the decoding of `cp932`, back gives the same bytes: then a
// file of that name packs to the name it was extracted from.
bool isClean(std::string_view cp932, std::string_view unicode) {
  // A failed encode counts as not clean, just as differing bytes do.
  std::string back;
  return platform::encodeText(text::kArchiveEncoding, unicode, back) && back == cp932;
}

bool holdsControlByte(std::string_view text) {
  for (const char c : text) {
    if (text::isControlByte(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

}  // namespace

bool decodeCp932(std::string_view cp932, std::string& utf8) {
  if (text::isAscii(cp932)) {
    utf8.assign(cp932);
    return true;
  }
  // Tested before the conversion, so these bytes are refused whatever the platform's decoder would
  // make of them.
  if (text::kArchiveEncoding.holdsNonCharacter(cp932)) {
    utf8.clear();
    return false;
  }
  return platform::decodeText(text::kArchiveEncoding, cp932, utf8);
}

NameForm toSystemName(std::string_view archiveName, std::string& systemName) {
  if (text::systemText() == TextForm::kCp932) {
    systemName.assign(archiveName);
    return NameForm::kAsStored;
  }
  // ASCII bytes are the same in both forms, so neither decoding nor the check of the way back is
  // needed.
  if (text::isAscii(archiveName)) {
    systemName.assign(archiveName);
    return NameForm::kConverted;
  }
  std::string unicode;
  const bool decoded = decodeCp932(archiveName, unicode);
  // With anyBytes a failed decode can still end as kAsStored; without it there are no raw bytes to
  // fall back on, and a name that decodes is taken without the isClean test.
  if (platform::fileNameRules().anyBytes) {
    // A name with no clean form keeps its bytes, which the system takes as they are, unless
    // they read as UTF-8: then they are another name's text, which packing would store.
    if (!decoded || !isClean(archiveName, unicode)) {
      if (text::isUtf8(archiveName)) {
        systemName.clear();
        return NameForm::kRefused;
      }
      systemName.assign(archiveName);
      return NameForm::kAsStored;
    }
  } else if (!decoded) {
    systemName.clear();
    return NameForm::kRefused;
  }
  systemName = std::move(unicode);
  return NameForm::kConverted;
}

NameForm toArchiveName(std::string_view systemName, std::string& archiveName) {
  // These bytes pass through untested, so kAsStored does not say that they are valid code page
  // 932.
  if (text::systemText() == TextForm::kCp932 ||
      (platform::fileNameRules().anyBytes && !text::isUtf8(systemName))) {
    archiveName.assign(systemName);
    return NameForm::kAsStored;
  }
  if (text::isAscii(systemName)) {
    archiveName.assign(systemName);
    return NameForm::kConverted;
  }
  // Converting back must give the same name, or packing would store another.
  std::string bytes, back;
  if (platform::encodeText(text::kArchiveEncoding, systemName, bytes) && decodeCp932(bytes, back) &&
      back == systemName) {
    archiveName = std::move(bytes);
    return NameForm::kConverted;
  }
  archiveName.clear();
  return NameForm::kRefused;
}

bool systemNameFor(std::string_view entryName, std::string& out) {
  out.clear();
  if (!platform::fileNameRules().controlCharacters && holdsControlByte(entryName)) return false;
  // The separator callback cannot stop the walk with a result, so a refusal is remembered here and
  // the partly built path is cleared at the end.
  bool refused = false;
  std::string component;
  std::size_t begin = 0;
  auto convert = [&](std::string_view part) {
    if (toSystemName(part, component) == NameForm::kRefused) refused = true;
    out += component;
  };
  // Empty and "." folder parts name no folder of their own.
  text::forEachSeparator(entryName, TextForm::kCp932, [&](std::size_t at) {
    // "/a/./b" gives an empty part, "a" and ".", of which only "a" is written with a separator;
    // "b" follows after the walk, making a, separator, b. A leading separator therefore vanishes.
    const std::string_view part = entryName.substr(begin, at - begin);
    begin = at + 1;
    if (part.empty() || part == ".") return;
    convert(part);
    out += platform::pathSeparator();
  });
  // The text after the last separator, or the whole name when there is none. It is converted even
  // when empty, so a name ending in a separator gives a path ending in one.
  convert(entryName.substr(begin));
  if (refused) out.clear();
  return !refused;
}

bool entryNameFor(std::string_view systemName, std::string& out) {
  return toArchiveName(systemName, out) != NameForm::kRefused;
}

bool entryPathFor(std::string_view relativePath, std::string& out) {
  out.clear();
  std::string component;
  // Runs at least once, so an empty path is converted as one empty component. Unlike
  // systemNameFor, it does not drop empty or "." parts.
  for (std::size_t begin = 0;;) {
    const std::size_t slash = relativePath.find('/', begin);
    const std::size_t end = slash == std::string_view::npos ? relativePath.size() : slash;
    if (!entryNameFor(relativePath.substr(begin, end - begin), component)) {
      out.clear();
      return false;
    }
    out += component;
    if (slash == std::string_view::npos) return true;
    out += '\\';
    begin = slash + 1;
  }
}

std::string showArchiveName(std::string_view name, TextForm form) {
  if (form == TextForm::kCp932) return text::escapeCp932Controls(name);
  std::string systemName;
  // kAsStored goes the same way as kRefused here: the bytes have no UTF-8 form to show, so the
  // original name is escaped, not systemName.
  if (toSystemName(name, systemName) == NameForm::kConverted) {
    return text::escapeUtf8Controls(systemName);
  }
  return text::escapeAllButPrintableAscii(name);
}

std::string withSystemSeparators(std::string_view entryName) {
  return text::withSeparators(entryName, platform::pathSeparator());
}

std::string showEntryName(std::string_view entryName, TextForm form) {
  // Separators are replaced before escaping; in the other order the backslash that begins an
  // escape would itself be taken for a separator.
  return showArchiveName(withSystemSeparators(entryName), form);
}

std::string showSystemPath(std::string_view path, TextForm form) {
  if (form == TextForm::kCp932) {
    std::string archiveForm;
    // Only kRefused falls back to the path itself; a kAsStored result holds the path's own bytes
    // and is escaped as code page 932.
    if (toArchiveName(path, archiveForm) == NameForm::kRefused) {
      return text::escapeAllButPrintableAscii(path);
    }
    return text::escapeCp932Controls(archiveForm);
  }
  return text::isUtf8(path) ? text::escapeUtf8Controls(path)
                            : text::escapeAllButPrintableAscii(path);
}

}  // namespace datrepack::naming
