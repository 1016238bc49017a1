/*
 * Turns messages, names and paths into the form each stream's console takes, and keeps a progress
 * line alive on standard error while work runs. A message goes from say() through compose(), which
 * passes its blanks to show(), and then out by emit(). Progress has two sources, calls to
 * progress() and a ticker thread that runs between beginWork() and endWork(); both draw through
 * drawLocked() and share the line's state under mutex_.
 */
#include "cli/cli_console.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "cli/cli_text.h"
#include "cli/progress.h"
#include "naming/name_policy.h"

namespace datrepack::cli {

CliConsole::Setup CliConsole::ofSystem(bool quiet) {
  Setup setup;
  setup.language = platform::userLanguageIsJapanese() ? Language::kJapanese : Language::kEnglish;
  setup.outForm = platform::consoleTextOf(stdout);
  setup.errForm = platform::consoleTextOf(stderr);
  // The tests run left to right, so the terminal is switched to line redrawing only when not quiet
  // and when standard error is a terminal.
  setup.progress = !quiet && platform::isTerminal(stderr) && platform::enableLineRedraw(stderr);
  const int columns = platform::terminalColumns(stderr);
  // A width of zero or less leaves the default of 80 columns.
  if (columns > 0) setup.columns = columns;
  return setup;
}

namespace {

// A progress line erased before each message, on standard error.
frontend::Console::Setup consoleSetupFor(const CliConsole::Setup& setup) {
  frontend::Console::Setup console;
  console.out = setup.out;
  console.err = setup.err;
  console.outForm = setup.outForm;
  console.errForm = setup.errForm;
  console.progressStream = Stream::kErr;
  console.progressEnd = frontend::Console::ProgressEnd::kErase;
  return console;
}

}  // namespace

CliConsole::CliConsole(const Setup& setup) : setup_(setup), console_(consoleSetupFor(setup)) {}

std::string CliConsole::show(Stream stream, const Blank& blank) const {
  switch (blank.kind) {
    case Blank::Kind::kArchiveName:
      return naming::showEntryName(blank.text, console_.form(stream));
    case Blank::Kind::kSystemPath:
      return naming::showSystemPath(blank.text, console_.form(stream));
    case Blank::Kind::kTableText:
      return frontend::inForm(blank.text, console_.form(stream));
    case Blank::Kind::kPlain:
      break;
  }
  return std::string(blank.text);
}

void CliConsole::say(Stream stream, MessageId id, std::initializer_list<Blank> blanks) {
  emit(stream, compose(stream, id, blanks));
}

void CliConsole::setEndingMessage(MessageId id, std::initializer_list<Blank> blanks) {
  // The progress line's place is taken back first, as before any message.
  std::string line = setup_.progress ? "\r\x1B[K" : "";
  line += compose(Stream::kErr, id, blanks);
  platform::setEndingMessage(line, console_.form(Stream::kErr));
}

void CliConsole::clearEndingMessage() {
  platform::setEndingMessage({}, console_.form(Stream::kErr));
}

std::string CliConsole::compose(Stream stream, MessageId id,
                                std::initializer_list<Blank> blanks) const {
  std::vector<std::string> shown;
  shown.reserve(blanks.size());
  // All blanks are converted before any view is taken, since growing the vector could move the
  // strings that the views point into.
  for (const Blank& blank : blanks) shown.push_back(show(stream, blank));
  // formatMessage() takes views; at most the four blanks any message has.
  const auto at = [&shown](std::size_t i) {
    return i < shown.size() ? std::string_view(shown[i]) : std::string_view();
  };
  return formatMessage(frontend::inForm(messageText(setup_.language, id), console_.form(stream)),
                       {at(0), at(1), at(2), at(3)});
}

void CliConsole::write(Stream stream, std::string_view text) {
  emit(stream, frontend::inForm(text, console_.form(stream)));
}

void CliConsole::writeName(Stream stream, std::string_view name) {
  emit(stream, show(stream, entryName(name)) + '\n');
}

void CliConsole::writePath(Stream stream, std::string_view path) {
  emit(stream, show(stream, systemPath(path)) + '\n');
}

void CliConsole::writeRawName(Stream stream, std::string_view name, char end) {
  std::string raw;
  // Whatever a failed conversion left in raw is overwritten by the stored bytes.
  if (console_.form(stream) == text::TextForm::kCp932 || !naming::systemNameFor(name, raw)) {
    raw.assign(name);
  }
  raw += end;
  emit(stream, raw);
}

void CliConsole::beginWork(std::uint64_t totalBytes, const std::atomic<std::uint64_t>* done) {
  // Stops an earlier run's ticker first: assigning to a std::thread that is still joinable ends
  // the program. endWork() locks mutex_ itself, so it has to come before the lock here.
  endWork();
  const std::lock_guard lock(mutex_);
  workBytes_ = totalBytes;
  workStart_ = std::chrono::steady_clock::now();
  drawn_ = false;
  done_ = done;
  // The counter behind done is read until endWork() returns, so it must live that long.
  if (setup_.progress && done != nullptr && platform::canStartThreads()) {
    stopping_ = false;
    try {
      ticker_ = std::thread([this] { tick(); });
    } catch (const std::system_error&) {
      // No thread to be had (a process or memory limit): the line moves at each item alone.
    }
  }
}

void CliConsole::endWork() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined with mutex_ released, because the ticker has to take it again to leave its wait. When
  // no thread was started, there is nothing to join.
  if (ticker_.joinable()) ticker_.join();
  const std::lock_guard lock(mutex_);
  done_ = nullptr;
}

