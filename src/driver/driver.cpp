#include "driver/driver.h"

#include <cstdio>
#include <string>

#include "common/console.h"
#include "common/messages.h"
#include "common/path_text.h"
#include "extract/archive_reader.h"
#include "pack/archive_writer.h"
#include "platform/platform.h"

namespace datrepack {

std::string programFolderFor(std::string_view executable) {
  const std::size_t separator = text::lastSeparator(executable);
  if (separator == text::kNoSeparator) return {};
  return std::string(executable.substr(0, separator));
}

void goToProgramFolder() {
  std::string executable;
  if (!platform::executablePath(executable)) return;
  const std::string folder = programFolderFor(executable);
  if (!folder.empty()) platform::setCurrentFolder(folder);
}

std::string folderNameFor(std::string_view argument) {
  const std::size_t separator = text::lastSeparator(argument);
  const std::size_t componentStart = separator == text::kNoSeparator ? 0 : separator + 1;
  const std::size_t dot = argument.rfind('.');
  // A dot is never the second byte of a two-byte character, so rfind finds only real dots.
  if (dot == std::string_view::npos || dot <= componentStart) return std::string(argument);
  return std::string(argument.substr(0, dot));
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

namespace {

void extractionStep(const char* argument, const std::string& folder) {
  ArchiveReader reader;
  reader.open(argument);
  platform::createFolder(folder);  // fails harmlessly when the folder already exists
  if (!platform::setCurrentFolder(folder)) {
    // Extracting anyway would spill the stored files into the program folder.
    console::print(messages::kFolderCreateFailed, folder);
    return;
  }
  reader.extractAll();
  goToProgramFolder();
}

void packingStep(const std::string& folder, const std::string& archiveName) {
  ArchiveWriter writer;
  writer.collect(folder, archiveName);
  writer.write(archiveName);
}

}  // namespace

int runDriver(int argc, char** argv) {
  platform::prepareProcess();
  goToProgramFolder();
  for (int i = 1; i < argc; ++i) {
    const std::string folder = folderNameFor(argv[i]);
    if (folder.empty()) {
      console::print(messages::kFolderNameBad, argv[i]);
      continue;
    }
    extractionStep(argv[i], folder);
  }
  for (int i = 1; i < argc; ++i) {
    const std::string folder = folderNameFor(argv[i]);
    if (folder.empty()) continue;  // reported in the extraction pass
    packingStep(folder, archiveNameFor(argv[i]));
  }
  console::print(messages::kClosing);
  console::flush();
  std::getchar();
  return 0;
}

}  // namespace datrepack
