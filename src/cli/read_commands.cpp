// -l, -t and -x: the commands that read an archive.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/cli_text.h"
#include "cli/commands.h"
#include "cli/json_listing.h"
#include "cli/patterns.h"
#include "cli/pipes.h"
#include "frontend/default_folder.h"
#include "naming/name_policy.h"
#include "platform/platform.h"
#include "text/components.h"

namespace datrepack::cli {
namespace {

using Kind = Outcome::Kind;

std::string_view nameOf(const ArchiveReader& reader, const Outcome& outcome) {
  return reader.name(outcome.index);
}

// Opens `archive` with `reader`; "-" is standard input, spooled through `spool` first.
bool openForReading(Session& session, ArchiveReader& reader, const std::string& archive,
                    SpoolFile& spool) {
  if (archive != kStandardStream) return openArchive(session, reader, archive);
  if (platform::isTerminal(stdin)) {
    session.fail(MessageId::kTerminalInput);
    return false;
  }
  int error = 0;
  if (!spool.prepare("in", error)) {
    session.failWith(MessageId::kCannotCreateFolder, systemPath(spool.folderPath()), error,
                     kStatusFatal);
    return false;
  }
  if (!spool.fillFromInput(error)) {
    session.failWith(MessageId::kCannotWrite, systemPath(spool.folderPath()), error, kStatusFatal);
    return false;
  }
  const Outcome opened = reader.open(spool.folder(), spool.name());
  spool.unname();  // the reader holds the file open, if it is an archive
  session.report(Step::kOpen, opened, {.archive = archive});
  return opened.kind == Kind::kDone;
}

// -x -O: the bytes of the entries `rows`, in their order, one after another on standard
// output; a damaged entry is reported and gives none. A reader that has gone (a closed pipe)
// ends the run quietly, as any listing does.
void entriesToOutput(Session& session, ArchiveReader& reader,
                     const std::vector<std::int32_t>& rows) {
  CliConsole& console = session.console();
  console.finish();  // nothing of the console's stands before the bytes
  platform::useBinaryMode(stdout);
  const std::unique_ptr<BitReader> bits = reader.makeBits();
  int error = 0;
  int number = 0;
  for (const std::int32_t row : rows) {
    const std::string_view name = reader.name(row);
    console.progress(++number, static_cast<int>(rows.size()), name);
    const Outcome decoded =
        reader.decodeTo(*bits, row, [&](const std::uint8_t* data, std::size_t n) {
          errno = 0;
          if (error == 0 && std::fwrite(data, 1, n, stdout) != n) {
            error = platform::streamError(errno != 0 ? errno : EIO);
          }
        });
    if (error != 0) break;
    session.report(Step::kExtract, decoded, {.entry = name});
  }
  if (error == 0 && std::fflush(stdout) != 0) {
    error = platform::streamError(errno != 0 ? errno : EIO);
  }
  console.finish();
  if (error != 0) session.failOutput(error);
}

// The size of entry `index`, as its row says.
std::uint64_t sizeOf(const ArchiveReader& reader, std::int64_t index) {
  return static_cast<std::uint32_t>(reader.entries()[static_cast<std::size_t>(index)].size);
}

// The bytes of the entries `rows` (every entry when `all`), for the progress line.
std::uint64_t totalBytes(const ArchiveReader& reader, const std::vector<std::int32_t>& rows,
                         bool all) {
  std::uint64_t bytes = 0;
  if (all) {
    for (std::int32_t row = 0; row < reader.count(); ++row) bytes += sizeOf(reader, row);
  } else {
    for (const std::int32_t row : rows) bytes += sizeOf(reader, row);
  }
  return bytes;
}

// The coded size of every entry, as -t decodes them; none for an entry that does not decode.
std::vector<std::optional<std::uint64_t>> codedSizes(Session& session, ArchiveReader& reader) {
  std::vector<std::optional<std::uint64_t>> sizes(reader.entries().size());
  if (session.options().threads > 0) reader.setThreads(session.options().threads);
  reader.verifyAll([&](const Outcome& outcome) {
    if (outcome.kind == Kind::kBegin) {
      session.console().progress(static_cast<int>(outcome.count), reader.count(),
                                 nameOf(reader, outcome));
    } else if (outcome.kind == Kind::kDone || outcome.kind == Kind::kChecksumDiffers) {
      sizes[static_cast<std::size_t>(outcome.index)] = static_cast<std::uint64_t>(outcome.count);
    }
  });
  return sizes;
}

// `archive`: the path that each JSON line names, when several archives are listed.
void listOne(Session& session, ArchiveReader& reader, std::string_view archive) {
  const Options& options = session.options();
  CliConsole& console = session.console();
  const std::vector<EntryRecord>& entries = reader.entries();
  const Exclusions exclusions(options.excludes);
  const auto left = [&](std::size_t i) {
    return exclusions.excludesEntry(reader.name(static_cast<std::int64_t>(i)));
  };
  if (!options.verbose && !options.json) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (left(i)) continue;
      const std::string_view name = reader.name(static_cast<std::int64_t>(i));
      if (options.nullSeparated) {
        console.writeRawName(Stream::kOut, name, '\0');
      } else {
        console.writeName(Stream::kOut, name);
      }
    }
    return;
  }
  const std::vector<std::optional<std::uint64_t>> coded = codedSizes(session, reader);
  if (options.json) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (left(i)) continue;
      // UTF-8 text, whatever the console takes.
      console.writeShown(Stream::kOut, jsonEntryLine(static_cast<std::uint32_t>(i),
                                                     reader.name(static_cast<std::int64_t>(i)),
                                                     entries[i], coded[i], archive));
    }
    return;
  }
  console.say(Stream::kOut, MessageId::kListHeading);
  std::uint64_t bytes = 0, codedBytes = 0, listed = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (left(i)) continue;
    ++listed;
    const EntryRecord& entry = entries[i];
    const std::string row = listRow(
        static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(entry.size), coded[i],
        static_cast<std::uint32_t>(entry.offset), entry.checksum,
        static_cast<std::uint32_t>(entry.reserved1), static_cast<std::uint32_t>(entry.reserved2),
        console.show(Stream::kOut, entryName(reader.name(static_cast<std::int64_t>(i)))));
    // The row's numbers are ASCII and its name is shown already: nothing to convert.
    console.writeShown(Stream::kOut, row);
    bytes += static_cast<std::uint32_t>(entry.size);
    if (coded[i]) codedBytes += *coded[i];
  }
  console.say(Stream::kOut, MessageId::kListTotal,
              {plain(std::to_string(listed)), plain(std::to_string(bytes)),
               plain(std::to_string(codedBytes)), plain(ratioText(codedBytes, bytes))});
}

}  // namespace

