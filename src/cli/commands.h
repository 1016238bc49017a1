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
#include "cli/pipes.h"
#include "extract/archive_reader.h"
#include "frontend/open_archive.h"
#include "platform/platform.h"

namespace datrepack::cli {

// The exit statuses of the option mode.
inline constexpr int kStatusDone = 0;      // everything done
inline constexpr int kStatusWarnings = 1;  // done, with warnings or entries that failed
inline constexpr int kStatusFatal = 2;     // a fatal error or a usage error

// What an outcome of a step concerns, as far as the step knows it; a row of the outcome table
// (cli_messages.h) says which of these its message names.
struct Concerns {
  std::string_view archive{};  // the archive read or written, as the user gave it
  std::string_view folder{};   // the FOLDER
  std::string_view target{};   // the archive being written
  std::string_view entry{};    // the entry's name, as stored
  std::string_view path{};     // the file's path
};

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
  // What the outcome table says of `outcome` in `step`, said where its row says, the status
  // raised by its weight; nothing for an outcome the table does not name.
  void report(Step step, const Outcome& outcome, const Concerns& concerns);
  // Message `id` about `subject` (%1) with the system's reason for `error` (%2), then, once a
  // run, the next step that the reason calls for, if it has one; the status raised to `status`.
  void failWith(MessageId id, const Blank& subject, int error, int status);
  // Standard output could not be written (`error` as platform::streamError gives it): said once
  // a run, and not at all when the reader has gone (a closed pipe); the status raised to 2.
  void failOutput(int error);
  // The status raised to at least `status`.
  void raise(int status) {
    if (status > status_) status_ = status;
  }
  int status() const { return status_; }

 private:
  const Options& options_;
  CliConsole& console_;
  platform::Folder current_;
  int status_ = kStatusDone;
  bool hinted_[4] = {};  // which next steps were given, by platform::ErrorCause
  bool outputFailed_ = false;
};

// -l, -t, -x, -c, -u: each runs the whole command line of its command.
void runList(Session& session);
void runTest(Session& session);
void runExtract(Session& session);
void runCreate(Session& session);
void runUpdate(Session& session);

// Opens the archive `path` with `archive` (an ArchiveReader or an ArchiveUpdate); on failure
// reports why (a fatal error) and returns false.
template <typename Archive>
bool openArchive(Session& session, Archive& archive, const std::string& path) {
  return frontend::openArchive(archive, session.current(), path, [&](const Outcome& opened) {
    session.report(Step::kOpen, opened, {.archive = path});
  });
}

// The rows of `reader` that the NAMEs `names` select, in table order: those whose name is a
// NAME as stored, as the system names its file (either separator standing for the other, empty
// and "." folder parts passed over), or as a listing shows it. `found[i]` tells whether NAME i
// selected any.
std::vector<std::int32_t> selectRows(const ArchiveReader& reader,
                                     const std::vector<std::string>& names,
                                     std::vector<bool>& found);

// For an archive to be written to standard output: refuses a terminal, and prepares `spool`
// for the archive to be written into first. False when it said why not (a fatal error).
bool prepareOutput(Session& session, SpoolFile& spool);
// Copies the archive written into `spool` to standard output; reports a failure.
void sendOutput(Session& session, SpoolFile& spool);

// The writer's level for `level` (ArchiveWriter::setLevel).
CompressionLevel compressionLevelFor(Level level);

// A maker of the entry coder that codes new files at `level`.
std::function<std::unique_ptr<EntryCoder>()> coderFor(Level level);

}  // namespace datrepack::cli

#endif  // DATREPACK_CLI_COMMANDS_H_
