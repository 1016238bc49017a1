// datrepack: unpacks the game's .dat archives into folders and packs folders into archives.
// A first argument that begins with '-' selects the option mode; anything else, the
// drag-and-drop mode, in which every argument is a path. The two front ends know nothing of
// each other: this is the one place that knows both.
#include "cli/runner.h"
#include "driver/driver.h"
#include "frontend/startup.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = datrepack::frontend::startUp(argc, argv);
  if (!arguments.empty() && arguments.front().starts_with('-')) {
    return datrepack::cli::runOptionMode(arguments);
  }
  return datrepack::runDriver(arguments);
}
