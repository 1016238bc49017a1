// The archive reader on an arbitrary archive file: open and extractAll in a fresh folder.
// Nothing may appear outside that folder, and everything made there must be the first
// component of a name the table holds (empty and "." components name no place of their own).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "extract/archive_reader.h"
#include "naming/name_policy.h"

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
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      removeAll(path);
      rmdir(path.c_str());
    } else {
      unlink(path.c_str());
    }
  }
}

// The first component of a system name that names a place: "./a/b" and "a//b" both begin at a.
std::string firstPlace(const std::string& systemName) {
  std::size_t begin = 0;
  while (begin <= systemName.size()) {
    std::size_t end = systemName.find('/', begin);
    if (end == std::string::npos) end = systemName.size();
    const std::string component = systemName.substr(begin, end - begin);
    if (!component.empty() && component != ".") return component;
    begin = end + 1;
  }
  return {};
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
    for (std::int32_t i = 0; i < reader.count(); ++i) {
      std::string systemName;
      if (datrepack::naming::systemNameFor(reader.name(i), systemName)) {
        named.insert(firstPlace(systemName));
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
