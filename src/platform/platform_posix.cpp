// POSIX implementation of the platform layer. Everything made, replaced or listed in a folder
// goes through the folder's open handle (openat, renameat, fdopendir, fstatat).
//
// Calls that only some systems have are used where the build found them (DATREPACK_HAVE_*, see
// cmake/posix_features.cmake), each with a fallback that any POSIX system takes: O_PATH folder
// handles (else folders opened for reading), unnamed temporary files (O_TMPFILE and /proc/self/fd,
// else files with fresh names), linking a descriptor directly (AT_EMPTY_PATH, else through
// /proc), the processors of the affinity mask (sched_getaffinity, else those online), reserving
// blocks (posix_fallocate, else writing in order), and the executable's path (/proc/self/exe,
// else the program's name as it was started).
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace datrepack::platform {

namespace {

#if defined(DATREPACK_HAVE_O_PATH)
// A handle that only names the folder: entering and making files in it needs no permission to
// read its listing, as entering it as the current folder would not.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// openat() for a path of any length. The system takes at most PATH_MAX bytes in one call, so a
// longer path is followed in pieces that each end before a separator: the folders of one
// piece, then the rest from there, which reaches what the whole path names.
int openLong(int base, const std::string& path, int flags, mode_t mode = 0) {
  if (path.size() < PATH_MAX) return openat(base, path.c_str(), flags, mode);
  int at = base;
  std::size_t begin = 0;
  while (path.size() - begin >= PATH_MAX) {
    const std::size_t cut = path.rfind('/', begin + PATH_MAX - 2);
    if (cut == std::string::npos || cut < begin) {
      if (at != base) ::close(at);
      errno = ENAMETOOLONG;
      return -1;
    }
    if (cut == begin && begin > 0) {  // two separators in a row
      begin = cut + 1;
      continue;
    }
    // A piece from the start of an absolute path keeps its slash.
    const std::string piece = cut == 0 ? "/" : path.substr(begin, cut - begin);
    const int next = openat(at, piece.c_str(), kFolderFlags);
    const int saved = errno;
    if (at != base) ::close(at);
    if (next < 0) {
      errno = saved;
      return -1;
    }
    at = next;
    begin = cut + 1;
  }
  const int fd = openat(at, path.c_str() + begin, flags, mode);
  const int saved = errno;
  if (at != base) ::close(at);
  errno = saved;
  return fd;
}

FileIdentity identityOf(const struct stat& status) {
  return {true, static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino), static_cast<std::uint64_t>(status.st_nlink)};
}

// Fills `info` from an open descriptor; false when it is a folder.
bool examineOpen(int fd, FileInfo& info) {
  info = {};
  struct stat status;
  if (fstat(fd, &status) != 0) {
    info.opened = true;
    return true;
  }
  if (S_ISDIR(status.st_mode)) return false;
  info.opened = true;
  info.plain = S_ISREG(status.st_mode);
  info.size = info.plain ? static_cast<std::int64_t>(status.st_size) : -1;
  info.identity = identityOf(status);
  return true;
}

// Moves `size` bytes at `bytes` through `call(at, count, offset)`, one read or write of up to
// `count` bytes that returns what it moved, going on after a partial move and after a signal
// that interrupts the call; `offset` is where the bytes at `at` belong in the file. Returns how
// many moved: fewer than `size` when the call failed, its errno then in `error`, or when it
// moved nothing, `error` then `whenNone` (a full disk for a write, the file's end for a read).
template <typename Byte, typename Call>
std::size_t moveAll(Byte* bytes, std::size_t size, std::int64_t offset, int whenNone, int& error,
                    Call call) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = call(bytes + done, size - done, offset + static_cast<std::int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : whenNone;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

namespace {

// The running program as commandLineArguments() found it from argv[0]: a full path, or empty.
std::string& programFromArguments() {
  static std::string program;
  return program;
}

// The full path of the program started as `name` (argv[0]): a name with a slash is a path, from
// the folder current now; a plain name is the first executable file of that name in a folder
// of PATH, as the shell found it. Empty when none is found.
std::string findProgram(const char* name) {
  if (name == nullptr || name[0] == '\0') return {};
  const std::string_view given(name);
  if (given.find('/') != std::string_view::npos) {
    if (given.front() == '/') return std::string(given);
    std::vector<char> folder(PATH_MAX);
    while (getcwd(folder.data(), folder.size()) == nullptr) {
      if (errno != ERANGE) return {};
      folder.resize(folder.size() * 2);
    }
    return std::string(folder.data()) + "/" + std::string(given);
  }
  const char* searched = std::getenv("PATH");
  const std::string_view folders = searched != nullptr ? searched : "";
  for (std::size_t begin = 0; begin <= folders.size();) {
    std::size_t end = folders.find(':', begin);
    if (end == std::string_view::npos) end = folders.size();
    const std::string_view folder = folders.substr(begin, end - begin);
    begin = end + 1;
    if (folder.empty() || folder.front() != '/') continue;  // only full paths lead anywhere
    const std::string candidate = std::string(folder) + "/" + std::string(given);
    struct stat status;
    if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

}  // namespace

bool executablePath(std::string& path) {
  path.clear();
#if defined(DATREPACK_HAVE_PROC_SELF)
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) break;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      path.assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
#endif
  path = programFromArguments();
  return !path.empty();
}

std::vector<std::string> systemProgramFolders() {
  std::vector<std::string> folders = {"/usr/bin", "/usr/local/bin", "/bin"};
#ifdef DATREPACK_INSTALL_BINDIR
  // Where this build installs itself, from CMake's CMAKE_INSTALL_FULL_BINDIR.
  folders.insert(folders.begin(), DATREPACK_INSTALL_BINDIR);
#endif
  return folders;
}

namespace {

// strerror_r is the XSI call (an int) or the GNU one (the text) by the C library's choice.
[[maybe_unused]] const char* errorTextOf(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* errorTextOf(const char* result, const char*) { return result; }

}  // namespace

std::string errorText(int error) {
  char buffer[256] = {};
  const char* said = errorTextOf(strerror_r(error, buffer, sizeof buffer), buffer);
  std::string text = said != nullptr ? said : "";
  while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

ErrorCause causeOf(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return ErrorCause::kNoSpace;
    case ENOENT:
      return ErrorCause::kMissing;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorCause::kDenied;
    default:
      return ErrorCause::kOther;
  }
}

int streamError(int streamErrno) { return streamErrno; }

std::string temporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

void useBinaryMode(std::FILE*) {}

int folderInTheWayError() { return EISDIR; }

int notPlainFileError() { return EINVAL; }

bool isReservedName(std::string_view) { return false; }

char pathSeparator() { return '/'; }

std::string comparableName(std::string_view path) { return std::string(path); }

// ---- Folder ----

Folder::~Folder() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

Folder::Folder(Folder&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

Folder Folder::current() {
  Folder folder;
  folder.descriptor_ = ::open(".", kFolderFlags);
  // A current folder that cannot be opened (removed, say) is still reached by its name.
  if (folder.descriptor_ < 0) folder.descriptor_ = AT_FDCWD;
  return folder;
}

Folder Folder::open(const Folder& base, const std::string& path, int* error) {
  Folder folder;
  folder.descriptor_ = base.valid() ? openLong(base.descriptor_, path, kFolderFlags) : -1;
  if (folder.descriptor_ < 0 && error != nullptr) *error = base.valid() ? errno : EBADF;
  return folder;
}

Folder Folder::duplicate() const {
  Folder folder;
  folder.descriptor_ = descriptor_ >= 0 ? fcntl(descriptor_, F_DUPFD_CLOEXEC, 0) : descriptor_;
  return folder;
}

bool Folder::valid() const { return descriptor_ != -1; }

bool Folder::removeFile(const std::string& path) const {
  return valid() && unlinkat(descriptor_, path.c_str(), 0) == 0;
}

bool Folder::createFolder(const std::string& path) const {
  return valid() && mkdirat(descriptor_, path.c_str(), 0777) == 0;
}

Folder Folder::openParent(const std::string& path, std::string& leaf, int* error) const {
  return reachParent(path, leaf, error, false, nullptr);
}

Folder Folder::makeParent(const std::string& path, std::string& leaf, int* error,
                          Blocker* blocker) const {
  return reachParent(path, leaf, error, true, blocker);
}

Folder Folder::reachParent(const std::string& path, std::string& leaf, int* error, bool create,
                           Blocker* blocker) const {
  leaf.clear();
  auto fail = [&](int number) {
    if (error != nullptr) *error = number;
    return Folder();
  };
  if (!valid()) return fail(EBADF);
  const std::size_t last = path.rfind('/');
  if (last == std::string::npos) {
    leaf = path;
    return path.empty() ? fail(ENOENT) : duplicate();
  }
  if (last + 1 == path.size()) return fail(ENOENT);
  Folder folder = duplicate();
  std::size_t begin = 0;
  while (begin < last) {
    const std::size_t end = path.find('/', begin);
    const std::string component = path.substr(begin, end - begin);
    begin = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") return fail(EACCES);
    // The folder is made where nothing stands; whatever stands there already is left as it is
    // and must be a folder itself.
    if (create && mkdirat(folder.descriptor_, component.c_str(), 0777) != 0 && errno != EEXIST) {
      return fail(errno);
    }
    // O_NOFOLLOW with O_DIRECTORY: a link fails, whatever it leads to.
    Folder next;
    next.descriptor_ = openat(folder.descriptor_, component.c_str(), kFolderFlags | O_NOFOLLOW);
    if (next.descriptor_ < 0) {
      const int number = errno;
      struct stat status;
      if (blocker != nullptr && (number == ENOTDIR || number == ELOOP) &&
          fstatat(folder.descriptor_, component.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISDIR(status.st_mode)) {
        blocker->end = end;
        blocker->link = S_ISLNK(status.st_mode);
      }
      return fail(number);
    }
    folder = std::move(next);
  }
  leaf = path.substr(last + 1);
  return folder;
}

Folder Folder::enclosing(const FileIdentity& identity) const {
  Folder folder;
  if (!valid()) return folder;
  folder.descriptor_ = openat(descriptor_, "..", kFolderFlags);
  if (folder.valid() && !(folder.identify(".") == identity)) folder = Folder();
  return folder;
}

bool Folder::isFolder(const std::string& path) const {
  struct stat status;
  return valid() && fstatat(descriptor_, path.c_str(), &status, 0) == 0 && S_ISDIR(status.st_mode);
}

bool Folder::exists(const std::string& path) const {
  struct stat status;
  return valid() && fstatat(descriptor_, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

FileIdentity Folder::identify(const std::string& path) const {
  struct stat status;
  if (!valid() || fstatat(descriptor_, path.c_str(), &status, 0) != 0) return {};
  return identityOf(status);
}

FileIdentity Folder::identifyItself(const std::string& path) const {
  struct stat status;
  if (!valid() || fstatat(descriptor_, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return identityOf(status);
}

FileInfo Folder::examine(const std::string& path, Source* file) const {
  FileInfo info;
  // O_NONBLOCK: a FIFO opens without waiting for a writer; no plain file reads differently.
  const int fd =
      valid() ? openLong(descriptor_, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd < 0) {
    info.error = valid() ? errno : EBADF;
    info.exhausted = info.error == EMFILE || info.error == ENFILE;
    return info;
  }
  if (!examineOpen(fd, info)) {
    ::close(fd);
    info = {};
    info.error = EISDIR;
    return info;
  }
  if (file != nullptr && info.plain) {
    // O_NONBLOCK was the only status flag it was opened with.
    if (fcntl(fd, F_SETFL, 0) == 0) {
      *file = Source();
      file->handle_ = fd;
      return info;
    }
  }
  ::close(fd);
  return info;
}

FileInfo Folder::look(const std::string& path) const {
  FileInfo info;
  struct stat status;
  if (!valid() || fstatat(descriptor_, path.c_str(), &status, 0) != 0) {
    info.error = valid() ? errno : EBADF;
    return info;
  }
  if (S_ISDIR(status.st_mode)) {
    info.error = EISDIR;
    return info;
  }
  // Anything else would open; a plain file only when it may be read, as an open would tell.
  if (S_ISREG(status.st_mode) && faccessat(descriptor_, path.c_str(), R_OK, AT_EACCESS) != 0) {
    info.error = errno;
    return info;
  }
  info.opened = true;
  info.plain = S_ISREG(status.st_mode);
  info.size = info.plain ? static_cast<std::int64_t>(status.st_size) : -1;
  info.identity = identityOf(status);
  return info;
}

// ---- FolderListing ----

// The whole folder is read at the start and sorted, so that the order does not depend on the
// file system's own.
struct FolderListing::State {
  std::vector<std::pair<std::string, bool>> names;  // with "a plain file, as readdir says"
  std::size_t next = 0;
  bool brokeOff = false;
};

FolderListing::FolderListing(const Folder& base, const std::string& path) {
  if (!base.valid()) return;
  const int fd = openLong(base.descriptor_, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    error_ = errno;
    ::close(fd);
    return;
  }
  state_ = std::make_unique<State>();
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      state_->brokeOff = errno != 0;
      break;
    }
    state_->names.emplace_back(entry->d_name, entry->d_type == DT_REG);
  }
  closedir(dir);
  std::sort(state_->names.begin(), state_->names.end());  // by name, bytewise
}

FolderListing::~FolderListing() = default;

FolderListing::Step FolderListing::next(std::string& name, bool& plainFile) {
  if (state_ == nullptr) return Step::kError;
  if (state_->next < state_->names.size()) {
    name = state_->names[state_->next].first;
    plainFile = state_->names[state_->next].second;
    ++state_->next;
    return Step::kEntry;
  }
  return state_->brokeOff ? Step::kError : Step::kEnd;
}

// ---- Source ----

Source::Source(const Folder& base, const std::string& path, FileInfo* info, bool plainOnly) {
  const int flags = O_RDONLY | O_CLOEXEC | (plainOnly ? O_NONBLOCK : 0);
  const int fd = base.valid() ? openLong(base.descriptor_, path, flags) : -1;
  if (fd < 0) {
    error_ = base.valid() ? errno : EBADF;
    return;
  }
  if (info != nullptr || plainOnly) {
    FileInfo examined;
    if (!examineOpen(fd, examined)) {
      ::close(fd);
      error_ = EISDIR;
      return;
    }
    if (plainOnly) {
      if (!examined.plain) {
        ::close(fd);
        error_ = EINVAL;
        return;
      }
      // Reads then wait for the file as they always do.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    if (info != nullptr) *info = examined;
  }
  handle_ = fd;
}

Source::~Source() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Source::Source(Source&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), error_(other.error_) {}

Source& Source::operator=(Source&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    error_ = other.error_;
  }
  return *this;
}

bool Source::isOpen() const { return handle_ >= 0; }

std::size_t Source::readAt(std::int64_t offset, void* into, std::size_t size, bool* failed) const {
  const int fd = static_cast<int>(handle_);
  int error = 0;
  const std::size_t done = moveAll(static_cast<unsigned char*>(into), size, offset, 0, error,
                                   [fd](unsigned char* at, std::size_t count, std::int64_t from) {
                                     const ssize_t n =
                                         pread(fd, at, count, static_cast<off_t>(from));
                                     return n < 0 && errno == ESPIPE ? ::read(fd, at, count) : n;
                                   });
  if (error != 0 && failed != nullptr) *failed = true;
  return done;
}

FileInfo Source::examine() const {
  FileInfo info;
  struct stat status;
  if (handle_ < 0 || fstat(static_cast<int>(handle_), &status) != 0) return info;
  info.opened = true;
  info.plain = S_ISREG(status.st_mode);
  info.size = info.plain ? static_cast<std::int64_t>(status.st_size) : -1;
  info.identity = identityOf(status);
  info.removed = status.st_nlink == 0;
  return info;
}

std::int64_t openFileLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur == RLIM_INFINITY) return std::int64_t{1} << 30;
  return static_cast<std::int64_t>(limit.rlim_cur);
}

namespace {
constexpr std::int64_t kOpenFilesAtStart = std::int64_t{1} << 16;
constexpr std::int64_t kCountedOpenFiles = 4096;
}  // namespace

std::int64_t openFilesLeft() {
  // Beyond a few thousand the few each thread holds never matter: no count, which would cost
  // a call per possible descriptor.
  const std::int64_t limit = openFileLimit();
  if (limit > kCountedOpenFiles) return limit;
  std::int64_t open = 0;
  for (int fd = 0; fd < limit; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++open;
  }
  return limit - open;
}

bool outOfOpenFiles(int error) { return error == EMFILE || error == ENFILE; }

bool canStartThreads() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  return false;
#else
  return true;
#endif
}

void reserveOpenFiles(std::int64_t count) {
  // The table grows to hold the highest descriptor in use, and never shrinks: one descriptor
  // that high, closed at once, leaves it that large.
  const std::int64_t highest = std::min(count, openFileLimit()) - 1;
  if (highest < 3) return;
  const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(highest));
  if (fd >= 0) ::close(fd);
}

// ---- The temporary files in flight, for a signal that ends the run ----

namespace {

// A fixed table, so that the end of the run needs no memory and no lock. Every change of it
// and of the files it names (creation, removal, renaming) happens inside a ChangeSection; once
// a signal has come, the sections under way are waited for, no new one begins, and every file
// still named is removed before the process ends.
constexpr int kTemporarySlots = 4096;
constexpr std::size_t kTemporaryNameBytes = 64;
struct TemporarySlot {
  std::atomic<bool> taken{false};
  int folder = -1;
  char name[kTemporaryNameBytes] = {};
};
TemporarySlot temporaries[kTemporarySlots];
std::atomic<unsigned> nextSlot{0};
std::atomic<int> changing{0};
std::atomic<bool> ending{false};

// The ending message, in two buffers: one is filled while the other may be read by the
// signal's thread or handler, which takes the one `endingShown` names.
constexpr std::size_t kEndingBytes = 2048;
char endingText[2][kEndingBytes];
std::atomic<std::size_t> endingLength[2] = {0, 0};
std::atomic<int> endingShown{0};

class ChangeSection {
 public:
  ChangeSection() {
    changing.fetch_add(1);
    if (ending.load()) {
      // The run is ending: what is left is removed by the thread that ends it; this one waits
      // for that without touching anything.
      changing.fetch_sub(1);
      for (;;) pause();
    }
  }
  ~ChangeSection() { changing.fetch_sub(1); }
  ChangeSection(const ChangeSection&) = delete;
  ChangeSection& operator=(const ChangeSection&) = delete;
};

// The slot that now names `name` in the folder `folder`, or -1 when the table is full.
int holdTemporary(int folder, const std::string& name) {
  if (name.size() >= kTemporaryNameBytes) return -1;
  for (int tries = 0; tries < kTemporarySlots; ++tries) {
    const unsigned at = nextSlot.fetch_add(1, std::memory_order_relaxed) % kTemporarySlots;
    bool taken = false;
    if (temporaries[at].taken.compare_exchange_strong(taken, true)) {
      temporaries[at].folder = folder;
      std::memcpy(temporaries[at].name, name.c_str(), name.size() + 1);
      return static_cast<int>(at);
    }
  }
  return -1;
}

void releaseTemporary(int slot) {
  if (slot >= 0) temporaries[slot].taken.store(false);
}

// Removes every temporary file still named and ends the process as `number` would by
// default. Only calls that are safe in a signal handler.
[[noreturn]] void removeTemporariesAndEnd(int number) {
  for (TemporarySlot& slot : temporaries) {
    if (slot.taken.load()) unlinkat(slot.folder, slot.name, 0);
  }
  const int shown = endingShown.load();
  const std::size_t length = endingLength[shown].load();
  if (length > 0) {
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, endingText[shown], length);
  }
  signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(number);
  _exit(128 + number);
}

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, number);
  return set;
}

// The thread that takes the ending signals, which every other thread blocks: it waits for the
// changes under way (a while at most: a change stuck on a dead file system cannot hold up the
// end), then removes the temporary files.
void* watchEndingSignals(void*) {
  const sigset_t set = endingSignals();
  int number = 0;
  while (sigwait(&set, &number) != 0) {
  }
  ending.store(true);
  for (int waited = 0; changing.load() != 0 && waited < 20000; ++waited) {
    const timespec nap = {0, 100000};
    nanosleep(&nap, nullptr);
  }
  removeTemporariesAndEnd(number);
}

// Where no thread can be started for the signals: a handler does the same at once.
extern "C" void onEndingSignal(int number) {
  ending.store(true);
  removeTemporariesAndEnd(number);
}

void watchForEndingSignals() {
  const sigset_t set = endingSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &set, &before);
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    // It needs almost no stack, so that it starts even where address space is scarce.
    pthread_attr_setstacksize(&attributes, 64 << 10);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&thread, &attributes, watchEndingSignals, nullptr) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (started) return;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  struct sigaction action = {};
  action.sa_handler = onEndingSignal;
  sigfillset(&action.sa_mask);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

}  // namespace

