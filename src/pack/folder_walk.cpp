#include "pack/folder_walk.h"

#include <memory>
#include <utility>

namespace datrepack {
namespace {

using Step = platform::FolderListing::Step;

// One folder on the way down: its listing, and how many paths it has counted so far.
struct Frame {
  std::unique_ptr<platform::FolderListing> listing;
  platform::FileIdentity identity;
  std::string path;
  std::string name;  // its name in the folder above; empty for the walk's own folder
  int found = 0;
};

bool onTheWay(const std::vector<Frame>& frames, const platform::FileIdentity& identity) {
  for (const Frame& frame : frames) {
    if (frame.identity == identity) return true;
  }
  return false;
}

// The folder of frames.back(), which held `below`: its enclosing folder when that is the one,
// else again from the walk's own folder by the names on the way down, each checked by its
// identity (the way went through a link). None when the tree changed so that it is gone.
platform::Folder reach(const std::vector<Frame>& frames, const platform::Folder& root,
                       const platform::Folder& below) {
  if (frames.size() == 1) return root.duplicate();
  platform::Folder up = below.enclosing(frames.back().identity);
  if (up.valid()) return up;
  platform::Folder folder = root.duplicate();
  for (std::size_t i = 1; i < frames.size() && folder.valid(); ++i) {
    platform::Folder next = platform::Folder::open(folder, frames[i].name);
    if (!(next.identify(".") == frames[i].identity)) return {};
    folder = std::move(next);
  }
  return folder;
}

// One walk: the folders on the way down, and the paths found so far.
class Walk {
 public:
  Walk(const platform::Folder& root, std::vector<std::string>& paths, WalkFolders* folders)
      : root_(root),
        paths_(paths),
        folders_(folders),
        current_(std::make_shared<const platform::Folder>(root.duplicate())) {}

  // Walks the folder `path` names, whose listing has started; returns the paths counted.
  // Stops where a folder cannot be listed for want of descriptors: see exhausted().
  int run(std::unique_ptr<platform::FolderListing> listing, const std::string& path) {
    frames_.push_back({std::move(listing), root_.identify("."), path, {}, 0});
    std::string name;
    bool plainFile = false;
    for (;;) {
      Frame& top = frames_.back();
      const Step step = current_->valid() ? top.listing->next(name, plainFile) : Step::kError;
      if (step == Step::kEntry) {
        if (!name.empty() && name.front() != '.') visit(name, plainFile);
        if (exhausted_ != 0) return 0;
        continue;
      }
      const int below = leave(step == Step::kError);
      if (frames_.empty()) return below;
    }
  }

 private:
  // An entry of the folder being listed: a folder to enter, or a path to add.
  void visit(const std::string& name, bool plainFile) {
    std::string path = frames_.back().path + "/" + name;
    // Folders are told from files by trying to list them; what the system already knows to
    // be a plain file is not tried.
    if (!plainFile) {
      int failed = 0;
      platform::Folder child = platform::Folder::open(*current_, name, &failed);
      if (child.valid()) {
        const platform::FileIdentity identity = child.identify(".");
        if (onTheWay(frames_, identity)) return;
        auto listing = std::make_unique<platform::FolderListing>(child, ".");
        if (listing->started()) {
          frames_.push_back({std::move(listing), identity, std::move(path), name, 0});
          current_ = std::make_shared<const platform::Folder>(std::move(child));
          currentHeld_ = false;
          return;
        }
        failed = listing->error();
      }
      // Its files would be missing from the count: the walk stops instead.
      if (platform::outOfOpenFiles(failed)) {
        exhausted_ = failed;
        return;
      }
    }
    addPath(std::move(path));
    ++frames_.back().found;
  }

  // A path in the folder being listed, with that folder when it may be handed over.
  void addPath(std::string path) {
    paths_.push_back(std::move(path));
    if (folders_ == nullptr) return;
    if (!currentHeld_ && folders_->held < folders_->limit) {
      currentHeld_ = true;
      ++folders_->held;
    }
    folders_->of.push_back(currentHeld_ ? current_ : nullptr);
  }

  // The folder being listed is done (its listing broke off, with `failed`); returns the paths
  // it counted, and goes on with the folder above it, if any.
  int leave(bool failed) {
    Frame& top = frames_.back();
    // One whose listing broke off, or that cannot be reached again to go on with it, is named
    // too: it takes no item, and so it is reported.
    if (failed) {
      paths_.push_back(top.path);
      if (folders_ != nullptr) folders_->of.push_back(nullptr);
    }
    const int below = top.found;
    frames_.pop_back();
    if (frames_.empty()) return below;
    // A folder that yields no path counts as one, as a file would.
    frames_.back().found += below > 0 ? below : 1;
    current_ = std::make_shared<const platform::Folder>(reach(frames_, root_, *current_));
    currentHeld_ = false;
    return below;
  }

 public:
  // The system's error number when a folder could not be listed for want of descriptors, and
  // the walk stopped; 0 otherwise.
  int exhausted() const { return exhausted_; }

 private:
  const platform::Folder& root_;
  int exhausted_ = 0;
  std::vector<std::string>& paths_;
  WalkFolders* folders_;
  std::vector<Frame> frames_;
  // Only the folder being listed is held open, besides the walk's own and those handed over.
  std::shared_ptr<const platform::Folder> current_;
  bool currentHeld_ = false;  // handed over for a path already
};

}  // namespace

bool walkFolder(const platform::Folder& base, const std::string& folder,
                std::vector<std::string>& paths, int& found, WalkFolders* folders, int* error) {
  int failed = 0;
  const platform::Folder root = platform::Folder::open(base, folder, &failed);
  auto listing = root.valid() ? std::make_unique<platform::FolderListing>(root, ".") : nullptr;
  if (listing != nullptr && !listing->started()) failed = listing->error();
  if (listing == nullptr || !listing->started()) {
    if (error != nullptr) *error = failed;
    return false;
  }
  const std::size_t firstPath = paths.size();
  const std::size_t firstFolder = folders != nullptr ? folders->of.size() : 0;
  const std::size_t heldBefore = folders != nullptr ? folders->held : 0;
  Walk walk(root, paths, folders);
  const int counted = walk.run(std::move(listing), folder);
  if (walk.exhausted() != 0) {
    // What it was given stays as it was.
    paths.resize(firstPath);
    if (folders != nullptr) {
      folders->of.resize(firstFolder);
      folders->held = heldBefore;
    }
    if (error != nullptr) *error = walk.exhausted();
    return false;
  }
  found = counted;
  return true;
}

}  // namespace datrepack
