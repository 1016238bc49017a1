// The walk of a folder to pack: every path under it that may be a file, in a fixed order.
#ifndef DATREPACK_PACK_FOLDER_WALK_H_
#define DATREPACK_PACK_FOLDER_WALK_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace datrepack {

// The folders that hold the paths a walk finds, so that each file is opened by its name from a
// handle of its own folder instead of by its whole path, which the system would look up again
// from the walk's folder one component at a time. `of[i]` holds the last component of the walk's
// paths[i], or is none: for a folder whose listing broke off, and once `limit` folders are held,
// so that a tree of many folders does not hold that many handles; such a path is opened by its
// whole path. `held` counts the folders held.
struct WalkFolders {
  std::size_t limit = 0;
  std::size_t held = 0;
  std::vector<std::shared_ptr<const platform::Folder>> of;
};

// Walks `folder` (taken from `base` when relative) depth first in listing order, passing over
// names that begin with a dot and everything under them, and appends to `paths` the path
// ("folder/sub/name") of every entry that is not a folder it could list: files, and
// whatever else cannot be listed as a folder (a folder without permission, a FIFO, a dangling
// link), so that each either becomes an item or is reported; also a folder whose listing broke
// off, for what it lost. `found` is the number of paths counted: every such entry, and every
// folder that yields none of them (an empty one, which is counted but not appended).
//
// A folder already on the way down from `folder` (by device and inode), reached again through
// a link, is not entered and not counted, so that links back into the walk neither repeat it
// nor make it endless; a link to a folder elsewhere is followed. The walk goes from folder
// handle to folder handle, so that neither the depth of the tree nor the length of its paths
// limits it, and it holds only a few handles open at any depth, besides those it hands over in
// `folders` when that is given. Returns false, with `paths`, `found` and `folders` untouched,
// when `folder` cannot be listed, or when a folder under it cannot be for want of descriptors
// (whose files would otherwise be missing from the count); then `error`, when given, gets the
// system's error number. May throw std::bad_alloc.
bool walkFolder(const platform::Folder& base, const std::string& folder,
                std::vector<std::string>& paths, int& found, WalkFolders* folders = nullptr,
                int* error = nullptr);

}  // namespace datrepack

#endif  // DATREPACK_PACK_FOLDER_WALK_H_
