// datrepack: unpacks the game's .dat archives into folders and packs folders into archives.
// A first argument that begins with '-' selects the option mode; anything else, the
// drag-and-drop mode, in which every argument is a path.
#include "cli/runner.h"
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc > 1 && argv[1][0] == '-') {
    return datrepack::cli::runOptionMode(datrepack::platform::commandLineArguments(argc, argv));
  }
  return datrepack::runDriver(argc, argv);
}
