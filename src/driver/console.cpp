#include "driver/console.h"

#include <cstdio>
#include <new>
#include <string>

#include "driver/driver_test_hooks.h"
#include "driver/messages.h"
#include "frontend/console.h"
#include "frontend/progress.h"
#include "naming/name_policy.h"

namespace datrepack::console {
namespace {

using frontend::Console;

// This mode has one stream, standard output, on which a message after a progress line gets a
// line of its own and the progress line stays.
Console::Setup setupFor(std::FILE* stream, text::TextForm form) {
  Console::Setup setup;
  setup.out = stream;
  setup.err = stream;
  setup.outForm = form;
  setup.errForm = form;
  setup.progressStream = Console::Stream::kOut;
  setup.progressEnd = Console::ProgressEnd::kLineBreak;
  return setup;
}

// Until the front end chooses, the message table's bytes as the tool has always printed them.
text::TextForm form = text::TextForm::kCp932;

Console theConsole(setupFor(stdout, form));

// 40 backspaces over the line before, the counts three columns wide, ten blanks after the name.
constexpr frontend::ProgressStyle kProgressStyle = {
    .start = std::string_view(
        "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b"),
    .countWidth = 3,
    .afterCount = "",
    .end = "          ",
    .columns = frontend::kUnbounded,
};
static_assert(kProgressStyle.start.size() == messages::kProgressBackspaces);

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
  if (at == std::string_view::npos) {
    theConsole.write(Console::Stream::kOut, {text}, true);
    return;
  }
  theConsole.write(Console::Stream::kOut,
                   {text.substr(0, at), value, text.substr(at + placeholder.size())}, true);
}

void emitMessage(const char* message, std::string_view placeholder, std::string_view value) {
  try {
    const std::string text = substitute(frontend::inForm(message, form), placeholder, value);
    theConsole.write(Console::Stream::kOut, {text});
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

void useTextForm(text::TextForm consoleForm) {
  form = consoleForm;
  theConsole.useForms(form, form);
}

std::string showArchiveName(std::string_view name) { return naming::showArchiveName(name, form); }

std::string showSystemPath(std::string_view path) { return naming::showSystemPath(path, form); }

std::string progressLine(int number, int total, std::string_view name) {
  return frontend::progressLine(kProgressStyle, number, total, name);
}

void progress(int number, int total, std::string_view name) {
  theConsole.progress(progressLine(number, total, name));
}

void flush() { theConsole.finish(); }

void redirect(std::FILE* stream) {
  theConsole = Console(setupFor(stream != nullptr ? stream : stdout, form));
}

}  // namespace datrepack::console
