// The option mode's command line: argument texts in, a checked Options or one usage error out.
// The parser reads GNU style: options and operands in any order, `--` ends the options, short
// flags may be grouped (`-xv`), and a short option that takes an argument takes the rest of its
// group or else the next argument (`-fa.dat`, `-cf a.dat dir`, as tar reads them).
#ifndef DATREPACK_CLI_OPTIONS_H_
#define DATREPACK_CLI_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_messages.h"

namespace datrepack::cli {

enum class Command {
  kNone,
  kList,     // -l, --list
  kTest,     // -t, --test
  kExtract,  // -x, --extract
  kCreate,   // -c, --create
  kUpdate,   // -u, --update
  kHelp,     // -h, --help
  kVersion,  // -V, --version
};

// How changed files are coded (--level).
enum class Level { kStore, kFast, kBest };

// The most threads -j accepts.
inline constexpr int kMaxThreads = 1024;

// A command line that obeys every operand rule; parseOptions() never hands out another.
// An option that does not apply to the command is a usage error, never silently ignored.
struct Options {
  Command command = Command::kNone;
  // -l, -t: one or more archives, -f's first when given, then the operands in their order.
  // -x: exactly one, -f's or else the first operand. -c, -u: exactly one, -f's.
  std::vector<std::string> archives{};
  // -x: the entries to extract, the operands after the archive; empty: every entry.
  std::vector<std::string> names{};
  // -c: one or more folders to pack; -u: exactly one.
  std::vector<std::string> folders{};
  std::string directory{};    // -x's -C DIR; empty: the folder named after the archive
  std::string output{};       // -u's -o OUT; empty: the archive itself is replaced
  bool keepOldFiles = false;  // -x -k
  bool quiet = false;         // -q; never together with -v
  bool verbose = false;       // -v
  bool add = false;           // -u --add
  bool flat = false;          // -c, -u --flat: bare names, as the drag-and-drop mode stores
  std::vector<std::string> excludes{};  // --exclude: patterns of what is left out
  std::string filesFrom{};              // -T FILE: the operands after the archive, from FILE
  bool toStdout = false;       // -x -O: the entries' bytes to standard output, nothing to disk
  bool json = false;           // -l --json; never together with -v or --null
  bool nullSeparated = false;  // -l --null; -T's FILE parted by NUL
  int threads = 0;             // -j N, 1 to kMaxThreads; 0: the usable processors
  Level level = Level::kFast;  // -c, -u --level

  bool operator==(const Options&) const = default;
};

// What was wrong with a command line. `text` and `detail` fill the message's %1 and %2: the
// offending argument, option or value as the user wrote it, and what it clashed with.
struct UsageError {
  MessageId message = MessageId::kNoCommand;
  std::string text;
  std::string detail;
};

struct ParseResult {
  Options options;                  // meaningful only when there is no error
  std::optional<UsageError> error;  // the first fault found
  bool ok() const { return !error.has_value(); }
};

// Parses `arguments` (argv[1] onwards, for a line whose first argument begins with '-'). Value
// options given twice keep the later value. A lone "-" is an operand. Reports the first fault:
// while reading, an unknown option, a missing, empty or unexpected argument, a bad -j or
// --level value, or two different commands; then no command, an option that does not apply,
// -q with -v, and the operand rules.
ParseResult parseOptions(const std::vector<std::string>& arguments);

}  // namespace datrepack::cli

#endif  // DATREPACK_CLI_OPTIONS_H_
