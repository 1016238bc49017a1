// Opening an archive the way both modes do: what opening gave goes to the mode's reporter,
// which says why it failed in its own words, before anything is read.
#ifndef DATREPACK_FRONTEND_OPEN_ARCHIVE_H_
#define DATREPACK_FRONTEND_OPEN_ARCHIVE_H_

#include <string>

#include "common/outcome.h"
#include "platform/platform.h"

namespace datrepack::frontend {

// Opens the archive `path` (taken from `base` when relative) with `archive`, an ArchiveReader
// or an ArchiveUpdate, and hands what that gave to `report`. True when the archive is open.
template <typename Archive, typename Report>
bool openArchive(Archive& archive, const platform::Folder& base, const std::string& path,
                 const Report& report) {
  const Outcome opened = archive.open(base, path);
  report(opened);
  return opened.kind == Outcome::Kind::kDone;
}

}  // namespace datrepack::frontend

#endif  // DATREPACK_FRONTEND_OPEN_ARCHIVE_H_
