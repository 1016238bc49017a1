// The option mode's commands, one function each, and what they share: the session (options,
// console, the current folder, the exit status so far) and the steps more than one command
// takes. A command reports everything itself and leaves its verdict in the session.
#ifndef DATREPACK_CLI_COMMANDS_H_
#define DATREPACK_CLI_COMMANDS_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/entry_coding.h"
#include "archive/entry_encoder.h"
#include "cli/cli_console.h"
#include "cli/options.h"
#include "extract/archive_reader.h"
#include "platform/platform.h"

namespace datrepack::cli {

// The exit statuses of the option mode.
inline constexpr int kStatusDone = 0;      // everything done
inline constexpr int kStatusWarnings = 1;  // done, with warnings or entries that failed
inline constexpr int kStatusFatal = 2;     // a fatal error or a usage error

class Session {
 public:
  // Relative paths are taken from `current`, which the session keeps.
  Session(const Options& options, CliConsole& console, platform::Folder current)
      : options_(options), console_(console), current_(std::move(current)) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Options& options() const { return options_; }
  CliConsole& console() { return console_; }
  const platform::Folder& current() const { return current_; }

  // Message `id` on standard error, and the status raised to 1 or to 2.
  void warn(MessageId id, std::initializer_list<Blank> blanks = {});
  void fail(MessageId id, std::initializer_list<Blank> blanks = {});
  // Message `id` about `subject` (%1) with the system's reason for `error` (%2), then, once a
  // run, the next step that the reason calls for, if it has one; the status raised to `status`.
  void failWith(MessageId id, const Blank& subject, int error, int status);
  // The status raised to at least `status`.
  void raise(int status) {
    if (status > status_) status_ = status;
  }
  int status() const { return status_; }

 private:
  const Options& options_;
  CliConsole& console_;
  platform::Folder current_;
  bool hinted_[4] = {};  // which next steps were given, by platform::ErrorCause
  int status_ = kStatusDone;
};

// -l, -t, -x, -c, -u: each runs the whole command line of its command.
void runList(Session& session);
void runTest(Session& session);
void runExtract(Session& session);
void runCreate(Session& session);
void runUpdate(Session& session);

// Opens the archive `path` with `reader`; on failure reports why (a fatal error) and returns
// false.
bool openArchive(Session& session, ArchiveReader& reader, const std::string& path);
// The same for what opening the archive `path` gave.
bool reportOpened(Session& session, const Outcome& opened, const std::string& path);

// The rows of `reader` that the NAMEs `names` select, in table order: those whose name is a
// NAME as stored, as the system names its file (either separator standing for the other, empty
// and "." folder parts passed over), or as a listing shows it. `found[i]` tells whether NAME i
// selected any.
std::vector<std::int32_t> selectRows(const ArchiveReader& reader,
                                     const std::vector<std::string>& names,
                                     std::vector<bool>& found);

// Why the folder `folder` cannot be read: the system's error number on opening it, or 0 when it
// opens (then its listing failed on the way).
int folderError(const Session& session, const std::string& folder);

// The error number for a file `path` that could not be written: `error` when the system gave
// one, else that a folder stands there when one does.
int writeError(const Session& session, const std::string& path, int error);

// The writer's level for `level` (ArchiveWriter::setLevel).
CompressionLevel compressionLevelFor(Level level);

// A maker of the entry coder that codes new files at `level`.
std::function<std::unique_ptr<EntryCoder>()> coderFor(Level level);

}  // namespace datrepack::cli

#endif  // DATREPACK_CLI_COMMANDS_H_
