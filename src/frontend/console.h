// The console both modes write through: standard output and standard error, each with the form
// its text takes, and the progress line that may stand on one of them. It knows no message
// table: each mode puts its texts into the stream's form (inForm(), and the name policy's
// naming::showArchiveName and naming::showSystemPath for the names in them) and hands them over.
#ifndef DATREPACK_FRONTEND_CONSOLE_H_
#define DATREPACK_FRONTEND_CONSOLE_H_

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "text/text_form.h"

namespace datrepack::frontend {

// `text`, a text of the tool's own in code page 932 (or ASCII), such as a message of a message
// table, in `form`. Every text of the tables is valid code page 932; one that is not is given
// back as it is.
std::string inForm(std::string_view text, text::TextForm form);

class Console {
 public:
  enum class Stream { kOut, kErr };

  // What a text written while a progress line stands does with the line.
  enum class ProgressEnd {
    // The line stays on the screen and the text goes on a line of its own: a line break comes
    // first, unless the text begins with one.
    kLineBreak,
    // The line is erased first (a carriage return, then clear to the end of the line), so that
    // the terminal's line is empty again.
    kErase,
  };

  struct Setup {
    std::FILE* out = stdout;
    std::FILE* err = stderr;  // may be `out`: then the mode has one stream
    text::TextForm outForm = text::TextForm::kUtf8;
    text::TextForm errForm = text::TextForm::kUtf8;
    Stream progressStream = Stream::kErr;
    ProgressEnd progressEnd = ProgressEnd::kErase;
  };

  explicit Console(const Setup& setup) : setup_(setup) {}

  text::TextForm form(Stream stream) const {
    return stream == Stream::kOut ? setup_.outForm : setup_.errForm;
  }
  // From now on the streams' texts are in these forms; a standing progress line stays.
  void useForms(text::TextForm outForm, text::TextForm errForm);

  // Writes `pieces` one after the other: text in the stream's form, or with `asBytes` bytes to
  // be written as they are whatever the form (a text that could not be put into it). A standing
  // progress line is ended first (ProgressEnd). A failed write to standard output is noted for
  // finish(); the work goes on.
  void write(Stream stream, std::initializer_list<std::string_view> pieces, bool asBytes = false);

  // Draws `line` (in the progress stream's form, with whatever takes the cursor back over the
  // line before it) as the standing progress line. On a terminal it is pushed out at once, so
  // that the user sees it move; into a pipe or a file the stream's own buffering is kept.
  void progress(std::string_view line);
  // With kErase, erases a standing progress line; with kLineBreak the line stays as it is.
  void endProgress();

  // Ends the progress line and pushes out what is buffered. False when a write to standard
  // output failed on the way; outputError() then tells the system's error number.
  bool finish();
  int outputError() const { return outError_; }

 private:
  std::FILE* file(Stream stream) const { return stream == Stream::kOut ? setup_.out : setup_.err; }
  void outputFailed();
  void pushProgress();

  Setup setup_;
  bool progressStanding_ = false;
  int progressOnTerminal_ = -1;  // unknown until the first progress line
  bool outFailed_ = false;
  int outError_ = 0;
};

}  // namespace datrepack::frontend

#endif  // DATREPACK_FRONTEND_CONSOLE_H_
