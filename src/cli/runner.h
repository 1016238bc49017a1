// The option mode: the tool's run when its first argument begins with '-'.
#ifndef DATREPACK_CLI_RUNNER_H_
#define DATREPACK_CLI_RUNNER_H_

#include <string>
#include <vector>

namespace datrepack::cli {

// Runs one command line, once startUp() has set the process up, `arguments` being argv[1]
// onwards as system text (as startUp() gives them), and returns the exit status: 0 everything
// done, 1 done with warnings or failed entries, 2 a fatal or usage error.
// Relative paths are taken from the current folder; nothing waits for input; results go to
// standard output, messages (in the user's language) and the progress display to standard
// error.
int runOptionMode(const std::vector<std::string>& arguments);

}  // namespace datrepack::cli

#endif  // DATREPACK_CLI_RUNNER_H_
