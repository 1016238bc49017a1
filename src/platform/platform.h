// The few operating-system services the tool needs, behind one interface.
// Exactly one implementation file is compiled: platform_posix.cpp or platform_win32.cpp.
// Every text is an 8-bit byte string in the system's multibyte code page, passed through
// unchanged. No call here changes or relies on the process's current folder: a relative path is
// always taken from a Folder that the caller gives.
#ifndef DATREPACK_PLATFORM_PLATFORM_H_
#define DATREPACK_PLATFORM_PLATFORM_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace datrepack::platform {

// Stores the full path of the running executable in `path`. Returns false, leaving `path`
// empty, when the system cannot tell.
bool executablePath(std::string& path);

// True iff `byte` can begin a two-byte character in the system's multibyte code page.
bool isLeadByte(unsigned char byte);

// True iff the system would not make a plain file of the name `component` (one component of a
// path): on Windows the device names (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or
// without an extension) and names ending in a dot or a space. Never on POSIX.
bool isReservedName(std::string_view component);

// The two places where an archive's entry names (code page 932 bytes, as stored) and the
// system's file names meet; nothing else converts between them. systemNameFor gives the
// system's name for an entry name, which may hold separators; entryNameFor gives the entry name
// for one collected file name. Each returns false, leaving `out` empty, when the name has no
// form on the other side. Today both keep the bytes as they are.
bool systemNameFor(std::string_view entryName, std::string& out);
bool entryNameFor(std::string_view systemName, std::string& out);

// Which file a path or an open file refers to, so that one file reached by two names can be
// recognised. `valid` is false when the file cannot be examined.
struct FileIdentity {
  bool valid = false;
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  bool operator==(const FileIdentity& other) const {
    return valid && other.valid && device == other.device && node == other.node;
  }
};

// What one examination of an open file tells.
struct FileInfo {
  bool opened = false;     // the file could be opened (a folder never is)
  bool plain = false;      // a regular file (not a folder, device or pipe)
  std::int64_t size = -1;  // its length, for a regular file
  FileIdentity identity;
};

// A folder that paths are taken from. On POSIX it holds an open handle of the folder, so that
// a folder renamed or swapped for a link while the tool runs does not move what is made in it;
// on Windows it holds the folder's full path. A default-made Folder is none: every operation
// in it fails.
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // The process's current folder as it is now; a later change of it does not move this one.
  static Folder current();
  // The folder `path`, taken from `base` when it is relative. Returns none, with the system's
  // error number in `error` when one is given, when `path` names no folder that can be opened.
  static Folder open(const Folder& base, const std::string& path, int* error = nullptr);
  // Another Folder for the same folder.
  Folder duplicate() const;
  bool valid() const;

  // Creates the one folder `path`; its parent must exist. Returns false when it was not
  // created, which includes the case that something of that name already exists.
  bool createFolder(const std::string& path) const;
  // True iff `path` names an existing folder (following links).
  bool isFolder(const std::string& path) const;
  // True iff something (a file, a folder, a link, whatever it leads to) stands at `path`.
  bool exists(const std::string& path) const;
  // Which file `path` reaches, following links.
  FileIdentity identify(const std::string& path) const;
  // Opens `path` for reading, examines it and closes it again. A folder is never opened.
  FileInfo examine(const std::string& path) const;

 private:
  friend class FolderListing;
  friend class Source;
  friend class TempFile;
  int descriptor_ = -1;  // POSIX: the open folder
  std::string path_;     // Windows: the folder's full path
};

// Lists the names of one folder's entries, one at a time. The constructor starts the listing;
// the destructor ends it. On POSIX the names come in bytewise ascending order, so the same
// tree is always walked the same way. "." and ".." may be among the names.
class FolderListing {
 public:
  enum class Step {
    kEntry,  // `name` holds the next entry's name
    kEnd,    // the ordinary end of the listing
    kError,  // the listing broke off; no further entries can be had
  };

  // Lists the folder `path`, taken from `base` when it is relative.
  FolderListing(const Folder& base, const std::string& path);
  ~FolderListing();
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // False when the folder cannot be listed at all: it does not exist, it is a file, or access
  // is refused. Then next() gives kError.
  bool started() const { return state_ != nullptr; }
  // `plainFile` is set when the system already told that the entry is a plain file, which no
  // listing could open; otherwise it is false and only trying to list the entry tells.
  Step next(std::string& name, bool& plainFile);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One file opened for reading at any offset, without a shared file position: readAt() may be
// called from several threads at once. Closed when it goes.
class Source {
 public:
  Source() = default;
  // Opens `path`, taken from `base` when it is relative. A folder is never opened, whatever the
  // system allows. `info`, when given, is filled from one examination of the opened file.
  Source(const Folder& base, const std::string& path, FileInfo* info = nullptr);
  ~Source();
  Source(Source&& other) noexcept;
  Source& operator=(Source&& other) noexcept;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  bool isOpen() const;
  // The system's error number when the file could not be opened.
  int error() const { return error_; }

