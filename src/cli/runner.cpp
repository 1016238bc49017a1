/*
 * Runs a command line from its argument texts to the exit status. After parsing, a table leads
 * from the command to its function, which reports through a Session that ties each warning or
 * failure to the status it raises. Standard output is finished before the status is returned,
 * because a failed write there changes it.
 */
#include "cli/runner.h"

#include <cerrno>
#include <new>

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

}  // namespace

void Session::warn(MessageId id, std::initializer_list<Blank> blanks) {
  console_.say(Stream::kErr, id, blanks);
  raise(kStatusWarnings);
}

void Session::fail(MessageId id, std::initializer_list<Blank> blanks) {
  console_.say(Stream::kErr, id, blanks);
  raise(kStatusFatal);
}

int runOptionMode(const std::vector<std::string>& arguments) {
  const ParseResult parsed = parseOptions(arguments);
  // Quiet counts only after a successful parse; a usage error is reported in any case.
  CliConsole console(CliConsole::ofSystem(parsed.ok() && parsed.options.quiet));
  if (!parsed.ok()) {
    const UsageError& error = *parsed.error;
    console.say(Stream::kErr, error.message, {systemPath(error.text), systemPath(error.detail)});
    console.say(Stream::kErr, MessageId::kTryHelp);
    console.finish();
    return kStatusFatal;
  }
  Session session(parsed.options, console, platform::Folder::current());
  try {
    for (const CommandEntry& entry : kCommands) {
      if (entry.command == parsed.options.command) entry.run(session);
    }
  } catch (const std::bad_alloc&) {
    // Help and version have no archive, hence the empty fallback.
    const std::vector<std::string>& archives = parsed.options.archives;
    session.fail(MessageId::kOutOfMemory, {systemPath(archives.empty() ? "" : archives.front())});
  }
  // Results that never reached standard output leave the command undone. A reader that has
  // gone (a closed pipe) wants no message.
  if (!console.finish()) {
    // A closed pipe still gives the fatal status below, just without a message.
    if (console.outputError() != EPIPE) {
      session.fail(MessageId::kCannotWrite, {plain("stdout")});
      // The message was written after the first finish(), so the console is finished once more.
      console.finish();
    }
    session.raise(kStatusFatal);
  }
  return session.status();
}

}  // namespace datrepack::cli
