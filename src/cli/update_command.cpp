// -u: rewriting an archive from a folder, keeping what did not change.
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/commands.h"
#include "naming/name_policy.h"
#include "text/components.h"
#include "update/archive_update.h"

namespace datrepack::cli {
namespace {

using Kind = Outcome::Kind;

// The path of the file that row `name` was compared with, as the user would write it.
std::string fileOfRow(const std::string& folder, const std::string& name) {
  std::string file;
  if (!naming::systemNameFor(name, file)) file = name;
  return folder + "/" + file;
}

// Reports each added row whose name an earlier row already has: extracting leaves only the
// later file.
void reportDuplicateNames(Session& session, const ArchiveUpdate& update, std::size_t added,
                          const std::vector<std::string>& addedPaths) {
  std::unordered_set<std::string> names;
  const std::size_t rows = update.entries().size();
  const std::size_t original = rows - added;
  for (std::size_t row = 0; row < rows; ++row) {
    const std::string& name = update.name(row);
    if (!names.insert(name).second && row >= original) {
      session.warn(MessageId::kDuplicateName,
                   {systemPath(addedPaths[row - original]), entryName(name)});
    }
  }
}

}  // namespace

void runUpdate(Session& session) {
  const Options& options = session.options();
  CliConsole& console = session.console();
  const std::string& archive = options.archives.front();
  const std::string& folder = options.folders.front();
  const std::string& target = options.output.empty() ? archive : options.output;
  ArchiveUpdate update;
  if (options.threads > 0) update.setThreads(options.threads);
  update.setAdd(options.add);
  update.setCoder(coderFor(options.level));
  if (!reportOpened(session, update.open(session.current(), archive), archive)) return;

  const int rows = static_cast<int>(update.entries().size());
  std::vector<std::string> addedPaths;
  const Outcome written =
      update.write(session.current(), folder, target, [&](const Outcome& outcome) {
        const auto nameOf = [&]() -> const std::string& {
          return update.name(static_cast<std::size_t>(outcome.index));
        };
        switch (outcome.kind) {
          case Kind::kBegin:
            console.progress(static_cast<int>(outcome.count), rows, nameOf());
            return;
          case Kind::kUnchanged:
          case Kind::kNoFile:
            if (options.verbose)
              console.say(Stream::kOut, MessageId::kUpdateKept, {entryName(nameOf())});
            return;
          case Kind::kReplaced:
            if (options.verbose) {
              console.say(Stream::kOut, MessageId::kUpdateReplaced, {entryName(nameOf())});
            }
            return;
          case Kind::kAdded:
            addedPaths.push_back(outcome.path);
            if (options.verbose)
              console.say(Stream::kOut, MessageId::kUpdateAdded, {entryName(nameOf())});
            return;
          case Kind::kDamaged:
            session.warn(MessageId::kUpdateDamagedKept, {entryName(nameOf())});
            return;
          case Kind::kIsTheArchive:
            session.warn(MessageId::kArchiveLeftOut, {systemPath(outcome.path)});
            return;
          case Kind::kNotInArchive:
            session.warn(MessageId::kUpdateNotAdded, {systemPath(outcome.path)});
            return;
          case Kind::kOpenFailed:
          case Kind::kSizeLimit: {
            // A row's file, or a file to add.
            const std::string path =
                outcome.index >= 0 ? fileOfRow(folder, nameOf()) : outcome.path;
            if (outcome.kind == Kind::kSizeLimit) {
              session.warn(MessageId::kTooLarge, {systemPath(path)});
            } else {
              session.failWith(MessageId::kCannotRead, systemPath(path), outcome.error,
                               kStatusWarnings);
            }
            return;
          }
          case Kind::kNameRefused: {
            std::string name;
            const bool converts = naming::entryNameFor(text::lastComponent(outcome.path), name);
            session.warn(converts ? MessageId::kNameRefused : MessageId::kNameNotShiftJis,
                         {systemPath(outcome.path)});
            return;
          }
          default:
            return;
        }
      });
  switch (written.kind) {
    case Kind::kDone: {
      const UpdateSummary& summary = update.summary();
      reportDuplicateNames(session, update, addedPaths.size(), addedPaths);
      console.say(Stream::kOut, MessageId::kUpdateSummary,
                  {plain(std::to_string(summary.kept())), plain(std::to_string(summary.replaced)),
                   plain(std::to_string(summary.added)), plain(std::to_string(summary.damaged))});
      return;
    }
    case Kind::kListFailed:
      session.failWith(MessageId::kCannotReadFolder, systemPath(folder),
                       folderError(session, folder), kStatusFatal);
      return;
    case Kind::kOpenFailed:
      session.failWith(MessageId::kCannotRead, systemPath(archive), written.error, kStatusFatal);
      return;
    case Kind::kSizeLimit:
      session.fail(MessageId::kTooLarge, {systemPath(target)});
      return;
    case Kind::kOutOfMemory:
      session.fail(MessageId::kOutOfMemory, {systemPath(target)});
      return;
    default:
      session.failWith(MessageId::kCannotWrite, systemPath(target),
                       writeError(session, target, written.error), kStatusFatal);
      return;
  }
}

}  // namespace datrepack::cli
