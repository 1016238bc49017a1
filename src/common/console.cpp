#include "common/console.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/messages.h"
#include "naming/name_policy.h"
#include "platform/platform.h"

namespace datrepack::console {
namespace {

std::FILE* output = nullptr;
bool progressStanding = false;
// On a terminal each progress line is pushed out at once so that the user sees it move; into
// a pipe or a file the stream's own buffering is kept.
int interactive = -1;

text::TextForm form = text::TextForm::kCp932;

std::FILE* sink() { return output != nullptr ? output : stdout; }

void write(std::string_view bytes) {
  if (form == text::TextForm::kCp932) {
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
  if (form == text::TextForm::kCp932) return message;
  std::string converted;
  return naming::decodeCp932(message, converted) ? converted : std::string(message);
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

void useTextForm(text::TextForm consoleForm) { form = consoleForm; }

std::string showArchiveName(std::string_view name) { return naming::showArchiveName(name, form); }

std::string showSystemPath(std::string_view path) { return naming::showSystemPath(path, form); }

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
