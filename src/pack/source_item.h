// SourceItem: one entry to be packed, from its collection until its row is written.
#ifndef DATREPACK_PACK_SOURCE_ITEM_H_
#define DATREPACK_PACK_SOURCE_ITEM_H_

#include <cstdint>
#include <memory>
#include <string>

#include "archive/entry_table.h"
#include "platform/platform.h"

namespace datrepack {

// One entry to be packed: a file to code, or coded bytes to copy from another archive, with
// the row it gets. The row's size is measured at collection and, once stored, is what the file
// yielded; its offset and checksum are set when it is stored; its reserved values are written
// as they are.
struct SourceItem {
  EntryRecord row;
  std::string name;  // the entry's name
  std::string path;  // the path the walk formed, taken from `folder`; the file is opened by it
  std::shared_ptr<const platform::Folder> folder;
  // The folder that holds the file, when the walk kept a handle of it: the file is opened again
  // by its name there rather than by `path`, found without looking up each folder on the way.
  std::shared_ptr<const platform::Folder> holder;
  // The file as the collection's examination opened it, held until it is stored, so that a file
  // is opened once; none when it is opened by `path` then. A held file that has been removed
  // since is not read: what stands at `path` by then is.
  std::shared_ptr<const platform::Source> file;
  // When set, the entry's coded bytes are `codedBytes` bytes from `codedOffset` of this
  // archive, copied unchanged; the row's size and checksum are then taken as they are.
  std::shared_ptr<const platform::Source> archive;
  std::int64_t codedOffset = 0;
  std::int64_t codedBytes = 0;
  bool stored = false;  // it got a row in the archive
};

namespace pack {

// The name of a walk's path in its folder: its last component.
inline std::string leafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace pack

}  // namespace datrepack

#endif  // DATREPACK_PACK_SOURCE_ITEM_H_
