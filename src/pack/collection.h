// Collection: finds the files under folders to pack and makes an item of each.
#ifndef DATREPACK_PACK_COLLECTION_H_
#define DATREPACK_PACK_COLLECTION_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "pack/folder_walk.h"
#include "pack/source_item.h"
#include "platform/platform.h"

namespace datrepack::pack {

// The collection of one writer: it appends to the writer's items, and keeps count of the files
// and folders they hold open, so that a tree of many files does not run out of descriptors.
class Collection {
 public:
  explicit Collection(std::vector<SourceItem>& items) : items_(items) {}
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  // See ArchiveWriter::collect(). Examines the paths on up to `threads` threads, on all of them
  // with `everyThread`.
  Outcome collect(const platform::Folder& base, const std::string& folder, const Reporter& report,
                  const platform::FileIdentity& skip, int threads, bool everyThread);
  // See ArchiveWriter::setKeepFolders().
  void setKeepFolders(bool keep) { keepFolders_ = keep; }

 private:
  struct Examined;
  struct Examination;

  // Examines every path (on the threads when there are several), from the folder `folders`
  // holds for it when it holds one, and adds an item for each, in order.
  void examineAll(const std::shared_ptr<const platform::Folder>& folder,
                  const std::vector<std::string>& paths, const WalkFolders& folders,
                  const platform::FileIdentity& skip, const Reporter& report);
  // Examines the paths of task `task` (kExaminedTogether of them), on a worker.
  std::vector<Examined> examineTask(const Examination& examination, std::size_t task);
  void addItem(const std::shared_ptr<const platform::Folder>& folder, const std::string& path,
               std::shared_ptr<const platform::Folder> holder, platform::FileInfo info,
               std::shared_ptr<const platform::Source> file, const platform::FileIdentity& skip,
               const Reporter& report);
  // Reports kDuplicateName for each item from `first` on whose name an earlier item has.
  void reportDuplicateNames(std::size_t first, const Reporter& report) const;

  std::vector<SourceItem>& items_;
  // Files the collection holds open, in items and in examinations not yet taken.
  std::atomic<std::int64_t> heldFiles_{0};
  std::int64_t heldFolders_ = 0;  // folders the walks handed over, held by the items in them
  int threads_ = 1;
  bool everyThread_ = false;
  bool keepFolders_ = false;
  std::size_t rootLength_ = 0;  // where a path's part below the folder being collected begins
};

}  // namespace datrepack::pack

#endif  // DATREPACK_PACK_COLLECTION_H_
