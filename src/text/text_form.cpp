/*
 * Keeps one process-wide text form and maps character set names to a form.
 */
#include "text/text_form.h"

#include <atomic>
#include <string>

namespace datrepack::text {
namespace {

std::atomic<TextForm> currentSystemText{TextForm::kUtf8};

}  // namespace

// Relaxed order suffices, as the value guards no other data.
TextForm systemText() { return currentSystemText.load(std::memory_order_relaxed); }

void setSystemText(TextForm form) { currentSystemText.store(form, std::memory_order_relaxed); }

TextForm formOfCharset(std::string_view charset) {
  std::string plain;
  for (const char c : charset) {
    // `Shift_JIS` and `shift-jis` both become `SHIFTJIS`; only ASCII letters are raised, whatever
    // the locale.
    if (c == '-' || c == '_') continue;
    plain += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  for (const char* known :
       {"SHIFTJIS", "SJIS", "CP932", "WINDOWS31J", "MSKANJI", "SHIFTJISX0213", "IBM943"}) {
    if (plain == known) return TextForm::kCp932;
  }
  return TextForm::kUtf8;
}

}  // namespace datrepack::text
