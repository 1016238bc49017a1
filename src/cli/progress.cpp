#include "cli/progress.h"

#include <vector>

#include "frontend/progress.h"
#include "text/display.h"

namespace datrepack::cli {

std::string progressText(int number, int total, std::string_view name, int width) {
  const frontend::ProgressStyle style = {
      .start = "\r",
      .countWidth = 0,
      .afterCount = " ",
      .end = "\x1B[K",
      .columns = width,
  };
  std::vector<std::size_t> starts;
  const std::string shown = text::escapeCp932Controls(name, &starts);
  return frontend::progressLine(style, number, total, shown, starts);
}

}  // namespace datrepack::cli
