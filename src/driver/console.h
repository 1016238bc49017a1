// The one path by which the drag-and-drop mode's messages (messages.h) reach the console.
#ifndef DATREPACK_DRIVER_CONSOLE_H_
#define DATREPACK_DRIVER_CONSOLE_H_

#include <cstdio>
#include <string>
#include <string_view>

#include "text/text_form.h"

namespace datrepack::console {

// The form of the text the console shows. It is kCp932, the message table's bytes as the tool
// has always printed them, until the front end chooses, normally platform::consoleTextOf(stdout).
// In kUtf8 every message is converted from the table's code page 932; the names put into it
// are given already shown (showArchiveName, showSystemPath).
void useTextForm(text::TextForm form);

// How the archive name `name` and the system path `path` appear on the console as it is (see
// naming::showArchiveName and naming::showSystemPath).
std::string showArchiveName(std::string_view name);
std::string showSystemPath(std::string_view path);

// Prints a message of messages.h. When a progress line is standing and the message does not
// begin with its own line break, one is printed first, so that the message gets a line of its
// own. Output errors (a closed or broken standard output) are ignored: the work goes on.
void print(const char* message);
// The same, with the message's `%s` replaced by `text`, byte for byte: a name as the show
// functions above give it.
void print(const char* message, std::string_view text);
// The same, with the message's `%d` replaced by `number`.
void print(const char* message, long long number);

// Shows the progress line for item `number` (1-based) of `total`, named `name` as the show
// functions above give it.
void progress(int number, int total, std::string_view name);

// The bytes of the progress line, as progress() prints them.
std::string progressLine(int number, int total, std::string_view name);

// Pushes buffered console output out.
void flush();

}  // namespace datrepack::console

#endif  // DATREPACK_DRIVER_CONSOLE_H_
