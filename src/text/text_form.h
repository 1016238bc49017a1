// The two kinds of text the program meets, and which of them the system's text is. Archive
// names are code page 932 bytes exactly as stored; system text (paths, and what the console
// shows) is UTF-8 on POSIX by convention, or code page 932 bytes where the locale's character
// set is Shift-JIS, and WTF-8 on Windows, whose UTF-16 only the platform layer sees.
#ifndef DATREPACK_TEXT_TEXT_FORM_H_
#define DATREPACK_TEXT_TEXT_FORM_H_

#include <string_view>

namespace datrepack::text {

// The bytes that a kind of text is made of.
enum class TextForm {
  kUtf8,   // UTF-8 (WTF-8 for Windows paths)
  kCp932,  // code page 932, the archive's own
};

// The system's text as setSystemText() last set it (the platform layer's setUpText() sets it
// from the environment at start); kUtf8 before that. Any thread may ask.
TextForm systemText();

// Sets the system's text; at start, and in tests.
void setSystemText(TextForm form);

// The form of text in the locale character set called `charset` (as nl_langinfo(CODESET)
// names it): kCp932 for the Shift-JIS family, whichever of its names the system uses (compared
// without case, '-' and '_'), and kUtf8 for any other.
TextForm formOfCharset(std::string_view charset);

}  // namespace datrepack::text

#endif  // DATREPACK_TEXT_TEXT_FORM_H_
