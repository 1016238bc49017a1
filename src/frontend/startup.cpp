/*
 * Prepares the process, then its text, and only then reads the arguments, in that order.
 */
#include "frontend/startup.h"

#include "platform/platform.h"

namespace datrepack::frontend {

std::vector<std::string> startUp(int argc, char** argv) {
  platform::prepareProcess();
  platform::setUpText();
  return platform::commandLineArguments(argc, argv);
}

}  // namespace datrepack::frontend
