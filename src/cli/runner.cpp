#include "cli/runner.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <utility>

#include "cli/cli_console.h"
#include "cli/cli_text.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "platform/platform.h"

namespace datrepack::cli {
namespace {

void runHelp(Session& session) {
  session.console().write(Stream::kOut, helpText(session.console().language()));
}

void runVersion(Session& session) { session.console().write(Stream::kOut, versionText()); }

// One function per command.
struct CommandEntry {
  Command command;
  void (*run)(Session&);
};

// Needs a row for each command the parser can select: one without a row would do nothing and
// report no error.
constexpr CommandEntry kCommands[] = {
    {Command::kList, runList},       {Command::kTest, runTest},     {Command::kExtract, runExtract},
    {Command::kCreate, runCreate},   {Command::kUpdate, runUpdate}, {Command::kHelp, runHelp},
    {Command::kVersion, runVersion},
};

// Appends the operands of `path` ("-": standard input) to `operands`: one per line (a CR
// before the line break dropped) or, with `end` NUL, one per NUL; empty ones skipped.
bool readOperands(const platform::Folder& current, const std::string& path, char end,
                  std::vector<std::string>& operands, int& error) {
  std::string text;
  if (path == "-") {
    char chunk[1 << 16];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) text.append(chunk, got);
    if (std::ferror(stdin)) {
      error = platform::streamError(errno);
      return false;
    }
  } else {
    platform::Source source(current, path, nullptr, true);
    if (!source.isOpen()) {
      error = source.error();
      return false;
    }
    char chunk[1 << 16];
    bool failed = false;
    for (std::size_t got; (got = source.readAt(static_cast<std::int64_t>(text.size()), chunk,
                                               sizeof chunk, &failed)) > 0;) {
      text.append(chunk, got);
    }
    if (failed) {
      error = errno;
      return false;
    }
  }
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t stop = text.find(end, begin);
    if (stop == std::string::npos) stop = text.size();
    std::string operand = text.substr(begin, stop - begin);
    if (end == '\n' && !operand.empty() && operand.back() == '\r') operand.pop_back();
    if (!operand.empty()) operands.push_back(std::move(operand));
    begin = stop + 1;
  }
  return true;
}

}  // namespace

void Session::warn(MessageId id, std::initializer_list<Blank> blanks) {
  console_.say(Stream::kErr, id, blanks);
  raise(kStatusWarnings);
}

void Session::fail(MessageId id, std::initializer_list<Blank> blanks) {
  console_.say(Stream::kErr, id, blanks);
  raise(kStatusFatal);
}

void Session::failOutput(int error) {
  raise(kStatusFatal);
  // A reader that has gone wants no message.
  if (std::exchange(outputFailed_, true) || error == platform::streamError(EPIPE)) return;
  failWith(MessageId::kCannotWrite, plain("stdout"), error, kStatusFatal);
}

void Session::failWith(MessageId id, const Blank& subject, int error, int status) {
  // A pipe, a device or a socket is refused without waiting on it; the error number for that
  // says less than the plain words.
  if ((id == MessageId::kCannotRead || id == MessageId::kCannotOpen) &&
      subject.kind == Blank::Kind::kSystemPath &&
      (error == 0 || error == platform::notPlainFileError())) {
    const std::string path(subject.text);
    if (current_.exists(path) && !current_.isFolder(path)) {
      console_.say(Stream::kErr, MessageId::kNotPlainFile, {subject});
      raise(status);
      return;
    }
  }
  const std::string reason = error != 0 ? platform::errorText(error) : std::string();
  const Blank because = reason.empty()
                            ? tableText(messageText(console_.language(), MessageId::kNoReason))
                            : systemPath(reason);
  console_.say(Stream::kErr, id, {subject, because});
  const platform::ErrorCause cause = platform::causeOf(error);
  MessageId hint = MessageId::kCount;
  if (cause == platform::ErrorCause::kNoSpace) hint = MessageId::kHintNoSpace;
  const bool writing = id == MessageId::kCannotWrite || id == MessageId::kCannotCreateFolder;
  if (cause == platform::ErrorCause::kDenied && writing) hint = MessageId::kHintDenied;
  // A folder whose parent is missing is made by no retry; a missing file needs no step.
  if (cause == platform::ErrorCause::kMissing && id == MessageId::kCannotCreateFolder) {
    hint = MessageId::kHintParentMissing;
  }
  bool& hinted = hinted_[static_cast<int>(cause)];
  if (hint != MessageId::kCount && !hinted) {
    console_.say(Stream::kErr, hint);
    hinted = true;
  }
  raise(status);
}

int runOptionMode(const std::vector<std::string>& arguments) {
  const ParseResult parsed = parseOptions(arguments);
  CliConsole console(CliConsole::ofSystem(parsed.ok() && parsed.options.quiet));
  if (!parsed.ok()) {
    const UsageError& error = *parsed.error;
    console.say(Stream::kErr, error.message, {systemPath(error.text), systemPath(error.detail)});
    console.say(Stream::kErr, MessageId::kTryHelp);
    console.finish();
    return kStatusFatal;
  }
  Options options = parsed.options;
  Session session(options, console, platform::Folder::current());
  try {
    // -T: the operands after the archive, read before anything is done.
    if (!options.filesFrom.empty()) {
      std::vector<std::string>& operands =
          options.command == Command::kCreate ? options.folders : options.names;
      int error = 0;
      if (!readOperands(session.current(), options.filesFrom, options.nullSeparated ? '\0' : '\n',
                        operands, error)) {
        session.failWith(MessageId::kCannotRead, systemPath(options.filesFrom), error,
                         kStatusFatal);
      } else if (options.command == Command::kCreate && operands.empty()) {
        session.fail(MessageId::kMissingFolder);
      }
    }
    // What an interruption leaves as it was, said in one line; the writing commands say it
    // of what they write.
    if (options.command == Command::kList || options.command == Command::kTest) {
      console.setEndingMessage(MessageId::kInterrupted);
    }
    for (const CommandEntry& entry : kCommands) {
      if (session.status() == kStatusFatal) break;
      if (entry.command == options.command) entry.run(session);
    }
  } catch (const std::bad_alloc&) {
    const std::vector<std::string>& archives = parsed.options.archives;
    session.fail(MessageId::kOutOfMemory, {systemPath(archives.empty() ? "" : archives.front())});
  }
  // Results that never reached standard output leave the command undone.
  if (!console.finish()) {
    session.failOutput(console.outputError());
    console.finish();
  }
  return session.status();
}

}  // namespace datrepack::cli
