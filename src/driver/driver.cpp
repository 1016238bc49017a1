#include "driver/driver.h"

#include <cstdio>
#include <new>
#include <string>

#include "driver/console.h"
#include "driver/messages.h"
#include "frontend/default_folder.h"
#include "frontend/open_archive.h"
#include "frontend/outcome_table.h"
#include "text/components.h"

namespace datrepack {

namespace {

using Kind = Outcome::Kind;
using messages::Step;

// Prints what this mode says of `outcome` in `step`, if anything, with `shown`: the name or
// path it concerns as the console shows it (console::showArchiveName, console::showSystemPath).
void say(Step step, const Outcome& outcome, std::string_view shown) {
  const messages::OutcomeRow* row = frontend::rowFor(messages::kOutcomeRows, step, outcome.kind);
  if (row == nullptr) return;
  if (row->withCount) {
    console::print(row->message, outcome.count);
  } else {
    console::print(row->message, shown);
  }
}

// Runs one step of one argument. Memory that the step could not have where it would have
// reported the shortfall itself (its console text, say) ends only that step: what it made so
// far is cleaned up on the way out, the shortfall is reported for the argument, and the run
// goes on with the next step.
template <typename Work>
void runStep(std::string_view argument, const Work& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    // The argument as the console shows it, when even that memory can be had.
    std::string shown;
    try {
      shown = console::showSystemPath(argument);
    } catch (const std::bad_alloc&) {
      shown.clear();
    }
    console::print(messages::kOutOfMemory, shown);
  }
}

void extractionStep(const platform::Folder& program, const std::string& argument,
                    const std::string& folderName) {
  ArchiveReader reader;
  // An archive that does not open is reported, and extracts as one without entries.
  frontend::openArchive(reader, program, argument, reportOpened);
  program.createFolder(folderName);  // fails harmlessly when the folder already exists
  const platform::Folder folder = platform::Folder::open(program, folderName);
  if (!folder.valid()) {
    // Extracting anyway would spill the stored files elsewhere.
    console::print(messages::kFolderCreateFailed, console::showSystemPath(folderName));
    return;
  }
  extractWithProgress(reader, folder);
}

void packingStep(const platform::Folder& program, const std::string& folderName,
                 const std::string& archiveName) {
  ArchiveWriter writer;
  // A walk that failed writes no archive; one that found nothing keeps the archive that
  // stands there, and makes an empty one only where none stood.
  if (!collectWithReport(writer, program, folderName, program.identifyItself(archiveName))) {
    return;
  }
  if (writer.items().empty() && program.exists(archiveName)) {
    console::print(messages::kNothingToPack, folderName);
    return;
  }
  writeWithProgress(writer, program, archiveName);
}

}  // namespace

std::string programFolderFor(std::string_view executable) {
  const std::size_t separator = text::lastSeparator(executable);
  if (separator == text::kNoSeparator) return {};
  return std::string(executable.substr(0, separator));
}

platform::Folder openProgramFolder() {
  platform::Folder current = platform::Folder::current();
  std::string executable;
  if (!platform::executablePath(executable)) return current;
  const std::string folder = programFolderFor(executable);
  if (folder.empty()) return current;
  platform::Folder program = platform::Folder::open(current, folder);
  return program.valid() ? std::move(program) : std::move(current);
}

std::string folderNameFor(std::string_view argument) {
  // An argument without an extension is its own folder's name.
  std::string folder = frontend::defaultExtractFolder(argument);
  return folder.empty() ? std::string(argument) : folder;
}

std::string archiveNameFor(std::string_view argument) {
  std::string_view path = argument;
  for (;;) {
    const std::size_t separator = text::lastSeparator(path);
    if (separator == text::kNoSeparator || separator + 1 != path.size()) break;
    path = path.substr(0, separator);
  }
  return std::string(text::lastComponent(path)) + ".dat";
}

void reportOpened(const Outcome& opened) {
  say(Step::kOpen, opened, console::showSystemPath(opened.path));
}

void extractWithProgress(ArchiveReader& reader, const platform::Folder& destination) {
  console::print(messages::kExtractStart);
  reader.extractAll(destination, [&](const Outcome& outcome) {
    const std::string shown = console::showArchiveName(reader.name(outcome.index));
    if (outcome.kind == Kind::kBegin) {
      console::progress(static_cast<int>(outcome.count), reader.count(), shown);
    } else {
      say(Step::kExtract, outcome, shown);
    }
  });
  console::print(messages::kExtractDone);
}

bool collectWithReport(ArchiveWriter& writer, const platform::Folder& base,
                       const std::string& folder, const platform::FileIdentity& skip) {
  const Outcome collected = writer.collect(
      base, folder,
      [](const Outcome& outcome) {
        say(Step::kCollect, outcome, console::showSystemPath(outcome.path));
      },
      skip);
  say(Step::kCollected, collected, console::showSystemPath(collected.path));
  return !collected.failed();
}

void writeWithProgress(ArchiveWriter& writer, const platform::Folder& base,
                       const std::string& path) {
  console::print(messages::kPackStart);
  const std::vector<SourceItem>& items = writer.items();
  const Outcome written = writer.write(base, path, [&](const Outcome& outcome) {
    if (outcome.kind == Kind::kTableBegins) return say(Step::kStore, outcome, {});
    const SourceItem& item = items[static_cast<std::size_t>(outcome.index)];
    if (outcome.kind == Kind::kBegin) {
      console::progress(static_cast<int>(outcome.count), writer.count(),
                        console::showArchiveName(item.name));
    } else {
      say(Step::kStore, outcome, console::showSystemPath(item.path));
    }
  });
  say(Step::kWritten, written, console::showSystemPath(path));
}

std::string installedProgramFolder() {
  std::string executable;
  if (!platform::executablePath(executable)) return {};
  const std::string folder = programFolderFor(executable);
  if (folder.empty()) return {};
  const platform::Folder current = platform::Folder::current();
  const platform::FileIdentity program = current.identify(folder);
  for (const std::string& system : platform::systemProgramFolders()) {
    if (current.identify(system) == program) return folder;
  }
  return {};
}

int runDriver(const std::vector<std::string>& arguments) {
  console::useTextForm(platform::consoleTextOf(stdout));
  if (const std::string installed = installedProgramFolder(); !installed.empty()) {
    console::print(platform::userLanguageIsJapanese() ? messages::kInstalledJapanese
                                                      : messages::kInstalledEnglish,
                   console::showSystemPath(installed));
    console::flush();
    return 2;
  }
  const platform::Folder program = openProgramFolder();
  for (const std::string& argument : arguments) {
    runStep(argument, [&] {
      const std::string folder = folderNameFor(argument);
      if (folder.empty()) {
        console::print(messages::kFolderNameBad, console::showSystemPath(argument));
        return;
      }
      extractionStep(program, argument, folder);
    });
  }
  for (const std::string& argument : arguments) {
    runStep(argument, [&] {
      const std::string folder = folderNameFor(argument);
      if (folder.empty()) return;  // reported in the extraction pass
      packingStep(program, folder, archiveNameFor(argument));
    });
  }
  console::print(messages::kClosing);
  console::flush();
  std::getchar();
  return 0;
}

}  // namespace datrepack
