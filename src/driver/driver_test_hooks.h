// Test hooks of the drag-and-drop front end: what only the tests turn of its console (see
// archive/archive_test_hooks.h for the convention).
#ifndef DATREPACK_DRIVER_DRIVER_TEST_HOOKS_H_
#define DATREPACK_DRIVER_DRIVER_TEST_HOOKS_H_

#include <cstdio>

namespace datrepack::console {

// Sends all console output to `stream` from now on, and to standard output again with nullptr,
// so that a test reads the exact bytes the mode prints.
void redirect(std::FILE* stream);

}  // namespace datrepack::console

#endif  // DATREPACK_DRIVER_DRIVER_TEST_HOOKS_H_
