#include "common/console.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "platform/platform.h"

namespace datrepack::console {
namespace {

std::FILE* output = nullptr;
bool progressStanding = false;
// On a terminal each progress line is pushed out at once so that the user sees it move; into
// a pipe or a file the stream's own buffering is kept.
int interactive = -1;

std::FILE* sink() { return output != nullptr ? output : stdout; }

void emit(std::string_view bytes) {
  if (progressStanding && !bytes.empty() && bytes.front() != '\n') std::fputc('\n', sink());
  std::fwrite(bytes.data(), 1, bytes.size(), sink());
  progressStanding = false;
}

std::string substitute(const char* message, const char* placeholder, std::string_view value) {
  std::string text(message);
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, std::strlen(placeholder), value);
  return text;
}

}  // namespace

void print(const char* message) { emit(message); }

void print(const char* message, std::string_view text) { emit(substitute(message, "%s", text)); }

void print(const char* message, long long number) {
  emit(substitute(message, "%d", std::to_string(number)));
}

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
  const std::string line = progressLine(number, total, name);
  std::fwrite(line.data(), 1, line.size(), sink());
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
