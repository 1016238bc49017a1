/*
 * Builds one progress line as a string from the style's start text, the count, the name and the
 * style's end text. With a column limit, appendFitted shortens the count and name to one column
 * less than the limit; the start and end texts are not counted in it.
 */
#include "frontend/progress.h"

#include <cstdio>

namespace datrepack::frontend {
namespace {

constexpr std::string_view kCut = "...";

// The count and the name within `room` columns: the name's end after kCut when it is too long.
void appendFitted(std::string& line, std::string_view count, std::string_view shown,
                  std::span<const std::size_t> starts, std::size_t room) {
  if (count.size() >= room) {
    line += count.substr(0, room);
  } else if (count.size() + shown.size() <= room) {
    line += count;
    line += shown;
  } else if (room - count.size() <= kCut.size()) {
    line += count;
    line += kCut.substr(0, room - count.size());
  } else {
    // With room 20, a count of 8 and a name of 30, fits is 9, so the first start at 21 or later is
    // taken. This needs starts in rising order; if none fits, only the dots follow the count.
    const std::size_t fits = room - count.size() - kCut.size();
    std::size_t start = shown.size();
    for (const std::size_t at : starts) {
      if (shown.size() - at <= fits) {
        start = at;
        break;
      }
    }
    line += count;
    line += kCut;
    line += shown.substr(start);
  }
}

}  // namespace

std::string progressLine(const ProgressStyle& style, int number, int total, std::string_view shown,
                         std::span<const std::size_t> starts) {
  // snprintf without a buffer returns the length: a total of 250 gives width 3.
  const int width =
      style.countWidth > 0 ? style.countWidth : std::snprintf(nullptr, 0, "%d", total);
  char counter[48];
  std::snprintf(counter, sizeof counter, "(%*d/%*d)", width, number, width, total);
  std::string count(counter);
  count += style.afterCount;

  std::string line(style.start);
  if (style.columns == kUnbounded) {
    line += count;
    line += shown;
  } else {
    const std::size_t room = style.columns > 1 ? static_cast<std::size_t>(style.columns - 1) : 0;
    appendFitted(line, count, shown, starts, room);
  }
  line += style.end;
  return line;
}

}  // namespace datrepack::frontend
