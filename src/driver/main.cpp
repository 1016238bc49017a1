// datrepack: unpacks the game's .dat archives into folders and packs folders into archives.
// A first argument that begins with '-' selects the option mode; anything else, the
// drag-and-drop mode, in which every argument is a path.
#include "cli/runner.h"
#include "common/startup.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = datrepack::startUp(argc, argv);
  if (!arguments.empty() && arguments.front().starts_with('-')) {
    return datrepack::cli::runOptionMode(arguments);
  }
  return datrepack::runDriver(arguments);
}
