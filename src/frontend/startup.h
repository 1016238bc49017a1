// What both front ends do first.
#ifndef DATREPACK_FRONTEND_STARTUP_H_
#define DATREPACK_FRONTEND_STARTUP_H_

#include <string>
#include <vector>

namespace datrepack::frontend {

// Sets the process up for either front end and returns the program's arguments (without its
// own name) as system text: standard descriptors that the parent left closed are opened, a
// broken pipe or a full disk fails a write instead of ending the process
// (platform::prepareProcess), and the system's text is taken from the locale
// (platform::setUpText), which every conversion of names follows; on Windows the arguments come
// from the UTF-16 command line whatever the ANSI code page (platform::commandLineArguments).
// Each front end then picks the form of its console text (console::useTextForm). Call once,
// first thing in main, before any other thread starts.
std::vector<std::string> startUp(int argc, char** argv);

}  // namespace datrepack::frontend

#endif  // DATREPACK_FRONTEND_STARTUP_H_
