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

}  // namespace

bool walkFolder(const platform::Folder& base, const std::string& folder,
                std::vector<std::string>& paths, int& found, WalkFolders* folders, int* error) {
  int opened = 0;
  const platform::Folder root = platform::Folder::open(base, folder, &opened);
  if (!root.valid()) {
    if (error != nullptr) *error = opened;
    return false;
  }
  // A folder that cannot be listed for want of descriptors would lose its files silently
  // from the count: the walk fails instead, leaving what it was given as it was.
  const std::size_t firstPath = paths.size();
  const std::size_t firstFolder = folders != nullptr ? folders->of.size() : 0;
  const std::size_t heldBefore = folders != nullptr ? folders->held : 0;
  auto exhausted = [&](int number) {
    if (error != nullptr) *error = number;
    paths.resize(firstPath);
    if (folders != nullptr) {
      folders->of.resize(firstFolder);
      folders->held = heldBefore;
    }
    return false;
  };
  std::vector<Frame> frames;
  {
    auto listing = std::make_unique<platform::FolderListing>(root, ".");
    if (!listing->started()) {
      if (error != nullptr) *error = listing->error();
      return false;
    }
    frames.push_back({std::move(listing), root.identify("."), folder, {}, 0});
  }
  // Only the folder being listed is held open, besides the walk's own and those handed over.
  auto current = std::make_shared<const platform::Folder>(root.duplicate());
  bool currentHeld = false;  // handed over for a path already
  // A path in the folder being listed, with that folder when it may be handed over.
  auto addPath = [&](std::string path) {
    paths.push_back(std::move(path));
    if (folders == nullptr) return;
    if (!currentHeld && folders->held < folders->limit) {
      currentHeld = true;
      ++folders->held;
    }
    folders->of.push_back(currentHeld ? current : nullptr);
  };
  std::string name;
  bool plainFile = false;
  for (;;) {
    Frame& top = frames.back();
    const Step step = current->valid() ? top.listing->next(name, plainFile) : Step::kError;
    if (step == Step::kEntry) {
      if (name.empty() || name.front() == '.') continue;
      std::string path = top.path + "/" + name;
      // Folders are told from files by trying to list them; what the system already knows to
      // be a plain file is not tried.
      if (!plainFile) {
        int failed = 0;
        platform::Folder child = platform::Folder::open(*current, name, &failed);
        if (child.valid()) {
          const platform::FileIdentity identity = child.identify(".");
          if (onTheWay(frames, identity)) continue;
          auto listing = std::make_unique<platform::FolderListing>(child, ".");
          if (listing->started()) {
            frames.push_back({std::move(listing), identity, std::move(path), name, 0});
            current = std::make_shared<const platform::Folder>(std::move(child));
            currentHeld = false;
            continue;
          }
          failed = listing->error();
        }
        if (platform::outOfOpenFiles(failed)) return exhausted(failed);
      }
      addPath(std::move(path));
      ++top.found;
      continue;
    }
    // The folder is done. One whose listing broke off, or that cannot be reached again to go
    // on with it, is named too: it takes no item, and so it is reported.
    if (step == Step::kError) {
      paths.push_back(top.path);
      if (folders != nullptr) folders->of.push_back(nullptr);
    }
    const int below = top.found;
    frames.pop_back();
    if (frames.empty()) {
      found = below;
      return true;
    }
    // A folder that yields no path counts as one, as a file would.
    frames.back().found += below > 0 ? below : 1;
    current = std::make_shared<const platform::Folder>(reach(frames, root, *current));
    currentHeld = false;
  }
}

}  // namespace datrepack
