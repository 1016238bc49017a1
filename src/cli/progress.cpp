#include "cli/progress.h"

#include <cstdio>
#include <vector>

#include "text/display.h"

namespace datrepack::cli {
namespace {

constexpr std::string_view kCut = "...";

}  // namespace

std::string progressText(int number, int total, std::string_view name, int width) {
  char counter[48];
  const int digits = std::snprintf(nullptr, 0, "%d", total);
  std::snprintf(counter, sizeof counter, "(%*d/%d) ", digits, number, total);
  const std::string_view count(counter);
  const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;

  // The name as shown, and where each of its characters begins there: a cut never splits a
  // two-byte character or an escape.
  std::vector<std::size_t> starts;
  const std::string shown = text::escapeCp932Controls(name, &starts);

  std::string line = "\r";
  if (count.size() >= room) {
    line += count.substr(0, room);
  } else if (count.size() + shown.size() <= room) {
    line += count;
    line += shown;
  } else if (room - count.size() <= kCut.size()) {
    line += count;
    line += kCut.substr(0, room - count.size());
  } else {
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
    line += std::string_view(shown).substr(start);
  }
  line += "\x1B[K";
  return line;
}

}  // namespace datrepack::cli
