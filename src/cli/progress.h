// The option mode's progress display (frontend::progressLine in this mode's style): one line
// on a terminal, redrawn in place. The caller
// shows it only when standard error is a terminal and -q is not given, so that a log never
// fills with redraws; this file only formats.
#ifndef DATREPACK_CLI_PROGRESS_H_
#define DATREPACK_CLI_PROGRESS_H_

#include <cstdint>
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
// `detail`, when given, stands between the count and the name (the bytes, rate and time left).
std::string progressText(int number, int total, std::string_view name, int width,
                         std::string_view detail = {});

// The bytes, percent, rate and time left of a run that has done `done` of `total` bytes in
// `seconds`: "12.3 MiB/200.0 MiB 6% 45.6 MiB/s 0:04" (the time left as m:ss, or h:mm:ss).
std::string progressDetail(std::uint64_t done, std::uint64_t total, double seconds);

}  // namespace datrepack::cli

#endif  // DATREPACK_CLI_PROGRESS_H_
