#include "frontend/shown_text.h"

#include "common/path_text.h"
#include "common/utf_text.h"

namespace datrepack::frontend {
namespace {

constexpr bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

void appendEscape(unsigned char byte, std::string& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

// Every byte that is not printable ASCII as \xNN: for text that has no readable form.
std::string escapeAllButPrintableAscii(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      appendEscape(byte, out);
    }
  }
  return out;
}

// Code page 932 bytes with their control bytes as \xNN; where each character begins in what it
// gives goes into `starts` when it is given. A control byte is never the second byte of a
// character, so the pairs pass whole.
std::string escapeCp932Controls(std::string_view text, std::vector<std::size_t>* starts = nullptr) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (starts != nullptr) starts->push_back(out.size());
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool nextIsControl =
        i + 1 < text.size() && isControl(static_cast<unsigned char>(text[i + 1]));
    if (isControl(byte) || (text::isLeadByte(byte) && nextIsControl)) {
      appendEscape(byte, out);
    } else if (text::isLeadByte(byte) && i + 1 < text.size() &&
               text::isTrailByte(static_cast<unsigned char>(text[i + 1]))) {
      out.append(text.substr(i, 2));
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// UTF-8 with its control characters (C0, DEL and C1) as \xNN of their bytes.
std::string escapeUtf8Controls(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // C1 controls are C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      appendEscape(byte, out);
      appendEscape(static_cast<unsigned char>(text[++i]), out);
    } else if (isControl(byte)) {
      appendEscape(byte, out);
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string showArchiveName(std::string_view name, platform::TextForm form) {
  if (form == platform::TextForm::kCp932) return escapeCp932Controls(name);
  std::string systemName;
  if (platform::toSystemName(name, systemName) == platform::NameForm::kConverted) {
    return escapeUtf8Controls(systemName);
  }
  return escapeAllButPrintableAscii(name);
}

std::string showCp932Name(std::string_view name, std::vector<std::size_t>& starts) {
  starts.clear();
  return escapeCp932Controls(name, &starts);
}

std::string showSystemPath(std::string_view path, platform::TextForm form) {
  if (form == platform::TextForm::kCp932) {
    std::string archiveForm;
    if (platform::toArchiveName(path, archiveForm) == platform::NameForm::kRefused) {
      return escapeAllButPrintableAscii(path);
    }
    return escapeCp932Controls(archiveForm);
  }
  return text::isUtf8(path) ? escapeUtf8Controls(path) : escapeAllButPrintableAscii(path);
}

std::string inForm(std::string_view text, platform::TextForm form) {
  if (form == platform::TextForm::kCp932) return std::string(text);
  std::string converted;
  return platform::decodeCp932(text, converted) ? converted : std::string(text);
}

}  // namespace datrepack::frontend