namespace {

// `path` with the empty and "." folder parts dropped and the separators, found as `form` reads
// them, written as '/': two spellings of one place fold alike.
std::string folded(std::string_view path, text::TextForm form) {
  std::string out;
  std::string_view pending;
  bool first = true;
  text::forEachComponent(path, form, [&](std::string_view component) {
    if (!first && !pending.empty() && pending != ".") {
      out += pending;
      out += '/';
    }
    first = false;
    pending = component;
  });
  out += pending;
  return out;
}

// -x: warns of each row among `rows` (every row when `all`) whose file a later row of the run
// replaced, their names leading to one file (one name twice, or spelled with the other
// separator, with "." parts, or, where the system's names ignore case, in other letter case),
// as -c warns of a name stored twice.
void reportSamePlaces(Session& session, const ArchiveReader& reader,
                      const std::vector<std::int32_t>& rows, bool all) {
  std::unordered_map<std::string, std::int32_t> last;  // the last row that reaches each place
  std::vector<std::pair<std::int32_t, std::int32_t>> replaced;  // (earlier, later)
  const auto visit = [&](std::int32_t row) {
    std::string file;
    if (!naming::systemNameFor(reader.name(row), file)) return;
    const auto [at, fresh] =
        last.emplace(platform::comparableName(folded(file, text::systemText())), row);
    if (!fresh) {
      replaced.emplace_back(at->second, row);
      at->second = row;
    }
  };
  if (all) {
    for (std::int32_t row = 0; row < reader.count(); ++row) visit(row);
  } else {
    for (const std::int32_t row : rows) visit(row);
  }
  for (const auto& [earlier, later] : replaced) {
    session.warn(MessageId::kSamePlace,
                 {entryName(reader.name(earlier)), entryName(reader.name(later))});
  }
}

}  // namespace

