// The progress line both modes draw: the running number and the total of the items being done,
// then the name of the one being done, drawn over the line before it. Each mode has its style.
#ifndef DATREPACK_FRONTEND_PROGRESS_H_
#define DATREPACK_FRONTEND_PROGRESS_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace datrepack::frontend {

// `ProgressStyle::columns` for a line of any length.
inline constexpr int kUnbounded = -1;

struct ProgressStyle {
  std::string_view start;       // takes the cursor back over the line before
  int countWidth = 0;           // each count right-aligned in this many columns at least;
                                // 0: as many as the total has digits, so the name never moves
  std::string_view afterCount;  // between the count and the name
  std::string_view end;         // after the name
  // The count and the name take at most `columns` - 1 columns (the last would make some
  // terminals wrap): a name too long loses its beginning, shown as "...", and keeps its end,
  // which tells one file from the next; a count too long is cut. kUnbounded: no limit.
  int columns = kUnbounded;
};

// The line for item `number` (from 1) of `total`, named `shown`: a name as the console shows
// it. A cut falls only where an element of `starts` says a character of `shown` begins (a
// byte or pair of code page 932, or an escape), so it never splits one; `starts` is needed
// only when the style has a limit.
std::string progressLine(const ProgressStyle& style, int number, int total, std::string_view shown,
                         std::span<const std::size_t> starts = {});

}  // namespace datrepack::frontend

#endif  // DATREPACK_FRONTEND_PROGRESS_H_
