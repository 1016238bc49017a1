// The archive reader on an arbitrary archive file: open and extractAll in a fresh folder.
// Nothing may appear outside that folder, and every file made there must be one the table
// names.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "extract/archive_reader.h"

namespace {

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) names.insert(entry->d_name);
    closedir(dir);
  }
  return names;
}

void removeAll(const std::string& folder) {
  for (const std::string& name : namesIn(folder)) {
    if (name != "." && name != "..") unlink((folder + "/" + name).c_str());
  }
}

struct Sandbox {
  Sandbox() {
    char pattern[] = "/tmp/datrepack-fuzz-XXXXXX";
    root = mkdtemp(pattern);
    mkdir((root + "/out").c_str(), 0755);
  }
  std::string root;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sandbox sandbox;
  const std::string archive = sandbox.root + "/in.dat";
  std::FILE* file = std::fopen(archive.c_str(), "wb");
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
  const std::set<std::string> rootBefore = namesIn(sandbox.root);
  {
    const datrepack::platform::Folder here = datrepack::platform::Folder::current();
    datrepack::ArchiveReader reader;
    reader.open(here, archive);
    const datrepack::platform::Folder out =
        datrepack::platform::Folder::open(here, sandbox.root + "/out");
    if (!out.valid()) std::abort();
    reader.extractAll(out, [](const datrepack::Outcome&) {});
    std::set<std::string> named = {".", ".."};
    // Under the names the system gives them: UTF-8 where the name converts.
    for (const datrepack::EntryRecord& entry : reader.entries()) {
      std::string systemName;
      if (datrepack::platform::systemNameFor(reader.nameOf(entry), systemName)) {
        named.insert(systemName);
      }
    }
    for (const std::string& made : namesIn(sandbox.root + "/out")) {
      if (named.count(made) == 0) std::abort();
    }
  }
  if (namesIn(sandbox.root) != rootBefore) std::abort();
  removeAll(sandbox.root + "/out");
  return 0;
}