void CliConsole::tick() {
  using Clock = std::chrono::steady_clock;
  constexpr auto kTenth = std::chrono::milliseconds(100);
  std::unique_lock lock(mutex_);
  // The wait gives up mutex_ while it sleeps and yields false on a timeout, so the body runs about
  // every 100 ms until stopping_ is set.
  while (!wake_.wait_for(lock, kTenth, [this] { return stopping_; })) {
    const Clock::time_point now = Clock::now();
    // Nothing is drawn before the run's first item, nor when progress() drew, say, 40 ms ago.
    if (drawn_ && now - lastDrawn_ >= kTenth) drawLocked(now);
  }
}

void CliConsole::progress(int number, int total, std::string_view entry, std::uint64_t bytesDone) {
  if (!setup_.progress) return;
  using Clock = std::chrono::steady_clock;
  const std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  // Stored even if this call draws nothing, so that the ticker's next redraw shows the newest
  // item.
  lineNumber_ = number;
  lineTotal_ = total;
  lineEntry_.assign(entry);
  lineBytes_ = bytesDone;
  // The last item is always drawn, so that the line ends on the count it reached.
  if (drawn_ && number != total && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  drawLocked(now);
}

// The caller holds mutex_.
void CliConsole::drawLocked(std::chrono::steady_clock::time_point now) {
  using Clock = std::chrono::steady_clock;
  drawn_ = true;
  lastDrawn_ = now;
  const int number = lineNumber_;
  const int total = lineTotal_;
  std::uint64_t bytesDone = lineBytes_;
  if (done_ != nullptr) {
    // The counter runs ahead of the items begun when several threads decode; entries it never
    // sees (not decoded) are still counted once begun.
    bytesDone = std::min(std::max(bytesDone, done_->load(std::memory_order_relaxed)), workBytes_);
  }
  std::string detail;
  const double seconds = std::chrono::duration<double>(now - workStart_).count();
  // Without a beginWork() the start time is still the clock's epoch, and the elapsed time would
  // mean nothing.
  if (workBytes_ > 0 && workStart_ != Clock::time_point{} && seconds >= 1.0) {
    detail = progressDetail(bytesDone, workBytes_, seconds);
  }
  const std::string shownName = naming::withSystemSeparators(lineEntry_);
  const std::string_view name = shownName;
  // Laid out in code page 932, where bytes equal columns; in UTF-8 a kana has three bytes but
  // fills two columns. Conversion therefore follows the layout.
  std::string line = progressText(number, total, name, setup_.columns, detail);
  if (setup_.errForm == text::TextForm::kUtf8) {
    std::string converted;
    if (naming::decodeCp932(line, converted)) {
      line = std::move(converted);
    } else {
      // A name with no readable form, shown as ASCII with its other bytes escaped.
      line = progressText(number, total, naming::showArchiveName(name, setup_.errForm),
                          setup_.columns, detail);
    }
  }
  console_.progress(line);
}

}  // namespace datrepack::cli
