#include "frontend/default_folder.h"

#include "text/components.h"

namespace datrepack::frontend {

std::string defaultExtractFolder(std::string_view archive) {
  const std::size_t separator = text::lastSeparator(archive);
  const std::size_t start = separator == text::kNoSeparator ? 0 : separator + 1;
  // A dot is never the second byte of a two-byte character, so rfind finds only real dots.
  const std::size_t dot = archive.rfind('.');
  if (dot == std::string_view::npos || dot <= start) return {};
  return std::string(archive.substr(0, dot));
}

}  // namespace datrepack::frontend
