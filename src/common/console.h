// The one path by which the tool's messages reach the console.
#ifndef DATREPACK_COMMON_CONSOLE_H_
#define DATREPACK_COMMON_CONSOLE_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace datrepack::console {

// Prints a message of messages.h. When a progress line is standing and the message does not
// begin with its own line break, one is printed first, so that the message gets a line of its
// own. Output errors (a closed or broken standard output) are ignored: the work goes on.
void print(const char* message);
// The same, with the message's `%s` replaced by `text`, byte for byte.
void print(const char* message, std::string_view text);
// The same, with the message's `%d` replaced by `number`.
void print(const char* message, long long number);

// Shows the progress line for item `number` (1-based) of `total`, named `name`.
void progress(int number, int total, std::string_view name);

// The bytes of the progress line, as progress() prints them.
std::string progressLine(int number, int total, std::string_view name);

// Pushes buffered console output out.
void flush();

// Sends all console output to `stream` from now on (standard output by default); tests use it.
void redirect(std::FILE* stream);

}  // namespace datrepack::console

#endif  // DATREPACK_COMMON_CONSOLE_H_