std::vector<std::int32_t> selectRows(const ArchiveReader& reader,
                                     const std::vector<std::string>& names,
                                     std::vector<bool>& found) {
  found.assign(names.size(), false);
  const text::TextForm system = text::systemText();
  std::vector<std::string> foldedNames;
  foldedNames.reserve(names.size());
  for (const std::string& name : names) foldedNames.push_back(folded(name, system));
  // NAMEs with '*', '?' or '[' are patterns.
  std::vector<std::optional<EntryPattern>> patterns;
  for (const std::string& name : names) {
    patterns.emplace_back(isPattern(name) ? std::optional<EntryPattern>(EntryPattern(name))
                                          : std::nullopt);
  }
  std::vector<std::int32_t> rows;
  for (std::size_t row = 0; row < reader.entries().size(); ++row) {
    const std::string_view stored = reader.name(static_cast<std::int64_t>(row));
    // The name as stored and as its file is named, either separator taken for the other; and
    // the name as a listing shows it on a console of the system's text, escapes and all.
    const std::string storedFolded = folded(stored, text::TextForm::kCp932);
    std::string fileName;
    if (naming::systemNameFor(stored, fileName)) fileName = folded(fileName, system);
    const std::string shownName = naming::showEntryName(stored, system);
    bool selected = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      const std::string& foldedName = foldedNames[i];
      const bool matched = patterns[i] ? patterns[i]->matches(stored)
                                       : name == stored || name == shownName ||
                                             foldedName == storedFolded ||
                                             (!fileName.empty() && foldedName == fileName);
      if (matched) {
        found[i] = true;
        selected = true;
      }
    }
    if (selected) rows.push_back(static_cast<std::int32_t>(row));
  }
  return rows;
}

void runList(Session& session) {
  const std::vector<std::string>& archives = session.options().archives;
  if (session.options().json && !jsonListingAvailable()) {
    session.fail(MessageId::kNotAvailable, {plain("--json")});
    return;
  }
  bool listedBefore = false;
  for (const std::string& archive : archives) {
    SpoolFile spool;
    ArchiveReader reader;
    if (!openForReading(session, reader, archive, spool)) continue;
    // Several archives: each listing under its path, as ls lists several folders.
    if (archives.size() > 1 && !session.options().json && !session.options().nullSeparated) {
      CliConsole& console = session.console();
      std::string heading = console.show(Stream::kOut, systemPath(archive));
      heading += ":\n";
      if (listedBefore) console.writeShown(Stream::kOut, "\n");
      console.writeShown(Stream::kOut, heading);
    }
    listOne(session, reader, archives.size() > 1 ? archive : std::string_view());
    listedBefore = true;
  }
}

void runTest(Session& session) {
  const Options& options = session.options();
  CliConsole& console = session.console();
  for (const std::string& archive : options.archives) {
    SpoolFile spool;
    ArchiveReader reader;
    if (options.threads > 0) reader.setThreads(options.threads);
    if (!openForReading(session, reader, archive, spool)) continue;
    std::uint64_t tested = 0, damaged = 0, differs = 0;
    const Exclusions exclusions(options.excludes);
    std::uint64_t begun = 0;
    std::atomic<std::uint64_t> decoded = 0;
    reader.setProgressCounter(&decoded);
    console.beginWork(totalBytes(reader, {}, true), &decoded);
    reader.verifyAll([&](const Outcome& outcome) {
      const std::string_view name = nameOf(reader, outcome);
      // An excluded entry is decoded with the others, and neither reported nor counted.
      if (!exclusions.empty() && exclusions.excludesEntry(name)) return;
      if (outcome.kind == Kind::kBegin) {
        console.progress(static_cast<int>(outcome.count), reader.count(), name, begun);
        begun += sizeOf(reader, outcome.index);
        return;
      }
      session.report(Step::kVerify, outcome, {.archive = archive, .entry = name});
      if (outcome.kind == Kind::kOutOfMemory) return;  // not tested
      damaged += outcome.kind == Kind::kDamaged ? 1 : 0;
      differs += outcome.kind == Kind::kChecksumDiffers ? 1 : 0;
      ++tested;
    });
    console.endWork();
    reader.setProgressCounter(nullptr);
    console.say(Stream::kOut, MessageId::kTestSummary,
                {systemPath(archive), plain(std::to_string(tested)), plain(std::to_string(damaged)),
                 plain(std::to_string(differs))});
    if (damaged > 0 || differs > 0) session.raise(kStatusWarnings);
  }
}

