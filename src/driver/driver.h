// The driver: runs the extraction pass, then the packing pass, over the command-line paths.
#ifndef DATREPACK_DRIVER_DRIVER_H_
#define DATREPACK_DRIVER_DRIVER_H_

#include <string>
#include <string_view>

namespace datrepack {

// The program folder for an executable path: everything before its last separator. Empty when
// the path has no separator after its first byte, which leaves the current folder as it is.
std::string programFolderFor(std::string_view executable);

// Makes the program folder current; stays in the current folder when the executable's path
// cannot be had or names no folder.
void goToProgramFolder();

// The folder an argument is extracted into and packed from: the argument cut at the last dot
// of its last component, unless that dot begins the component.
std::string folderNameFor(std::string_view argument);

// The new archive's file name: the argument's last component, trailing separators ignored,
// followed by ".dat".
std::string archiveNameFor(std::string_view argument);

// The whole run: both passes over argv[1..], the closing message, one character read from
// standard input. Returns the exit status, which is always 0.
int runDriver(int argc, char** argv);

}  // namespace datrepack

#endif  // DATREPACK_DRIVER_DRIVER_H_
