/*
 * Formats the progress line and its figures as text, printing nothing itself. progressDetail()
 * turns byte counts and elapsed time into a string that progressText() can set between the count
 * and the name, with the layout left to frontend::progressLine.
 */
#include "cli/progress.h"

#include <cstdio>
#include <vector>

#include "frontend/progress.h"
#include "text/display.h"

namespace datrepack::cli {

namespace {

// `bytes` in the largest binary unit that keeps it above 1, with one decimal.
std::string amount(double bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // 1536 bytes become "1.5 KiB". The limit on `unit` keeps the index inside kUnits, so larger
  // amounts stay in TiB.
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  }
  return text;
}

}  // namespace

std::string progressDetail(std::uint64_t done, std::uint64_t total, double seconds) {
  std::string detail = amount(static_cast<double>(done));
  detail += '/';
  detail += amount(static_cast<double>(total));
  // A run with nothing to do counts as complete, which also avoids dividing by zero. The division
  // rounds down: 199 of 200 bytes show as 99.
  const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
  detail += ' ';
  detail += std::to_string(percent);
  detail += '%';
  // Without elapsed time or bytes there is no rate to divide by, so both rate and time left are
  // omitted.
  if (seconds > 0 && done > 0) {
    const double rate = static_cast<double>(done) / seconds;
    detail += ' ';
    detail += amount(rate);
    detail += "/s";
    // Uses the average rate of the whole run, rounded to the nearest second: 50 of 200 bytes in 10
    // seconds give 5 bytes a second and " 0:30" left.
    const auto left = static_cast<long long>(static_cast<double>(total - done) / rate + 0.5);
    char time[32];
    if (left >= 3600) {
      std::snprintf(time, sizeof time, " %lld:%02lld:%02lld", left / 3600, left / 60 % 60,
                    left % 60);
    } else {
      std::snprintf(time, sizeof time, " %lld:%02lld", left / 60, left % 60);
    }
    detail += time;
  }
  return detail;
}

std::string progressText(int number, int total, std::string_view name, int width,
                         std::string_view detail) {
  std::string afterCount(1, ' ');
  if (!detail.empty()) {
    afterCount.append(detail);
    afterCount += ' ';
  }
  const frontend::ProgressStyle style = {
      .start = "\r",
      .countWidth = 0,
      .afterCount = afterCount,
      .end = "\x1B[K",
      .columns = width,
  };
  std::vector<std::size_t> starts;
  const std::string shown = text::escapeCp932Controls(name, &starts);
  return frontend::progressLine(style, number, total, shown, starts);
}

}  // namespace datrepack::cli
