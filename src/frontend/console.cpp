/*
 * Sends text and a redrawn progress line to two streams through platform::writeConsole. The flag
 * progressStanding_ ties the two together: progress() sets it, and write() or endProgress() clears
 * it as the configured ProgressEnd asks. A failed write to standard output is remembered while the
 * work goes on, and finish(), called last, flushes and gives the verdict.
 */
#include "frontend/console.h"

#include <cerrno>

#include "naming/name_policy.h"
#include "platform/platform.h"

namespace datrepack::frontend {
namespace {

constexpr std::string_view kEraseLine = "\r\x1B[K";

}  // namespace

std::string inForm(std::string_view text, text::TextForm form) {
  if (form == text::TextForm::kCp932) return std::string(text);
  std::string converted;
  return naming::decodeCp932(text, converted) ? converted : std::string(text);
}

void Console::useForms(text::TextForm outForm, text::TextForm errForm) {
  setup_.outForm = outForm;
  setup_.errForm = errForm;
}

void Console::write(Stream stream, std::initializer_list<std::string_view> pieces, bool asBytes) {
  const text::TextForm textForm = asBytes ? text::TextForm::kCp932 : form(stream);
  if (progressStanding_ && setup_.progressEnd == ProgressEnd::kLineBreak) {
    progressStanding_ = false;
    std::string_view first;
    for (const std::string_view piece : pieces) {
      if (!piece.empty()) {
        first = piece;
        break;
      }
    }
    // For the pieces {"", "\nDone"} the first non-empty one brings its own break, so none is
    // added; for {"Done"} one is.
    if (!first.empty() && first.front() != '\n') {
      platform::writeConsole(file(stream), "\n", textForm);
    }
  }
  endProgress();
  bool written = true;
  for (const std::string_view piece : pieces) {
    // The write stands left of && so that later pieces still go out after one has failed.
    if (!piece.empty()) written = platform::writeConsole(file(stream), piece, textForm) && written;
  }
  if (!written && stream == Stream::kOut) outputFailed();
}

void Console::progress(std::string_view line) {
  const Stream stream = setup_.progressStream;
  if (!platform::writeConsole(file(stream), line, form(stream)) && stream == Stream::kOut) {
    outputFailed();
  }
  progressStanding_ = true;
  pushProgress();
}

void Console::endProgress() {
  if (!progressStanding_ || setup_.progressEnd != ProgressEnd::kErase) return;
  progressStanding_ = false;
  const Stream stream = setup_.progressStream;
  platform::writeConsole(file(stream), kEraseLine, form(stream));
  pushProgress();
}

void Console::pushProgress() {
  std::FILE* stream = file(setup_.progressStream);
  // Asked once: the answer, 0 or 1, replaces -1 for later calls.
  if (progressOnTerminal_ < 0) progressOnTerminal_ = platform::isTerminal(stream) ? 1 : 0;
  if (progressOnTerminal_ == 1) std::fflush(stream);
}

bool Console::finish() {
  endProgress();
  // ferror also catches an earlier failed write when this flush succeeds.
  if (std::fflush(setup_.out) != 0 || std::ferror(setup_.out) != 0) outputFailed();
  std::fflush(setup_.err);
  return !outFailed_;
}

void Console::outputFailed() {
  // Keeps the first failure's errno; later failures don't overwrite it.
  if (!outFailed_) outError_ = platform::streamError(errno);
  outFailed_ = true;
}

}  // namespace datrepack::frontend