void setEndingMessage(std::string_view text, text::TextForm) {
  const int next = 1 - endingShown.load();
  const std::size_t length = std::min(text.size(), kEndingBytes);
  if (length > 0) std::memcpy(endingText[next], text.data(), length);  // "none" may have no data
  endingLength[next].store(length);
  endingShown.store(next);
}

// ---- TempFile ----

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

namespace {

// Where an open descriptor can be linked from: its name under /proc, which linkat follows to
// the open file itself (linking the descriptor directly needs a privilege).
std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

#if defined(DATREPACK_HAVE_O_TMPFILE) && defined(DATREPACK_HAVE_PROC_SELF)
// Whether unnamed files can be given a name here: /proc is there to link them from.
bool unnamedFilesWork() {
  static const bool works = access("/proc/self/fd", X_OK) == 0;
  return works;
}
#endif

}  // namespace

bool TempFile::createUnnamed() {
#if defined(DATREPACK_HAVE_O_TMPFILE) && defined(DATREPACK_HAVE_PROC_SELF)
  if (folder_ == nullptr || !folder_->valid() || !unnamedFilesWork()) return false;
  const int fd = openat(folder_->descriptor_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  // Refused by file systems without unnamed files (EOPNOTSUPP, EISDIR on old kernels).
  if (fd < 0) return false;
  handle_ = fd;
  unnamed_ = true;
  return true;
#else
  return false;
#endif
}

bool TempFile::createExclusive(const std::string& name) {
  if (folder_ == nullptr || !folder_->valid()) {
    error_ = EBADF;
    return false;
  }
  ChangeSection section;
  // O_EXCL: never open a file that someone else put there, nor follow a link. Read and write:
  // a window can only be mapped from a file open for both.
  const int fd =
      openat(folder_->descriptor_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  handle_ = fd;
  slot_ = holdTemporary(folder_->descriptor_, name);
  return true;
}

bool TempFile::nameTaken(int error) { return error == EEXIST; }

TempFile::~TempFile() { removeNow(); }

TempFile::TempFile(TempFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      handle_(std::exchange(other.handle_, -1)),
      position_(other.position_),
      error_(other.error_),
      unnamed_(std::exchange(other.unnamed_, false)),
      slot_(std::exchange(other.slot_, -1)) {
  other.name_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    removeNow();
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    other.name_.clear();
    handle_ = std::exchange(other.handle_, -1);
    position_ = other.position_;
    error_ = other.error_;
    unnamed_ = std::exchange(other.unnamed_, false);
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

void TempFile::removeNow() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  unnamed_ = false;  // an unnamed file goes with its last descriptor
  if (!name_.empty()) {
    ChangeSection section;
    unlinkat(folder_->descriptor_, name_.c_str(), 0);
    releaseTemporary(std::exchange(slot_, -1));
  }
  name_.clear();
}

bool TempFile::isOpen() const { return handle_ >= 0; }

bool TempFile::write(const void* data, std::size_t size) {
  const int fd = static_cast<int>(handle_);
  const std::size_t done =
      moveAll(static_cast<const unsigned char*>(data), size, position_, ENOSPC, error_,
              [fd](const unsigned char* at, std::size_t count, std::int64_t) {
                return ::write(fd, at, count);
              });
  position_ += static_cast<std::int64_t>(done);
  return done == size;
}

bool TempFile::writeAt(std::int64_t offset, const void* data, std::size_t size) {
  return storeAt(offset, data, size, error_);
}

bool TempFile::storeAt(std::int64_t offset, const void* data, std::size_t size, int& error) const {
  const int fd = static_cast<int>(handle_);
  return moveAll(static_cast<const unsigned char*>(data), size, offset, ENOSPC, error,
                 [fd](const unsigned char* at, std::size_t count, std::int64_t to) {
                   return pwrite(fd, at, count, static_cast<off_t>(to));
                 }) == size;
}

bool TempFile::readAt(std::int64_t offset, void* into, std::size_t size) {
  const int fd = static_cast<int>(handle_);
  return moveAll(static_cast<unsigned char*>(into), size, offset, EIO, error_,
                 [fd](unsigned char* at, std::size_t count, std::int64_t from) {
                   return pread(fd, at, count, static_cast<off_t>(from));
                 }) == size;
}

namespace {

// Takes the blocks of the file `fd` (whose state is `status`) up to byte `size`, its length
// then; returns 0 or the error number. Where posix_fallocate is missing, one zero byte is
// written into each block beyond the file's end, where it reads as zero already, as the
// system's own emulation of the call does.
int reserveBlocks(int fd, const struct stat& status, std::int64_t size) {
#if defined(DATREPACK_HAVE_POSIX_FALLOCATE)
  (void)status;
  return posix_fallocate(fd, 0, static_cast<off_t>(size));
#else
  const std::int64_t block = status.st_blksize > 0 ? status.st_blksize : 4096;
  int error = 0;
  const auto writeZero = [fd, &error](std::int64_t at) {
    const unsigned char zero = 0;
    return moveAll(&zero, 1, at, ENOSPC, error,
                   [fd](const unsigned char* byte, std::size_t count, std::int64_t to) {
                     return pwrite(fd, byte, count, static_cast<off_t>(to));
                   }) == 1;
  };
  const std::int64_t length = status.st_size;
  for (std::int64_t at = (length + block - 1) / block * block; at < size; at += block) {
    if (!writeZero(at)) return error;
  }
  if (!writeZero(size - 1)) return error;
  return 0;
#endif
}

}  // namespace

bool TempFile::reserve(std::int64_t size) {
  const int fd = static_cast<int>(handle_);
  struct stat status;
  struct statvfs room;
  if (fstat(fd, &status) != 0 || fstatvfs(fd, &room) != 0) {
    error_ = errno;
    return false;
  }
  // Some room is left over for the table and for whatever else is written meanwhile.
  const std::int64_t more = size - static_cast<std::int64_t>(status.st_blocks) * 512;
  const auto free =
      static_cast<std::int64_t>(room.f_bavail) * static_cast<std::int64_t>(room.f_frsize);
  if (more > 0 && free < more + more / 16 + (std::int64_t{16} << 20)) {
    error_ = ENOSPC;
    return false;
  }
  if (size <= static_cast<std::int64_t>(status.st_size)) return true;
  // The blocks are taken now, not at the first store into each page: a disk that another
  // writer fills meanwhile would make that store a SIGBUS, which nothing could report. A file
  // system that cannot reserve them is written in order instead, by the caller.
  const int failed = reserveBlocks(fd, status, size);
  if (failed != 0) {
    // What was taken goes back, so that writing in order starts from the earlier length.
    if (ftruncate(fd, status.st_size) != 0) {
      error_ = errno;
      return false;
    }
    error_ = failed;
    return false;
  }
  return true;
}

bool TempFile::close() {
  if (handle_ < 0 || unnamed_) return true;
  const bool closed = ::close(static_cast<int>(std::exchange(handle_, -1))) == 0;
  if (!closed) error_ = errno;
  return closed;
}

TempFile::Commit TempFile::commit(const std::string& name, bool sync) {
  if (name_.empty() && !unnamed_) return Commit::kReplaceFailed;
  // Some file systems (pipes, certain virtual ones) cannot sync; that is not a write failure.
  if (sync && handle_ >= 0 && fsync(static_cast<int>(handle_)) != 0 && errno != EINVAL &&
      errno != EROFS) {
    error_ = errno;
    return Commit::kWriteFailed;
  }
  if (unnamed_) return commitUnnamed(name);
  if (!close()) return Commit::kWriteFailed;
  ChangeSection section;
  if (renameat(folder_->descriptor_, name_.c_str(), folder_->descriptor_, name.c_str()) != 0) {
    error_ = errno;
    return Commit::kReplaceFailed;
  }
  releaseTemporary(std::exchange(slot_, -1));
  name_.clear();
  return Commit::kDone;
}

namespace {

// Links the open unnamed file `fd` (whose name under /proc is `self`) as `name` in `folder`.
int linkOpenFile(int fd, const std::string& self, int folder, const char* name) {
#if defined(DATREPACK_HAVE_AT_EMPTY_PATH)
  // Whether the descriptor itself can be linked (AT_EMPTY_PATH, which needs a privilege): that
  // spares the lookup of its name under /proc. Tried once per run.
  static std::atomic<int> linkDescriptorsDirectly{-1};  // -1 not tried yet, 0 no, 1 yes
  if (linkDescriptorsDirectly.load(std::memory_order_relaxed) != 0) {
    if (linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) {
      linkDescriptorsDirectly.store(1, std::memory_order_relaxed);
      return 0;
    }
    if (errno != ENOENT && errno != EPERM) return -1;
    if (linkDescriptorsDirectly.load(std::memory_order_relaxed) == 1) return -1;  // a real ENOENT
    linkDescriptorsDirectly.store(0, std::memory_order_relaxed);
  }
#else
  (void)fd;
#endif
  return linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW);
}

}  // namespace

TempFile::Commit TempFile::commitUnnamed(const std::string& name) {
  // Where nothing stands at `name`, one link gives the file its name; once closed, it is
  // complete there. Otherwise it gets a fresh temporary name first and is moved over what
  // stands, in one step, a link being replaced and never followed.
  switch (placeIfFree(name)) {
    case Placement::kDone:
      return Commit::kDone;
    case Placement::kWriteFailed:
      return Commit::kWriteFailed;
    case Placement::kTaken:
      break;
    case Placement::kFailed:
    case Placement::kUnavailable:
      return Commit::kReplaceFailed;
  }
  const int folder = folder_->descriptor_;
  const int fd = static_cast<int>(handle_);
  const std::string self = descriptorPath(fd);
  for (int attempt = 0; attempt < kNameAttempts && name_.empty(); ++attempt) {
    std::string temporary = freshName(attempt);
    ChangeSection section;
    if (linkOpenFile(fd, self, folder, temporary.c_str()) == 0) {
      slot_ = holdTemporary(folder, temporary);
      name_ = std::move(temporary);
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (name_.empty()) {
    error_ = errno;
    return Commit::kReplaceFailed;
  }
  unnamed_ = false;
  // From here on the named temporary file's own path: its destructor removes it.
  if (!close()) return Commit::kWriteFailed;
  ChangeSection section;
  if (renameat(folder, name_.c_str(), folder, name.c_str()) != 0) {
    error_ = errno;
    return Commit::kReplaceFailed;
  }
  releaseTemporary(std::exchange(slot_, -1));
  name_.clear();
  return Commit::kDone;
}

TempFile::Placement TempFile::placeIfFree(const std::string& name) {
  if (!unnamed_) return Placement::kUnavailable;
  const int folder = folder_->descriptor_;
  const int fd = static_cast<int>(handle_);
  // linkat never replaces what stands at the name: EEXIST, whatever it is, a link included.
  if (linkOpenFile(fd, descriptorPath(fd), folder, name.c_str()) != 0) {
    if (errno == EEXIST) return Placement::kTaken;
    error_ = errno;
    return Placement::kFailed;
  }
  unnamed_ = false;
  if (close()) return Placement::kDone;
  unlinkat(folder, name.c_str(), 0);
  return Placement::kWriteFailed;
}

// ---- MappedWindow ----

MappedWindow::MappedWindow(const TempFile& file, std::int64_t offset, std::size_t size) {
  static const std::int64_t page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
  const std::int64_t start = offset / page * page;
  const std::size_t length = size + static_cast<std::size_t>(offset - start);
  if (file.handle_ < 0 || length == 0) return;
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED,
                    static_cast<int>(file.handle_), static_cast<off_t>(start));
  if (base == MAP_FAILED) return;
  base_ = base;
  length_ = length;
  offset_ = offset;
  data_ = static_cast<std::uint8_t*>(base) + (offset - start);
}

void MappedWindow::release(std::int64_t offset, std::size_t size) const {
  static const std::int64_t page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
  if (base_ == nullptr || size == 0) return;
  // In bytes from base_, which starts on a page: the pages that hold any of the bytes.
  const std::int64_t mapped = offset_ - (data_ - static_cast<std::uint8_t*>(base_));
  const std::int64_t first = std::max<std::int64_t>(0, (offset - mapped) / page * page);
  const std::int64_t end =
      std::min(static_cast<std::int64_t>(length_),
               (offset - mapped + static_cast<std::int64_t>(size) + page - 1) / page * page);
  // The mapping is shared: its pages stay in the file, only the process lets go of them. The
  // call cannot fail for a range within the mapping.
  if (first < end) {
    madvise(static_cast<std::uint8_t*>(base_) + first, static_cast<std::size_t>(end - first),
            MADV_DONTNEED);
  }
}

MappedWindow::~MappedWindow() {
  if (base_ != nullptr) munmap(base_, length_);
}

MappedWindow::MappedWindow(MappedWindow&& other) noexcept
    : offset_(other.offset_),
      base_(std::exchange(other.base_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      data_(std::exchange(other.data_, nullptr)) {}

MappedWindow& MappedWindow::operator=(MappedWindow&& other) noexcept {
  if (this != &other) {
    if (base_ != nullptr) munmap(base_, length_);
    offset_ = other.offset_;
    base_ = std::exchange(other.base_, nullptr);
    length_ = std::exchange(other.length_, 0);
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

bool MappedWindow::available() { return true; }

// ---- the process ----

void prepareProcess() {
  // A standard descriptor that the parent left closed would be the number of the next file
  // opened, and console text would go into it (an archive being written, say). Each closed one
  // is opened on /dev/null; where that cannot be opened, on a pipe that reads as empty or whose
  // reader is gone.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) {
      int ends[2];
      if (pipe(ends) != 0) continue;
      opened = ends[fd == 0 ? 0 : 1];
      close(ends[fd == 0 ? 1 : 0]);
    }
    // Lower descriptors are open by now, so the new one is normally `fd` itself.
    if (opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // Packing holds every collected file open from its examination to its storing, as far as
  // the hard limit allows.
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      limit.rlim_cur = 1 << 20;  // an unlimited hard limit, beyond what the kernel allows
      if (limit.rlim_cur < limit.rlim_max) setrlimit(RLIMIT_NOFILE, &limit);
    }
  }
  // The table of descriptors grows cheaply only while the process has one thread: once another
  // shares it, every growth waits for all processors to pass a quiescent point (tens of
  // milliseconds on a busy machine), which packing a thousand files or extracting with a few
  // temporary files per thread would pay. So it is made large enough for most runs now, before
  // the first thread starts; it costs the system half a MiB.
  reserveOpenFiles(kOpenFilesAtStart);
  watchForEndingSignals();
}

int usableProcessors() {
#if defined(DATREPACK_HAVE_SCHED_GETAFFINITY)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 && online < INT_MAX ? static_cast<int>(online) : 1;
}

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

int terminalColumns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool enableLineRedraw(std::FILE*) { return true; }

bool userLanguageIsJapanese() {
  return localeIsJapanese(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace datrepack::platform

// ============================================================================================
// Text: conversions through the system's iconv, one pair of descriptors per encoding and thread.
// ============================================================================================

namespace datrepack::platform {
namespace {

// One iconv descriptor, closed with its owner.
class Converter {
 public:
  Converter(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
  ~Converter() {
    if (usable()) iconv_close(descriptor_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts the whole of `in` into `out`. False, `out` empty, when any of it does not convert:
  // an invalid or cut sequence, or a character with no form on the other side.
  bool convert(std::string_view in, std::string& out) {
    out.clear();
    if (!usable()) return false;
    iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
    // Four bytes at most for each byte in; enough for UTF-8 from any single or double byte set.
    out.resize(in.size() * 4 + 4);
    char* inAt = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outAt = out.data();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(descriptor_, &inAt, &inLeft, &outAt, &outLeft);
    // A count of irreversible conversions above zero means a character was replaced.
    const bool whole = done == 0 && inLeft == 0;
    out.resize(whole ? out.size() - outLeft : 0);
    return whole;
  }

 private:
  bool usable() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

  iconv_t descriptor_;
};

// A descriptor keeps conversion state, so each thread has its own pair.
struct Converters {
  explicit Converters(const char* name)
      : name(name), decode("UTF-8", name), encode(name, "UTF-8") {}
  std::string_view name;
  Converter decode;
  Converter encode;
};

Converters& convertersFor(const text::Encoding& encoding) {
  thread_local std::vector<std::unique_ptr<Converters>> perThread;
  for (const auto& converters : perThread) {
    if (converters->name == encoding.iconvName) return *converters;
  }
  perThread.push_back(std::make_unique<Converters>(encoding.iconvName));
  return *perThread.back();
}

}  // namespace

text::TextForm setUpText() {
  std::setlocale(LC_CTYPE, "");
  // Only the system's error texts follow it (errorText).
  std::setlocale(LC_MESSAGES, "");
  const char* charset = nl_langinfo(CODESET);
  const text::TextForm form =
      charset != nullptr ? text::formOfCharset(charset) : text::TextForm::kUtf8;
  text::setSystemText(form);
  return form;
}

bool decodeText(const text::Encoding& encoding, std::string_view bytes, std::string& unicode) {
  return convertersFor(encoding).decode.convert(bytes, unicode);
}

bool encodeText(const text::Encoding& encoding, std::string_view unicode, std::string& bytes) {
  return convertersFor(encoding).encode.convert(unicode, bytes);
}

FileNameRules fileNameRules() { return {.anyBytes = true, .controlCharacters = true}; }

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  if (argc > 0) programFromArguments() = findProgram(argv[0]);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

text::TextForm consoleTextOf(std::FILE*) { return text::systemText(); }

bool writeConsole(std::FILE* stream, std::string_view text, text::TextForm) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace datrepack::platform
