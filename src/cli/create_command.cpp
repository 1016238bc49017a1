// -c: the files under one or more folders, packed into one new archive.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/commands.h"
#include "cli/patterns.h"
#include "pack/archive_writer.h"

namespace datrepack::cli {
namespace {

using Kind = Outcome::Kind;

// Reports each file whose entry name an earlier stored file already has: both rows are kept
// (the format allows it), but extracting leaves only the later file.
void reportDuplicateNames(Session& session, const std::vector<SourceItem>& items) {
  std::unordered_map<std::string, std::size_t> first;
  for (const SourceItem& item : items) {
    if (!item.stored) continue;
    if (!first.emplace(item.name, 0).second) {
      session.warn(MessageId::kDuplicateName, {systemPath(item.path), entryName(item.name)});
    }
  }
}

}  // namespace

CompressionLevel compressionLevelFor(Level level) {
  switch (level) {
    case Level::kStore:
      return CompressionLevel::kStore;
    case Level::kFast:
      return CompressionLevel::kFast;
    case Level::kBest:
      break;
  }
  return CompressionLevel::kBest;
}

std::function<std::unique_ptr<EntryCoder>()> coderFor(Level level) {
  if (level == Level::kStore) return [] { return std::make_unique<LiteralCoder>(); };
  return [compression = compressionLevelFor(level)] {
    return std::make_unique<EntryEncoder>(compression);
  };
}

bool prepareOutput(Session& session, SpoolFile& spool) {
  if (platform::isTerminal(stdout)) {
    session.fail(MessageId::kTerminalOutput);
    return false;
  }
  int error = 0;
  if (spool.prepare("out", error)) return true;
  session.failWith(MessageId::kCannotCreateFolder, systemPath(spool.folderPath()), error,
                   kStatusFatal);
  return false;
}

void sendOutput(Session& session, SpoolFile& spool) {
  session.console().finish();  // nothing of the console's stands before the archive
  int error = 0;
  if (!spool.copyToOutput(error)) session.failOutput(error);
}

namespace {

void configure(ArchiveWriter& writer, const Options& options) {
  if (options.threads > 0) writer.setThreads(options.threads);
  writer.setLevel(compressionLevelFor(options.level));
  writer.setKeepFolders(!options.flat);
}

// Collects the command's folders, less the excluded files; false when one of them is missing,
// since an archive that lacks it is not made.
bool collectFolders(Session& session, ArchiveWriter& writer, const platform::FileIdentity& skip) {
  const Options& options = session.options();
  const Reporter collectReport = [&](const Outcome& outcome) {
    session.report(Step::kCollect, outcome, {.path = outcome.path});
  };
  for (const std::string& folder : options.folders) {
    const Outcome collected = writer.collect(session.current(), folder, collectReport, skip);
    session.report(Step::kCollected, collected, {.folder = folder});
  }
  if (session.status() == kStatusFatal) return false;
  if (!options.excludes.empty()) {
    const Exclusions exclusions(options.excludes);
    std::erase_if(writer.items(), [&](const SourceItem& item) {
      return exclusions.excludesFile(item.path, item.name);
    });
  }
  return true;
}

// Writes the collected files to `path` under `base`, showing progress and, with -v, naming
// each file once it is stored.
Outcome storeCollected(Session& session, ArchiveWriter& writer, const platform::Folder& base,
                       const std::string& path) {
  const Options& options = session.options();
  CliConsole& console = session.console();
  const std::vector<SourceItem>& items = writer.items();
  std::uint64_t begun = 0, total = 0;
  for (const SourceItem& item : items) total += static_cast<std::uint32_t>(item.row.size);
  console.beginWork(total);
  // With -v each file is named once it is stored: when the next one begins, or the table.
  std::int64_t pending = -1;
  const auto namePending = [&] {
    if (pending >= 0 && options.verbose) {
      console.writePath(Stream::kOut, items[static_cast<std::size_t>(pending)].path);
    }
    pending = -1;
  };
  return writer.write(base, path, [&](const Outcome& outcome) {
    if (outcome.kind == Kind::kTableBegins) {
      namePending();
      return;
    }
    const SourceItem& item = items[static_cast<std::size_t>(outcome.index)];
    if (outcome.kind == Kind::kBegin) {
      namePending();
      pending = outcome.index;
      console.progress(static_cast<int>(outcome.count), writer.count(), item.name, begun);
      begun += static_cast<std::uint32_t>(item.row.size);
    } else {
      if (outcome.kind == Kind::kOpenFailed) pending = -1;  // not stored
      session.report(Step::kStore, outcome, {.path = item.path});
    }
  });
}

}  // namespace

void runCreate(Session& session) {
  const Options& options = session.options();
  const std::string& archive = options.archives.front();
  // "-": the archive is written into a file of its own first, then to standard output.
  SpoolFile spool;
  const bool toOutput = archive == kStandardStream;
  if (toOutput && !prepareOutput(session, spool)) return;
  const platform::Folder& base = toOutput ? spool.folder() : session.current();
  const std::string& path = toOutput ? spool.name() : archive;
  ArchiveWriter writer;
  configure(writer, options);

  // The archive being replaced is never packed into itself; a link at its name is replaced,
  // so the file it leads to is packed as any other.
  const platform::FileIdentity skip =
      toOutput ? platform::FileIdentity{} : session.current().identifyItself(archive);
  if (!collectFolders(session, writer, skip)) return;

  session.console().setEndingMessage(MessageId::kInterruptedArchive, {systemPath(archive)});
  const Outcome written = storeCollected(session, writer, base, path);
  if (written.kind == Kind::kDone && !toOutput) session.console().clearEndingMessage();
  session.report(Step::kCreated, written, {.archive = toOutput ? spool.folderPath() : archive});
  if (written.kind != Kind::kDone) return;
  reportDuplicateNames(session, writer.items());
  if (toOutput) sendOutput(session, spool);
}

}  // namespace datrepack::cli
