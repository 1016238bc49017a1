/*
 * Carries an archive between a standard stream and a named temporary file, in chunks of 1 MiB.
 * prepare() must come first: it opens the folder and sets the name that fillFromInput() commits to
 * and copyToOutput() reads from. The destructor removes the name if it is still set.
 */
#include "cli/pipes.h"

#include <cerrno>
#include <cstdio>
#include <vector>

namespace datrepack::cli {
namespace {

constexpr std::size_t kChunk = 1 << 20;

}  // namespace

SpoolFile::~SpoolFile() { unname(); }

void SpoolFile::unname() {
  if (!name_.empty()) folder_.removeFile(name_);
  // An empty name turns later calls into no-ops, so the destructor may follow an explicit
  // unname().
  name_.clear();
}

bool SpoolFile::prepare(const char* role, int& error) {
  folderPath_ = platform::temporaryFolder();
  error = 0;
  folder_ = platform::Folder::open(platform::Folder::current(), folderPath_, &error);
  if (!folder_.valid()) return false;
  name_ = ".datrepack-" + std::to_string(platform::processId()) + "-" + role;
  return true;
}

bool SpoolFile::fillFromInput(int& error) {
  platform::useBinaryMode(stdin);
  platform::TempFile file(folder_);
  if (!file.isOpen()) {
    error = file.error();
    return false;
  }
  std::vector<char> chunk(kChunk);
  for (;;) {
    // Cleared so that a value left by an earlier call is not reported as this read's error.
    errno = 0;
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), stdin);
    if (got > 0 && !file.write(chunk.data(), got)) {
      error = file.error();
      return false;
    }
    // A short count means the end or an error, and only ferror() tells which.
    if (got < chunk.size()) {
      if (std::ferror(stdin)) {
        error = platform::streamError(errno);
        return false;
      }
      break;
    }
  }
  if (file.commit(name_, false) != platform::TempFile::Commit::kDone) {
    error = file.error();
    return false;
  }
  return true;
}

bool SpoolFile::copyToOutput(int& error) {
  platform::Source source(folder_, name_, nullptr, true);
  // Done before the check, so the name goes even when opening failed.
  unname();
  if (!source.isOpen()) {
    error = source.error();
    return false;
  }
  platform::useBinaryMode(stdout);
  std::vector<char> chunk(kChunk);
  std::int64_t at = 0;
  for (;;) {
    bool failed = false;
    const std::size_t got = source.readAt(at, chunk.data(), chunk.size(), &failed);
    if (failed) {
      error = source.error();
      return false;
    }
    if (got == 0) break;
    errno = 0;
    if (std::fwrite(chunk.data(), 1, got, stdout) != got) {
      error = platform::streamError(errno);
      return false;
    }
    at += static_cast<std::int64_t>(got);
  }
  // fwrite() may only have buffered the last bytes, so a failed write can first show here.
  if (std::fflush(stdout) != 0) {
    error = platform::streamError(errno);
    return false;
  }
  return true;
}

}  // namespace datrepack::cli
