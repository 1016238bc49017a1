// The option mode's console (frontend::Console): results on standard output, messages and the
// progress display on standard error, each in the form its console takes. A message's template
// (code page 932 for Japanese) is put into that form first; then its blanks are filled with names
// and paths shown for that form, so that a name is never converted twice nor taken for part of
// the template.
#ifndef DATREPACK_CLI_CLI_CONSOLE_H_
#define DATREPACK_CLI_CLI_CONSOLE_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "cli/cli_messages.h"
#include "frontend/console.h"
#include "platform/platform.h"

namespace datrepack::cli {

using Stream = frontend::Console::Stream;

// One blank of a message, with what kind of text it is.
struct Blank {
  enum class Kind {
    kPlain,        // ASCII the tool made itself, such as a number
    kArchiveName,  // an entry name: code page 932 bytes as stored, shown with the system's
                   // separator (text::withSeparators)
    kSystemPath,   // a path or argument as the system gave it, or the system's own text
    kTableText,    // a text of the message tables (code page 932), such as a piece of a line
  };
  Kind kind;
  std::string_view text;
};
inline Blank plain(std::string_view text) { return {Blank::Kind::kPlain, text}; }
inline Blank entryName(std::string_view name) { return {Blank::Kind::kArchiveName, name}; }
inline Blank systemPath(std::string_view path) { return {Blank::Kind::kSystemPath, path}; }
inline Blank tableText(std::string_view text) { return {Blank::Kind::kTableText, text}; }

class CliConsole {
 public:
  struct Setup {
    Language language = Language::kEnglish;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    text::TextForm outForm = text::TextForm::kUtf8;
    text::TextForm errForm = text::TextForm::kUtf8;
    bool progress = false;  // draw the progress display on `err`
    int columns = 80;       // the width of `err`'s terminal
  };

  // The user's language and console forms, as the system tells them; the progress display
  // only on a terminal that can redraw a line in place, and never with `quiet`. Call after
  // platform::setUpText().
  static Setup ofSystem(bool quiet);

  explicit CliConsole(const Setup& setup);
  CliConsole(const CliConsole&) = delete;
  CliConsole& operator=(const CliConsole&) = delete;

  Language language() const { return setup_.language; }

  // Writes message `id` with its blanks filled.
  void say(Stream stream, MessageId id, std::initializer_list<Blank> blanks = {});
  // Message `id` with its blanks filled, in `stream`'s form, as say() writes it.
  std::string compose(Stream stream, MessageId id, std::initializer_list<Blank> blanks) const;
  // Makes message `id` the line that an ending signal writes on standard error (see
  // platform::setEndingMessage), after taking a standing progress line away.
  void setEndingMessage(MessageId id, std::initializer_list<Blank> blanks = {});
  // No line for an ending signal: what the last one said is no longer so (the archive it said
  // stood as it was has just been replaced).
  void clearEndingMessage();
  // Writes `text`, a text of the tool's own in code page 932 (or ASCII), such as --help.
  void write(Stream stream, std::string_view text);
  // Writes `name` (an entry name) or `path` (system text) on a line of its own.
  void writeName(Stream stream, std::string_view name);
  void writePath(Stream stream, std::string_view path);
  // Writes the entry name `name` unescaped, followed by `end`, for a reader that parts names by
  // NUL: as the system names its file (the stored bytes where `stream` takes code page 932, or
  // where the name has no system form).
  void writeRawName(Stream stream, std::string_view name, char end);
  // Writes `shown`, text already in `stream`'s form: made of what show() gave and ASCII.
  void writeShown(Stream stream, std::string_view shown) { emit(stream, shown); }
  // How `blank` appears on `stream`.
  std::string show(Stream stream, const Blank& blank) const;

  // Redraws the progress display for item `number` (from 1) of `total`, entry name `entry`
  // shown as an entry name blank is; nothing when it is not shown.
  // Once the run (see beginWork) has gone on for a second, the line also shows `bytesDone` of
  // its bytes, the percent, the rate and the time left. Redrawn at most ten times a second:
  // the items between are not drawn.
  void progress(int number, int total, std::string_view entry, std::uint64_t bytesDone = 0);
  // A run of `totalBytes` bytes begins now.
  void beginWork(std::uint64_t totalBytes);

  // Pushes out what is buffered. False when a write to standard output failed on the way;
  // outputError() then tells the system's error number.
  bool finish() { return console_.finish(); }
  int outputError() const { return console_.outputError(); }

 private:
  void emit(Stream stream, std::string_view shown) { console_.write(stream, {shown}); }

  Setup setup_;
  frontend::Console console_;
  std::uint64_t workBytes_ = 0;
  std::chrono::steady_clock::time_point workStart_{};
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool drawn_ = false;
};

}  // namespace datrepack::cli

#endif  // DATREPACK_CLI_CLI_CONSOLE_H_
