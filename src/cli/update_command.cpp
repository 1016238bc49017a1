// -u: rewriting an archive from a folder, keeping what did not change.
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/commands.h"
#include "cli/patterns.h"
#include "update/archive_update.h"

namespace datrepack::cli {
namespace {

using Kind = Outcome::Kind;

// Reports each added row whose name an earlier row already has: extracting leaves only the
// later file.
void reportDuplicateNames(Session& session, const ArchiveUpdate& update, std::size_t added,
                          const std::vector<std::string>& addedPaths) {
  std::unordered_set<std::string> names;
  const std::size_t rows = update.entries().size();
  // Relies on the added rows standing at the end of the table, in the order of addedPaths. With 12
  // rows of which 2 were added, original is 10 and row 11 belongs to addedPaths[1].
  const std::size_t original = rows - added;
  for (std::size_t row = 0; row < rows; ++row) {
    const std::string& name = update.name(row);
    // The insertion comes first in the condition because it must happen for each row. Original
    // rows that repeat each other only fill the set; they are not reported.
    if (!names.insert(name).second && row >= original) {
      session.warn(MessageId::kDuplicateName,
                   {systemPath(addedPaths[row - original]), entryName(name)});
    }
  }
}

// `exclusions` outlives the update, which asks it of each file.
void configure(ArchiveUpdate& update, const Options& options, const Exclusions& exclusions) {
  if (options.threads > 0) update.setThreads(options.threads);
  update.setAdd(options.add);
  update.setKeepFolders(!options.flat);
  update.setCoder(coderFor(options.level));
  if (!exclusions.empty()) {
    update.setExclude([&exclusions](std::string_view name, std::string_view path) {
      return exclusions.excludesFile(path, name);
    });
  }
}

// Writes the updated archive to `path`, showing progress; the paths of the files added go to
// `addedPaths`, in the order of their rows.
Outcome writeUpdate(Session& session, ArchiveUpdate& update, const std::string& folder,
                    const std::string& path, std::vector<std::string>& addedPaths) {
  CliConsole& console = session.console();
  const int rows = static_cast<int>(update.entries().size());
  // The progress line's bytes: the rows' sizes, as they stand.
  const auto sizeOf = [&](std::int64_t row) -> std::uint64_t {
    return static_cast<std::uint32_t>(update.entries()[static_cast<std::size_t>(row)].size);
  };
  std::uint64_t begun = 0, total = 0;
  for (int row = 0; row < rows; ++row) total += sizeOf(row);
  console.beginWork(total);
  return update.write(session.current(), folder, path, [&](const Outcome& outcome) {
    // A row's name; an outcome of a file that no row names has none.
    const std::string_view name =
        outcome.index >= 0 ? std::string_view(update.name(static_cast<std::size_t>(outcome.index)))
                           : std::string_view();
    if (outcome.kind == Kind::kBegin) {
      console.progress(static_cast<int>(outcome.count), rows, name, begun);
      begun += sizeOf(outcome.index);
      return;
    }
    if (outcome.kind == Kind::kAdded) addedPaths.push_back(outcome.path);
    session.report(Step::kUpdateRow, outcome,
                   {.folder = folder, .entry = name, .path = outcome.path});
  });
}

}  // namespace

void runUpdate(Session& session) {
  const Options& options = session.options();
  const std::string& archive = options.archives.front();
  const std::string& folder = options.folders.front();
  const std::string& target = options.output.empty() ? archive : options.output;
  // -o -: the result is written into a file of its own first, then to standard output, and
  // the summary goes to standard error.
  SpoolFile spool;
  const bool toOutput = options.output == kStandardStream;
  if (toOutput && !prepareOutput(session, spool)) return;
  ArchiveUpdate update;
  const Exclusions exclusions(options.excludes);
  configure(update, options, exclusions);
  if (!openArchive(session, update, archive)) return;

  session.console().setEndingMessage(MessageId::kInterruptedArchive, {systemPath(target)});
  std::vector<std::string> addedPaths;
  const Outcome written =
      writeUpdate(session, update, folder, toOutput ? spool.path() : target, addedPaths);
  if (written.kind == Kind::kDone && !toOutput) session.console().clearEndingMessage();
  session.report(Step::kUpdated, written,
                 {.archive = archive,
                  .folder = folder,
                  .target = toOutput ? std::string_view(spool.folderPath()) : target});
  if (written.kind != Kind::kDone) return;
  if (toOutput) {
    sendOutput(session, spool);
    if (session.status() == kStatusFatal) return;  // the archive never reached its reader
  }
  const UpdateSummary& summary = update.summary();
  reportDuplicateNames(session, update, addedPaths.size(), addedPaths);
  session.console().say(
      toOutput ? Stream::kErr : Stream::kOut, MessageId::kUpdateSummary,
      {plain(std::to_string(summary.kept())), plain(std::to_string(summary.replaced)),
       plain(std::to_string(summary.added)), plain(std::to_string(summary.damaged))});
}

}  // namespace datrepack::cli
