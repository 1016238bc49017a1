// The drag-and-drop front end: runs the extraction pass, then the packing pass, over the
// command-line paths, and turns every outcome into the console text of this mode.
#ifndef DATREPACK_DRIVER_DRIVER_H_
#define DATREPACK_DRIVER_DRIVER_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.h"
#include "extract/archive_reader.h"
#include "pack/archive_writer.h"
#include "platform/platform.h"

namespace datrepack {

// The program folder for an executable path: everything before its last separator. Empty when
// the path has no separator after its first byte: then the current folder serves.
std::string programFolderFor(std::string_view executable);

// The program folder, which relative arguments are taken from and new archives go into; the
// current folder when the executable's path cannot be had or names no folder.
platform::Folder openProgramFolder();

// The program folder when it is one of platform::systemProgramFolders() (the same folder,
// whatever links lead to it); empty when it is not, or cannot be told.
std::string installedProgramFolder();

// The folder an argument is extracted into and packed from: the argument cut at the last dot
// of its last component, unless that dot begins the component.
std::string folderNameFor(std::string_view argument);

// The new archive's file name: the argument's last component, trailing separators ignored,
// followed by ".dat".
std::string archiveNameFor(std::string_view argument);

// The steps of one path, each with this mode's console text.

// Prints what ArchiveReader::open() returned, when it failed.
void reportOpened(const Outcome& opened);
// Extracts every entry of `reader` into `destination`: the start message, a progress line per
// entry, each failure, the finish message.
void extractWithProgress(ArchiveReader& reader, const platform::Folder& destination);
// Collects `folder` (taken from `base`) into `writer`: the number of paths found, or that the
// folder cannot be listed, and each path left out for a reason worth telling. False when the
// collection failed (the folder cannot be listed, or memory ran out): then nothing is to be
// written.
bool collectWithReport(ArchiveWriter& writer, const platform::Folder& base,
                       const std::string& folder, const platform::FileIdentity& skip = {});
// Writes `writer`'s items as the archive `path` (taken from `base`): the start message, a
// progress line per item, each file left out, then the table message and that the archive is
// made, or why it is not.
void writeWithProgress(ArchiveWriter& writer, const platform::Folder& base,
                       const std::string& path);

// The whole run, once startUp() has set the process up: the console's text form for standard
// output, both passes over `arguments` (system text), the closing message, one character read
// from standard input; returns 0. An installed copy (installedProgramFolder) does none of it:
// it says why and what to use instead, in the user's language, and returns 2 at once.
int runDriver(const std::vector<std::string>& arguments);

}  // namespace datrepack

#endif  // DATREPACK_DRIVER_DRIVER_H_
