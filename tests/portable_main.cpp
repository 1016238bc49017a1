// The portable platform tests' main: the program's name reaches the platform layer as the
// tool's start-up hands it over, where executablePath() may need it.
#include <gtest/gtest.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
  datrepack::platform::commandLineArguments(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
