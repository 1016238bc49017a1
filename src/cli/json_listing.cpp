/*
 * Turns one table entry into a single line of JSON, with the name written twice, as decoded text
 * and as the hexadecimal of its raw bytes, and the numbers after it.
 */
#include "cli/json_listing.h"

#include <nlohmann/json.hpp>

#include "naming/name_policy.h"

namespace datrepack::cli {

bool jsonListingAvailable() { return true; }

std::string jsonEntryLine(std::uint32_t index, std::string_view name, const EntryRecord& entry,
                          std::optional<std::uint64_t> coded, std::string_view archive) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : name) {
    // Without the cast a byte from 0x80 up would be negative where char is signed, and would index
    // before the digits; 0x83 gives "83".
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  // ordered_json keeps the keys in the order they are added; the plain json type would sort them.
  nlohmann::ordered_json object;
  if (!archive.empty()) object["archive"] = std::string(archive);
  object["index"] = index;
  std::string text;
  if (naming::decodeCp932(name, text)) {
    object["name"] = text;
  } else {
    object["name"] = nullptr;
  }
  object["name_hex"] = hex;
  object["size"] = static_cast<std::uint32_t>(entry.size);
  if (coded) {
    object["coded_size"] = *coded;
  } else {
    object["coded_size"] = nullptr;
  }
  object["offset"] = static_cast<std::uint32_t>(entry.offset);
  object["checksum"] = entry.checksum;
  object["reserved1"] = static_cast<std::uint32_t>(entry.reserved1);
  object["reserved2"] = static_cast<std::uint32_t>(entry.reserved2);
  // Every text here is UTF-8 already; the replacing handler only keeps dump() from throwing.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

}  // namespace datrepack::cli
