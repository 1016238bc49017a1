/*
 * Copies text into a new string, writing the bytes a console could act on as `\xNN` through
 * appendEscape. The variants differ in which bytes they pick and whether a neighbour counts too. A
 * backslash already in the text passes unchanged, so the result is for reading, not for decoding
 * back.
 */
#include "text/display.h"

#include "text/code_page_932.h"

namespace datrepack::text {

void appendEscape(unsigned char byte, std::string& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

std::string escapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isControlByte(byte)) {
      appendEscape(byte, out);
    } else {
      out += c;
    }
  }
  return out;
}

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

std::string escapeCp932Controls(std::string_view text, std::vector<std::size_t>* starts) {
  std::string out;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Taken before this turn appends, once per character: `A`, 0x0A, `B` give 0, 1, 5.
    if (starts != nullptr) starts->push_back(out.size());
    const unsigned char byte = at(i);
    const bool nextIsControl = i + 1 < text.size() && isControlByte(at(i + 1));
    // The control byte is left for its own turn, so 0x81 0x0A becomes `\x81\x0A`.
    if (isControlByte(byte) || (isLeadByte(byte) && nextIsControl)) {
      appendEscape(byte, out);
    } else if (isLeadByte(byte) && i + 1 < text.size() && isTrailByte(at(i + 1))) {
      out.append(text.substr(i, 2));
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string escapeUtf8Controls(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // In UTF-8 the byte after C2 is at least 0x80, so an upper bound suffices: C2 9B is escaped,
    // C2 A9 passes.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      appendEscape(byte, out);
      appendEscape(static_cast<unsigned char>(text[++i]), out);
    } else if (isControlByte(byte)) {
      appendEscape(byte, out);
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace datrepack::text
