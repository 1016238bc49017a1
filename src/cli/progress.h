// The option mode's progress display (frontend::progressLine in this mode's style): one line
// on a terminal, redrawn in place. The caller
// shows it only when standard error is a terminal and -q is not given, so that a log never
// fills with redraws; this file only formats.
#ifndef DATREPACK_CLI_PROGRESS_H_
#define DATREPACK_CLI_PROGRESS_H_

#include <string>
#include <string_view>

namespace datrepack::cli {

// The display for item `number` (1-based) of `total`, named `name`: a carriage return, the
// count "( 12/345) " padded to the width of `total`, the name, then clear-to-end-of-line, so
// that a shorter line leaves nothing of the longer one before it. The text takes at most
// `width` - 1 columns (the last column would make some terminals wrap): a name too long loses
// its beginning, shown as "...", and keeps its end, which tells one file from the next. The
// name is an entry name in code page 932, whose characters take as many columns as bytes;
// control bytes are shown as `\xNN`, and so is a lead byte just before one; a cut never splits a
// character or an escape.
std::string progressText(int number, int total, std::string_view name, int width);

}  // namespace datrepack::cli

#endif  // DATREPACK_CLI_PROGRESS_H_