  // Reads up to `size` bytes from byte `offset` on into `into` and returns how many it read:
  // fewer than `size` only at the end of the file or when reading failed, which sets `*failed`
  // when it is given. A file that cannot be read at an offset (a pipe) is read in order.
  std::size_t readAt(std::int64_t offset, void* into, std::size_t size,
                     bool* failed = nullptr) const;

 private:
  std::intptr_t handle_ = -1;  // a descriptor on POSIX, a HANDLE on Windows
  int error_ = 0;
};

// A new file under a fresh name beginning with a dot (so that a leftover is never packed), in a
// folder that must outlive it, that takes its real name only when it is complete: commit()
// puts it there in one step; the destructor removes it on every other path, so that an earlier
// file of that name stays intact on any failure.
class TempFile {
 public:
  TempFile() = default;
  // Creates the file in `folder`. isOpen() tells whether that worked, error() why not.
  explicit TempFile(const Folder& folder);
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool isOpen() const;
  // The system's error number of the last failure.
  int error() const { return error_; }

  // Appends `size` bytes. Returns false when they could not all be written.
  bool write(const void* data, std::size_t size);
  // Writes `size` bytes at `offset`; where write() goes on is not moved.
  bool writeAt(std::int64_t offset, const void* data, std::size_t size);
  // Closes the file, which stays under its temporary name until commit(). Returns false when
  // the close reports an error: then the bytes may not all have reached it.
  bool close();

  enum class Commit {
    kDone,           // the file stands at its name
    kWriteFailed,    // syncing or closing failed: the file may be incomplete
    kReplaceFailed,  // it could not be moved to its name
  };
  // Puts the file on the disk first when `sync` is set, closes it, and moves it over `name` in
  // its folder, replacing a file or a link that stands there (a link is replaced, never
  // followed). On failure nothing stands changed at `name`, and the file goes with this object.
  Commit commit(const std::string& name, bool sync);

 private:
  // Creates `name` in the folder, failing when anything stands there already.
  bool createExclusive(const std::string& name);
  // True iff the error number says that the name was taken.
  static bool nameTaken(int error);
  void removeNow();

  const Folder* folder_ = nullptr;
  std::string name_;
  std::intptr_t handle_ = -1;  // a descriptor on POSIX, a HANDLE on Windows; -1 when closed
  std::int64_t position_ = 0;  // where write() goes on
  int error_ = 0;
};

// This process's number, as the system counts processes.
unsigned long processId();

inline TempFile::TempFile(const Folder& folder) : folder_(&folder) {
  static std::atomic<unsigned> counter{0};
  const auto seed =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".datrepack-%lu-%u-%llx.tmp", processId(),
                  counter.fetch_add(1), (seed >> (attempt % 32)) & 0xFFFFFF);
    if (createExclusive(name)) {
      name_ = name;
      return;
    }
    if (!nameTaken(error_)) break;
  }
}

// Sets up the process: standard output becomes a text stream; a console reader that has gone
// away (a broken pipe) and a file-size limit make writes fail, reported by the operation that
// meets them, instead of ending the process.
void prepareProcess();

// The number of processors this process may run on (its CPU affinity), at least 1.
int usableProcessors();

// An absolute path that reaches the same file as `path` from any current folder, or empty
// when it cannot be formed.
std::string absolutePath(const std::string& path);

// True iff the stream is an interactive terminal.
bool isTerminal(std::FILE* stream);

// Owns one buffered stream and closes it when it goes out of scope.
class File {
 public:
  File() = default;
  explicit File(std::FILE* stream) : stream_(stream) {}
  ~File() {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      if (stream_ != nullptr) std::fclose(stream_);
      stream_ = other.stream_;
      other.stream_ = nullptr;
    }
    return *this;
  }

  std::FILE* get() const { return stream_; }
  explicit operator bool() const { return stream_ != nullptr; }

  // Closes the stream now. Returns false when the close reports an error, which for a stream
  // that was written means that buffered bytes may not have reached the file.
  bool close() {
    if (stream_ == nullptr) return true;
    const bool ok = std::fclose(stream_) == 0;
    stream_ = nullptr;
    return ok;
  }

 private:
  std::FILE* stream_ = nullptr;
};

}  // namespace datrepack::platform

#endif  // DATREPACK_PLATFORM_PLATFORM_H_
