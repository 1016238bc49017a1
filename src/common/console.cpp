#include "common/console.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/messages.h"
#include "common/path_text.h"
#include "common/utf_text.h"
#include "platform/platform.h"

namespace datrepack::console {
namespace {

std::FILE* output = nullptr;
bool progressStanding = false;
// On a terminal each progress line is pushed out at once so that the user sees it move; into
// a pipe or a file the stream's own buffering is kept.
int interactive = -1;

platform::TextForm form = platform::TextForm::kCp932;

std::FILE* sink() { return output != nullptr ? output : stdout; }

void write(std::string_view bytes) {
  if (form == platform::TextForm::kCp932) {
    std::fwrite(bytes.data(), 1, bytes.size(), sink());
  } else {
    platform::writeConsole(sink(), bytes, form);
  }
}

void emit(std::string_view bytes) {
  if (progressStanding && !bytes.empty() && bytes.front() != '\n') write("\n");
  write(bytes);
  progressStanding = false;
}

// The message in the console's form. The table's texts are all valid code page 932.
std::string inConsoleForm(const char* message) {
  if (form == platform::TextForm::kCp932) return message;
  std::string converted;
  return platform::decodeCp932(message, converted) ? converted : std::string(message);
}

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

// Code page 932 bytes with their control bytes as \xNN. A control byte is never the second
// byte of a character, so the pairs pass whole.
std::string escapeCp932Controls(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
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

std::string substitute(std::string text, std::string_view placeholder, std::string_view value) {
  const std::size_t at = placeholder.empty() ? std::string::npos : text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
}

// The message's bytes as the table has them, `value` in place of `placeholder`, written in
// pieces: for when memory for the console's form cannot be had.
void emitAsTabled(const char* message, std::string_view placeholder, std::string_view value) {
  const std::string_view text(message);
  const std::size_t at = placeholder.empty() ? std::string_view::npos : text.find(placeholder);
  const std::string_view before = at == std::string_view::npos ? text : text.substr(0, at);
  const std::string_view after =
      at == std::string_view::npos ? std::string_view() : text.substr(at + placeholder.size());
  const std::string_view first = !before.empty() ? before : !value.empty() ? value : after;
  std::FILE* out = sink();
  if (progressStanding && !first.empty() && first.front() != '\n') std::fputc('\n', out);
  for (const std::string_view piece : {before, value, after}) {
    std::fwrite(piece.data(), 1, piece.size(), out);
  }
  progressStanding = false;
}

void emitMessage(const char* message, std::string_view placeholder, std::string_view value) {
  try {
    emit(substitute(inConsoleForm(message), placeholder, value));
  } catch (const std::bad_alloc&) {
    emitAsTabled(message, placeholder, value);
  }
}

}  // namespace

void print(const char* message) { emitMessage(message, {}, {}); }

void print(const char* message, std::string_view text) { emitMessage(message, "%s", text); }

void print(const char* message, long long number) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lld", number);
  emitMessage(message, "%d", digits);
}

void useTextForm(platform::TextForm consoleForm) { form = consoleForm; }

platform::TextForm textForm() { return form; }

std::string showArchiveName(std::string_view name, platform::TextForm consoleForm) {
  if (consoleForm == platform::TextForm::kCp932) return escapeCp932Controls(name);
  std::string systemName;
  if (platform::toSystemName(name, systemName) == platform::NameForm::kConverted) {
    return escapeUtf8Controls(systemName);
  }
  return escapeAllButPrintableAscii(name);
}

std::string showSystemPath(std::string_view path, platform::TextForm consoleForm) {
  if (consoleForm == platform::TextForm::kCp932) {
    std::string archiveForm;
    if (platform::toArchiveName(path, archiveForm) == platform::NameForm::kRefused) {
      return escapeAllButPrintableAscii(path);
    }
    return escapeCp932Controls(archiveForm);
  }
  return text::isUtf8(path) ? escapeUtf8Controls(path) : escapeAllButPrintableAscii(path);
}

std::string showArchiveName(std::string_view name) { return showArchiveName(name, form); }

std::string showSystemPath(std::string_view path) { return showSystemPath(path, form); }

std::string progressLine(int number, int total, std::string_view name) {
  std::string line(messages::kProgressBackspaces, '\b');
  char counts[32];
  std::snprintf(counts, sizeof counts, "(%3d/%3d)", number, total);
  line += counts;
  line += name;
  line += "          ";
  return line;
}

void progress(int number, int total, std::string_view name) {
  write(progressLine(number, total, name));
  progressStanding = true;
  if (interactive < 0) interactive = platform::isTerminal(sink()) ? 1 : 0;
  if (interactive == 1) std::fflush(sink());
}

void flush() { std::fflush(sink()); }

void redirect(std::FILE* stream) {
  output = stream;
  progressStanding = false;
  interactive = -1;
}

}  // namespace datrepack::console
