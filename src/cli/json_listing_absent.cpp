// Built in place of json_listing.cpp when the JSON library (nlohmann-json3-dev) is missing.
#include "cli/json_listing.h"

namespace datrepack::cli {

bool jsonListingAvailable() { return false; }

std::string jsonEntryLine(std::uint32_t, std::string_view, const EntryRecord&,
                          std::optional<std::uint64_t>, std::string_view) {
  return {};
}

}  // namespace datrepack::cli
