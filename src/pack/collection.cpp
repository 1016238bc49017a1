#include "pack/collection.h"

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "archive/archive_format.h"
#include "common/ordered_work.h"
#include "naming/name_policy.h"
#include "pack/pack_tuning.h"
#include "text/components.h"

namespace datrepack::pack {
namespace {

using Kind = Outcome::Kind;

}  // namespace

Outcome Collection::collect(const platform::Folder& base, const std::string& folder,
                            const Reporter& report, const platform::FileIdentity& skip, int threads,
                            bool everyThread) {
  // A worker holds the file it examines and perhaps a folder of the way.
  threads_ = platform::threadsForOpenFiles(threads, 2, 4);
  everyThread_ = everyThread;
  try {
    std::vector<std::string> paths;
    WalkFolders folders;
    // The items keep the folders they are in until they are stored.
    folders.limit = static_cast<std::size_t>(std::max<std::int64_t>(
        0, (platform::openFileLimit() - kFreeDescriptors) / kFolderShare - heldFolders_));
    int found = 0;
    int error = 0;
    if (!walkFolder(base, folder, paths, found, &folders, &error)) {
      return Outcome::ofPath(Kind::kListFailed, folder, error);
    }
    heldFolders_ += static_cast<std::int64_t>(folders.held);
    rootLength_ = folder.size() + 1;  // the walk's paths are "folder/..."
    report(Outcome::ofStep(Kind::kListed, found));
    const auto shared = std::make_shared<const platform::Folder>(base.duplicate());
    const std::size_t before = items_.size();
    items_.reserve(items_.size() + paths.size());
    examineAll(shared, paths, folders, skip, report);
    reportDuplicateNames(before, report);
    Outcome done = Outcome::ofPath(Kind::kDone, folder);
    done.count = found;
    return done;
  } catch (const std::bad_alloc&) {
    return Outcome::ofPath(Kind::kOutOfMemory, folder);
  }
}

// One path as the collection's examination found it, with its file when it is a plain one.
struct Collection::Examined {
  platform::FileInfo info;
  std::shared_ptr<const platform::Source> file;
};

// The paths of one collect() being examined.
struct Collection::Examination {
  const std::shared_ptr<const platform::Folder>& folder;
  const std::vector<std::string>& paths;
  const WalkFolders& folders;
  // Files beyond what the process may hold open are opened again when they are stored.
  std::int64_t holdable = 0;
};

void Collection::examineAll(const std::shared_ptr<const platform::Folder>& folder,
                            const std::vector<std::string>& paths, const WalkFolders& folders,
                            const platform::FileIdentity& skip, const Reporter& report) {
  const Examination examination{
      folder, paths, folders,
      platform::openFileLimit() - kFreeDescriptors - 4 * threads_ - heldFolders_};
  const std::size_t tasks = (paths.size() + kExaminedTogether - 1) / kExaminedTogether;
  std::optional<OrderedWork<std::vector<Collection::Examined>>> ahead;
  const int workers = workersFor(paths.size(), kPathsPerWorker, threads_, everyThread_);
  if (threads_ > 1 && tasks > 1) {
    platform::reserveOpenFiles(std::min<std::int64_t>(
        examination.holdable + kFreeDescriptors,
        heldFiles_ + static_cast<std::int64_t>(paths.size()) + kFreeDescriptors));
    try {
      ahead.emplace(
          workers, tasks,
          [this, &examination](int, std::size_t task) { return examineTask(examination, task); },
          [](std::size_t) -> std::uint64_t { return 1; }, static_cast<std::uint64_t>(16 * workers));
    } catch (const std::bad_alloc&) {
      ahead.reset();  // examined here, one path after another
    }
  }
  for (std::size_t task = 0; task < tasks; ++task) {
    std::vector<Collection::Examined> examined =
        ahead ? ahead->take(task) : examineTask(examination, task);
    for (std::size_t k = 0; k < examined.size(); ++k) {
      const std::size_t i = task * kExaminedTogether + k;
      addItem(folder, paths[i], folders.of[i], examined[k].info, std::move(examined[k].file), skip,
              report);
    }
  }
}

std::vector<Collection::Examined> Collection::examineTask(const Examination& examination,
                                                          std::size_t task) {
  // A path is opened by its name from the walk's handle of its folder, when it has one: the
  // same file, found without looking up every folder on its way again.
  auto examine = [&](std::size_t i, platform::Source* file) {
    const platform::Folder* in = examination.folders.of[i].get();
    const std::string name = in != nullptr ? leafOf(examination.paths[i]) : examination.paths[i];
    if (in == nullptr) in = examination.folder.get();
    return file != nullptr ? in->examine(name, file) : in->look(name);
  };
  std::vector<Collection::Examined> examined;
  const std::size_t first = task * kExaminedTogether;
  const std::size_t end = std::min(examination.paths.size(), first + kExaminedTogether);
  examined.resize(end - first);
  for (std::size_t i = first; i < end; ++i) {
    Examined& one = examined[i - first];
    // Beyond what may be held, a file is looked at without an open, its one open being the
    // storing's.
    if (heldFiles_.fetch_add(1) >= examination.holdable) {
      --heldFiles_;
      one.info = examine(i, nullptr);
      continue;
    }
    platform::Source file;
    one.info = examine(i, &file);
    if (file.isOpen()) {
      one.file = std::make_shared<const platform::Source>(std::move(file));
    } else {
      --heldFiles_;
    }
  }
  return examined;
}

void Collection::addItem(const std::shared_ptr<const platform::Folder>& folder,
                         const std::string& path, std::shared_ptr<const platform::Folder> holder,
                         platform::FileInfo info, std::shared_ptr<const platform::Source> file,
                         const platform::FileIdentity& skip, const Reporter& report) {
  if (info.exhausted) {  // out of descriptors: looked at instead
    info = holder != nullptr ? holder->look(leafOf(path)) : folder->look(path);
  }
  // A path that gets no item closes its file at once.
  struct Release {
    std::shared_ptr<const platform::Source>& file;
    std::atomic<std::int64_t>& held;
    ~Release() {
      if (file != nullptr) --held;
    }
  } release{file, heldFiles_};
  if (!info.opened || !info.plain) {
    // A file that cannot be read, a folder that cannot be listed, a FIFO or a device.
    report(Outcome::ofPath(Kind::kOpenFailed, path));
    return;
  }
  if (skip.valid && info.identity == skip) {
    // Silent where the path is the archive's one name; a file that the archive is known by
    // under another name too, or that a link leads to, is left out with a word.
    const platform::FileIdentity itself =
        holder != nullptr ? holder->identifyItself(leafOf(path)) : folder->identifyItself(path);
    if (!(itself == skip) || info.identity.names != 1) {
      report(Outcome::ofPath(Kind::kIsTheArchive, path));
    }
    return;
  }
  if (info.size > format::kMaxArchiveBytes) {
    report(Outcome::ofPath(Kind::kSizeLimit, path));
    return;
  }
  SourceItem item;
  const bool named =
      keepFolders_ && path.size() > rootLength_
          ? naming::entryPathFor(std::string_view(path).substr(rootLength_), item.name)
          : naming::entryNameFor(text::lastComponent(path), item.name);
  if (!named || item.name.size() >= static_cast<std::size_t>(format::kNameCapacity)) {
    report(Outcome::ofPath(Kind::kNameRefused, path));
    return;
  }
  item.row.size = static_cast<std::int32_t>(info.size);
  item.path = path;
  item.folder = folder;
  item.holder = std::move(holder);
  item.file = std::move(file);
  items_.push_back(std::move(item));
}

void Collection::reportDuplicateNames(std::size_t first, const Reporter& report) const {
  // Extraction would keep only one file of each name; the rows of all are stored as the format
  // allows, but the user hears of each later one. The names are looked up in a table of item
  // numbers with open addressing: a set of names, a node allocated for each, took longer for
  // a large tree than examining all its paths on the workers.
  std::size_t capacity = 16;
  while (capacity < 2 * items_.size()) capacity *= 2;
  std::vector<std::uint32_t> slots(capacity, 0);  // an item's number + 1; 0 for none
  const std::hash<std::string_view> hash;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const std::string_view name = items_[i].name;
    std::size_t at = hash(name) & (capacity - 1);
    while (slots[at] != 0 && items_[slots[at] - 1].name != name) at = (at + 1) & (capacity - 1);
    if (slots[at] == 0) {
      slots[at] = static_cast<std::uint32_t>(i + 1);
    } else if (i >= first) {
      report(Outcome::ofPath(Kind::kDuplicateName, items_[i].path));
    }
  }
}

}  // namespace datrepack::pack
