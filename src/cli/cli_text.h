// The option mode's composed texts: messages with their blanks filled, the usage-error lines,
// --help, --version and the rows of -l -v. Pure formatting: the caller writes the bytes where
// they belong, through the console layer that converts them for the console.
#ifndef DATREPACK_CLI_CLI_TEXT_H_
#define DATREPACK_CLI_CLI_TEXT_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_messages.h"

namespace datrepack::cli {

struct UsageError;

// `text` with each `%1` to `%9` replaced by that argument (empty when there are fewer), `%%`
// by one '%', and every other byte unchanged. Arguments are inserted as given, never read as
// formats. No byte of a code page 932 character is '%' or a digit, so the Japanese texts are
// scanned safely byte by byte.
std::string formatMessage(std::string_view text, std::initializer_list<std::string_view> args);

// The two lines for standard error: the fault, with the offending texts' control bytes escaped
// (text::escapeControlBytes), then the hint that points to --help.
std::string usageErrorText(Language language, const UsageError& error);

// --help, for standard output.
std::string helpText(Language language);

// --version, for standard output: the version of the CMake project.
std::string versionText();

// One row of -l -v's table under kListHeading: index, size, coded size and ratio (see
// ratioText; "-" for both when the entry does not decode), offset, checksum in hex, the two
// reserved values (all as unsigned 32-bit numbers), then the name as given and a line break.
std::string listRow(std::uint32_t index, std::uint32_t size, std::optional<std::uint64_t> coded,
                    std::uint32_t offset, std::uint32_t checksum, std::uint32_t reserved1,
                    std::uint32_t reserved2, std::string_view name);

// `coded` bytes over `size` bytes in per cent with one decimal ("56.3%"); "-" for a size of 0,
// whose ratio means nothing, and ">9999%" past what the column holds.
std::string ratioText(std::uint64_t coded, std::uint64_t size);

}  // namespace datrepack::cli

#endif  // DATREPACK_CLI_CLI_TEXT_H_
