// -l --json: one JSON object a line per entry, for scripts and other tools to read back.
#ifndef DATREPACK_CLI_JSON_LISTING_H_
#define DATREPACK_CLI_JSON_LISTING_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extract/archive_reader.h"

namespace datrepack::cli {

// False when the tool was built without its JSON library: then --json is refused.
bool jsonListingAvailable();

// The line for entry `index` of the table, `name` its stored bytes: an object of "index",
// "name" (the name's UTF-8 text when the bytes are valid code page 932, else null), "name_hex"
// (the stored bytes in lower-case hexadecimal, which tell every name apart), "size",
// "coded_size" (null when the entry does not decode), "offset", "checksum", "reserved1" and
// "reserved2" (each an unsigned 32-bit number as the row holds it), and first "archive" when
// `archive` is not empty (its path as given; bytes that are not UTF-8 become U+FFFD), then a
// line break. Every string is escaped by the JSON library; the text is UTF-8.
std::string jsonEntryLine(std::uint32_t index, std::string_view name, const EntryRecord& entry,
                          std::optional<std::uint64_t> coded, std::string_view archive);

}  // namespace datrepack::cli

#endif  // DATREPACK_CLI_JSON_LISTING_H_