namespace {

// The rows -x works on: with `all`, every row (and `rows` empty); else the NAMEs' rows, or
// every row, less those --exclude's patterns match. `found` tells which NAMEs matched.
struct Selection {
  std::vector<std::int32_t> rows;
  std::vector<bool> found;
  bool all = false;
};

Selection selectForExtract(const Options& options, const ArchiveReader& reader) {
  Selection selection;
  if (!options.names.empty()) selection.rows = selectRows(reader, options.names, selection.found);
  const Exclusions exclusions(options.excludes);
  selection.all = options.names.empty() && exclusions.empty();
  if (!exclusions.empty()) {
    if (options.names.empty()) {
      for (std::int32_t row = 0; row < reader.count(); ++row) selection.rows.push_back(row);
    }
    std::erase_if(selection.rows,
                  [&](std::int32_t row) { return exclusions.excludesEntry(reader.name(row)); });
  }
  return selection;
}

void reportAbsent(Session& session, const Selection& selection) {
  for (std::size_t i = 0; i < selection.found.size(); ++i) {
    if (!selection.found[i]) {
      session.warn(MessageId::kNotInArchive, {systemPath(session.options().names[i])});
    }
  }
}

void extractIntoFolder(Session& session, ArchiveReader& reader, const std::string& folder,
                       const Selection& selection) {
  CliConsole& console = session.console();
  session.current().createFolder(folder);  // fails harmlessly when it exists
  int error = 0;
  const platform::Folder destination = platform::Folder::open(session.current(), folder, &error);
  if (!destination.valid()) {
    session.failWith(MessageId::kCannotCreateFolder, systemPath(folder), error, kStatusFatal);
    return;
  }
  const std::vector<std::int32_t>& rows = selection.rows;
  const int total = selection.all ? reader.count() : static_cast<int>(rows.size());
  std::uint64_t begun = 0;
  std::atomic<std::uint64_t> decoded = 0;
  reader.setProgressCounter(&decoded);
  console.beginWork(totalBytes(reader, rows, selection.all), &decoded);
  const Reporter report = [&](const Outcome& outcome) {
    const std::string_view name = nameOf(reader, outcome);
    if (outcome.kind == Kind::kBegin) {
      // The bytes of the entries begun before this one.
      console.progress(static_cast<int>(outcome.count), total, name, begun);
      begun += sizeOf(reader, outcome.index);
    } else {
      session.report(Step::kExtract, outcome,
                     {.folder = folder, .entry = name, .path = outcome.path});
    }
  };
  if (selection.all) {
    reader.extractAll(destination, report);
  } else {
    reader.extractEntries(destination, rows, report);
  }
  console.endWork();
  reader.setProgressCounter(nullptr);
  // With -k the later row is kept out instead, and reported so.
  if (!session.options().keepOldFiles) reportSamePlaces(session, reader, rows, selection.all);
  reportAbsent(session, selection);
}

}  // namespace

void runExtract(Session& session) {
  const Options& options = session.options();
  CliConsole& console = session.console();
  const std::string& archive = options.archives.front();
  const std::string folder =
      options.directory.empty() ? frontend::defaultExtractFolder(archive) : options.directory;
  if (folder.empty() && !options.toStdout) {
    session.fail(MessageId::kNeedsDirectory, {systemPath(archive)});
    console.say(Stream::kErr, MessageId::kTryHelp);
    return;
  }
  SpoolFile spool;
  ArchiveReader reader;
  if (options.threads > 0) reader.setThreads(options.threads);
  reader.setKeepExisting(options.keepOldFiles);
  if (!openForReading(session, reader, archive, spool)) return;

  Selection selection = selectForExtract(options, reader);
  // NAMEs that select nothing make no folder.
  if (!selection.all && selection.rows.empty()) return reportAbsent(session, selection);
  console.setEndingMessage(options.toStdout ? MessageId::kInterrupted
                                            : MessageId::kInterruptedExtract);
  if (!options.toStdout) return extractIntoFolder(session, reader, folder, selection);
  if (selection.all) {
    for (std::int32_t row = 0; row < reader.count(); ++row) selection.rows.push_back(row);
  }
  entriesToOutput(session, reader, selection.rows);
  reportAbsent(session, selection);
}

}  // namespace datrepack::cli
