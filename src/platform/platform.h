// The few operating-system services the tool needs, behind one interface.
// Exactly one implementation file is compiled: platform_posix.cpp or platform_win32.cpp.
// Every path is system text (see the text block at the end): UTF-8 on POSIX, or code page 932
// bytes where the locale's character set is Shift-JIS, and WTF-8 on Windows, whose UTF-16 only
// platform_win32.cpp sees. No call here changes or relies on the process's current folder: a
// relative path is always taken from a Folder that the caller gives.
#ifndef DATREPACK_PLATFORM_PLATFORM_H_
#define DATREPACK_PLATFORM_PLATFORM_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/encoding.h"
#include "text/text_form.h"

namespace datrepack::platform {

// Stores the full path of the running executable in `path`. Returns false, leaving `path`
// empty, when the system cannot tell.
bool executablePath(std::string& path);

// The folders that hold the system's installed programs, which a program must never fill with
// files of its own: on POSIX the bindir this build was configured to install into and
// /usr/bin, /usr/local/bin and /bin; on Windows none (the tool is unzipped into a folder of the
// user's own).
std::vector<std::string> systemProgramFolders();

// The system's own words for its error number `error`, as system text with no final period or
// line break: strerror's text on POSIX (in the language of LC_MESSAGES, which setUpText takes
// from the environment), FormatMessageW's on Windows (in the user's language). Empty when the
// system has none.
std::string errorText(int error);

// What an error number says, for the few causes that have a next step of their own.
enum class ErrorCause {
  kOther,
  kNoSpace,  // the disk is full (ENOSPC, ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL)
  kMissing,  // a file or folder on the way does not exist (ENOENT, ERROR_PATH_NOT_FOUND)
  kDenied,   // not permitted (EACCES, EPERM, EROFS, ERROR_ACCESS_DENIED)
};
ErrorCause causeOf(int error);

// The system's error number, as errorText() and causeOf() take it, for a call on a C stream
// (std::fread, std::fwrite, std::fflush) that failed with `streamErrno` in errno: the same
// number on POSIX; on Windows, whose C library numbers errors apart from the system (its
// ENOSPC, 28, is the system's "out of paper"), the system's number for that failure. 0 stays 0.
int streamError(int streamErrno);

// The line that an ending signal (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+C and the like)
// writes on standard error before the process ends, already in that stream's `form`; empty:
// none. Call from one thread at a time; the last text set is the one written.
void setEndingMessage(std::string_view text, text::TextForm form);

// The folder for temporary files: TMPDIR when it is set (POSIX), else /tmp; on Windows the
// folder GetTempPathW gives.
std::string temporaryFolder();

// Makes `stream` (standard input or output) carry bytes unchanged: binary mode on Windows,
// where a text stream would turn line ends and stop at a ^Z; nothing on POSIX.
void useBinaryMode(std::FILE* stream);

// The error number that says a folder stands where a file is wanted (EISDIR on POSIX), for a
// failure found by looking rather than by a call that failed.
int folderInTheWayError();

// The error number with which a Source opened for plain files only refuses anything else.
int notPlainFileError();

// True iff the system would not make a plain file of the name `component` (one component of
// an entry name, code page 932): on Windows the device names (CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM1-COM9, LPT1-LPT9, with or without an extension, spaces before it or not), names
// holding one of < > " | ? * and names ending in a dot or a space. Never on POSIX.
bool isReservedName(std::string_view component);

// The separator that the system's paths are written with, and that names are shown with: '/'
// on POSIX, '\\' on Windows.
char pathSeparator();

// `path` in the form in which two names that the system takes for one file compare equal,
// for telling that two names reach one file before either exists: on Windows, whose file
// names ignore letter case, every letter in upper case (the invariant mapping, over the
// UTF-16 form; a path that is not WTF-8 stays as it is); on POSIX, whose file systems keep
// case, `path` unchanged.
std::string comparableName(std::string_view path);

// Which file a path or an open file refers to, so that one file reached by two names can be
// recognised. `valid` is false when the file cannot be examined.
struct FileIdentity {
  bool valid = false;
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  std::uint64_t names = 0;  // how many names (hard links) the file has; not part of the identity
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
  int error = 0;           // when it could not be opened: the system's error number, if it gave one
  bool removed = false;    // an open file that no folder holds any more (never on Windows, where
                           // an open file cannot be removed as this tool opens them)
  bool exhausted = false;  // not opened for want of descriptors, the process's or the system's
};

class Source;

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
  // The folder `path`, taken from `base` when it is relative; a path of any length. Returns
  // none, with the system's error number in `error` when one is given, when `path` names no
  // folder that can be opened.
  static Folder open(const Folder& base, const std::string& path, int* error = nullptr);
  // Another Folder for the same folder.
  Folder duplicate() const;
  bool valid() const;

  // Creates the one folder `path`; its parent must exist. Returns false when it was not
  // created, which includes the case that something of that name already exists.
  bool createFolder(const std::string& path) const;
  // The folder that holds the last component of `path`, which may hold separators, reached
  // from this folder one folder at a time without following a link; `leaf` gets that last
  // component. None, with the system's error number in `error` when one is given, when a
  // folder of the way is missing, is not a folder, is a link (a reparse point on Windows) or
  // is "..", or when the last component is empty. A path without separators gives another
  // Folder for this one.
  Folder openParent(const std::string& path, std::string& leaf, int* error = nullptr) const;
  // What stands where makeParent() wanted a folder.
  struct Blocker {
    std::size_t end = 0;  // the length of the path up to the end of that component
    bool link = false;    // a link (a reparse point on Windows), else a file or the like
  };
  // openParent(), making each folder of the way that is missing, one at a time inside this
  // folder. A component that stands as anything but a folder (a file, a device, a link to
  // anything) is left alone: then none, with `blocker` (when given) telling which and what.
  Folder makeParent(const std::string& path, std::string& leaf, int* error = nullptr,
                    Blocker* blocker = nullptr) const;
  // The folder that holds this one, when it is the folder `identity` names; none when it is
  // another (this folder was reached through a link) or cannot be opened.
  Folder enclosing(const FileIdentity& identity) const;
  // True iff `path` names an existing folder (following links).
  bool isFolder(const std::string& path) const;
  // Removes the file (or link) `path`; false when it could not.
  bool removeFile(const std::string& path) const;
  // True iff something (a file, a folder, a link, whatever it leads to) stands at `path`.
  bool exists(const std::string& path) const;
  // Which file `path` reaches, following links.
  FileIdentity identify(const std::string& path) const;
  // Which file stands at `path` itself: a link at its last component is not followed, so that
  // a link is a file of its own, as a file put in its place replaces the link, never what it
  // leads to.
  FileIdentity identifyItself(const std::string& path) const;
  // Opens `path` (of any length) for reading without waiting (a pipe or a device that would wait
  // for a writer is opened at once, and then is no plain file), examines it and, when it is a plain
  // file and `file` is given, hands it over in `*file`, open for reading as a Source opens it;
  // otherwise closes it again. A folder is never opened.
  FileInfo examine(const std::string& path, Source* file = nullptr) const;
  // What examine() tells of `path`, without opening it, for a caller that cannot hold the file
  // open anyway: its kind, size and identity, and whether it can be read (for a plain file,
  // whether the system would let this process open it for reading).
  FileInfo look(const std::string& path) const;

 private:
  friend class FolderListing;
  friend class Source;
  friend class TempFile;
  // openParent(), or with `create` makeParent().
  Folder reachParent(const std::string& path, std::string& leaf, int* error, bool create,
                     Blocker* blocker) const;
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
  // When it did not start: the system's error number, 0 when it gave none.
  int error() const { return error_; }
  // `plainFile` is set when the system already told that the entry is a plain file, which no
  // listing could open; otherwise it is false and only trying to list the entry tells.
  Step next(std::string& name, bool& plainFile);

 private:
  struct State;
  std::unique_ptr<State> state_;
  int error_ = 0;
};

// One file opened for reading at any offset, without a shared file position: readAt() may be
// called from several threads at once. Closed when it goes.
class Source {
 public:
  Source() = default;
  // Opens `path`, taken from `base` when it is relative. A folder is never opened, whatever the
  // system allows. `info`, when given, is filled from one examination of the opened file. With
  // `plainOnly`, anything but a plain file is refused (error EINVAL on POSIX), and the open
  // itself never waits, as it would on a FIFO that no one writes to.
  Source(const Folder& base, const std::string& path, FileInfo* info = nullptr,
         bool plainOnly = false);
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

  // Examines the open file as it is now; `removed` is set when it has been removed from every
  // folder since it was opened (it can still be read, but no path leads to it any more).
  FileInfo examine() const;

 private:
  friend class Folder;
  std::intptr_t handle_ = -1;  // a descriptor on POSIX, a HANDLE on Windows
  int error_ = 0;
};

// How many files this process may hold open at once (on POSIX its descriptor limit, which
// prepareProcess() raises as far as the system allows); the caller leaves room for what else it
// holds open.
std::int64_t openFileLimit();

// How many more files this process may open now: openFileLimit() less those it holds open,
// counted where the limit is small enough to matter (up to 4,096); otherwise the limit itself.
std::int64_t openFilesLeft();

// How many of `threads` may run at once when each holds up to `perThread` open files and the
// caller `spare` more besides those it holds now: never more than the descriptors left allow,
// so that the work of many threads at a low limit meets no shortage that one thread would not;
// at least 1.
inline int threadsForOpenFiles(int threads, std::int64_t perThread, std::int64_t spare) {
  if (threads <= 1) return 1;
  const std::int64_t fit = (openFilesLeft() - spare) / perThread;
  return static_cast<int>(std::clamp<std::int64_t>(fit, 1, threads));
}

// True iff the system's error number `error` says that no more files could be opened, by this
// process (its descriptor limit) or by the system.
bool outOfOpenFiles(int error);

// False where the process can start no thread besides its own: the page's WebAssembly build,
// which has no threads, and whose C++ runtime ends the process instead of throwing when one is
// asked for.
bool canStartThreads();

// Makes room for `count` open files in the process's table of descriptors at once, where the
// system keeps one: growing it while other threads open files stalls them all each time.
void reserveOpenFiles(std::int64_t count);

// A new file in a folder it holds a handle of, that takes its real name only when it is
// complete: commit() puts it there in one step; the destructor removes it on every other path,
// so that an earlier file of that name stays intact on any failure. Where the system allows it
// has no name until then (and vanishes by itself if the process is killed); otherwise it has a
// fresh name beginning with a dot, so that a leftover is never packed.
class TempFile {
 public:
  TempFile() = default;
  // Creates the file in `folder`. isOpen() tells whether that worked, error() why not.
  explicit TempFile(const Folder& folder) : TempFile(folder.duplicate()) {}
  explicit TempFile(Folder&& folder);
  // Creates the file in `folder`, which it shares with others instead of holding a handle of
  // its own, so that many files made at once in one folder cost no handle each.
  explicit TempFile(std::shared_ptr<const Folder> folder);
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
  // writeAt() that several threads may call at once, at disjoint offsets: a failure sets
  // `error`, not error().
  bool storeAt(std::int64_t offset, const void* data, std::size_t size, int& error) const;
  // Reads back `size` bytes from `offset`. Returns false, with error(), unless all were read.
  bool readAt(std::int64_t offset, void* into, std::size_t size);
  // Makes the file `size` bytes long, reading as zeros past what was written, with its blocks
  // taken on the disk now (posix_fallocate on POSIX), when the file system has room for that
  // many more bytes; so that stores into MappedWindows of it never meet a full disk, which no
  // store could report, however the disk fills meanwhile. Returns false, with error(), when the
  // room is not there or the file system cannot reserve it: then the file keeps its length, for
  // the caller to write in order.
  bool reserve(std::int64_t size);
  // Closes the file, which stays under its temporary name until commit(). Returns false when
  // the close reports an error: then the bytes may not all have reached it. A file with no name
  // (see createUnnamed) stays open until commit() or the destructor, which close it: a closed
  // one could never be given a name.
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

  enum class Placement {
    kDone,         // the file stands at its name
    kWriteFailed,  // closing failed: the file may be incomplete, and is gone again
    kFailed,       // the name could not be made (error()); the file stays as it was
    kTaken,        // something stands at the name already; the file stays as it was
    kUnavailable,  // the file has a temporary name, or the system cannot place it so; it
                   // stays as it was, for commit()
  };
  // Gives a file with no name (see createUnnamed) the name `name` in its folder and closes it,
  // only when nothing stands there: in one step that never replaces, nor follows, what stands
  // at the name. Threads may place files of different names at once, each its own file.
  Placement placeIfFree(const std::string& name);

  // The folder it stands in.
  const Folder& folder() const { return *folder_; }

 private:
  friend class MappedWindow;
  // Creates a file with no name in the folder, where the system can: it vanishes by itself if
  // the process ends before commit(), which gives it its name with one link.
  bool createUnnamed();
  // Creates `name` in the folder, failing when anything stands there already.
  bool createExclusive(const std::string& name);
  // commit() of a file made by createUnnamed().
  Commit commitUnnamed(const std::string& name);
  // A name for a temporary file that no other is likely to have; a new one at every attempt.
  static std::string freshName(int attempt);
  static constexpr int kNameAttempts = 100;
  // True iff the error number says that the name was taken.
  static bool nameTaken(int error);
  void removeNow();

  std::shared_ptr<const Folder> folder_;
  std::string name_;
  std::intptr_t handle_ = -1;  // a descriptor on POSIX, a HANDLE on Windows; -1 when closed
  std::int64_t position_ = 0;  // where write() goes on
  int error_ = 0;
  bool unnamed_ = false;  // made by createUnnamed(), not yet given a name
  int slot_ = -1;         // its place among the files that an ending signal removes
};

// This process's number, as the system counts processes.
unsigned long processId();

// A part of a TempFile mapped into memory, so that the threads storing an archive's data write
// straight into the file, each into a window of its own, with no lock of the file between them.
// Unmapped when it goes; what was stored stays in the file.
class MappedWindow {
 public:
  MappedWindow() = default;
  // Maps bytes `offset` to `offset + size` of `file`, which must lie within its length (see
  // TempFile::reserve). valid() is false when that fails, or where nothing can be mapped.
  MappedWindow(const TempFile& file, std::int64_t offset, std::size_t size);
  ~MappedWindow();
  MappedWindow(MappedWindow&& other) noexcept;
  MappedWindow& operator=(MappedWindow&& other) noexcept;
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;

  bool valid() const { return data_ != nullptr; }
  // Byte `offset` of the file.
  std::uint8_t* data() const { return data_; }

  // True iff windows can be mapped on this system at all.
  static bool available();

  // Lets go of the window's pages in memory from byte `offset` of the file for `size` bytes,
  // which then no longer count as the process's; what was stored in them stays in the file, and
  // a later store there finds it again. The pages at the ends, which the neighbouring bytes
  // share, go too. Safe while other threads store into the window, elsewhere or there.
  void release(std::int64_t offset, std::size_t size) const;

 private:
  std::int64_t offset_ = 0;  // the file's byte at data_
  void* base_ = nullptr;
  std::size_t length_ = 0;
  std::uint8_t* data_ = nullptr;
};

inline std::string TempFile::freshName(int attempt) {
  static std::atomic<unsigned> counter{0};
  static const unsigned long process = processId();
  const auto seed =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  char name[64];
  std::snprintf(name, sizeof name, ".datrepack-%lu-%u-%llx.tmp", process, counter.fetch_add(1),
                (seed >> (attempt % 32)) & 0xFFFFFF);
  return name;
}

inline TempFile::TempFile(Folder&& folder)
    : TempFile(std::make_shared<const Folder>(std::move(folder))) {}

inline TempFile::TempFile(std::shared_ptr<const Folder> folder) : folder_(std::move(folder)) {
  if (createUnnamed()) return;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = freshName(attempt);
    if (createExclusive(name)) {
      name_ = std::move(name);
      return;
    }
    if (!nameTaken(error_)) break;
  }
}

// Sets up the process: standard output becomes a text stream; a console reader that has gone
// away (a broken pipe) and a file-size limit make writes fail, reported by the operation that
// meets them, instead of ending the process. SIGINT, SIGTERM and SIGHUP (on Windows the
// console's control events) remove the temporary files in flight and then end the process as
// the signal does (status 128 + the signal on POSIX), so that the files they were to replace
// stay as they were. Call at start, before any other thread.
void prepareProcess();

// The number of processors this process may run on (its CPU affinity), at least 1.
int usableProcessors();

// True iff the stream is an interactive terminal.
bool isTerminal(std::FILE* stream);

// The width in columns of the terminal that `stream` writes to, or 0 when it is none or the
// system cannot tell.
int terminalColumns(std::FILE* stream);

// Makes the terminal that `stream` writes to obey the carriage return and the ANSI sequence
// that clears to the end of the line, which a line redrawn in place needs. True iff it does:
// always on POSIX; on Windows when the console takes virtual terminal sequences (Windows 10
// and later).
bool enableLineRedraw(std::FILE* stream);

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

// The user's language, for the option mode's messages. True iff it is Japanese: on POSIX when
// localeIsJapanese() holds for LC_ALL, LC_MESSAGES and LANG; on Windows when the primary
// language of the user's interface language (GetUserDefaultUILanguage) is Japanese.
bool userLanguageIsJapanese();

// The POSIX rule, on given values (nullptr for a variable that is not set): the first of them
// that is set and not empty begins with "ja". Pure, so that every system's tests can run it.
inline bool localeIsJapanese(const char* lcAll, const char* lcMessages, const char* lang) {
  const char* const values[] = {lcAll, lcMessages, lang};
  for (const char* value : values) {
    if (value != nullptr && value[0] != '\0') return value[0] == 'j' && value[1] == 'a';
  }
  return false;
}

// ============================================================================================
// Text. Archive names are code page 932 bytes; system text (paths, and what the console shows)
// is UTF-8 on POSIX by convention, or code page 932 bytes where the locale's character set is
// Shift-JIS, and WTF-8 on Windows, whose UTF-16 it meets only inside platform_win32.cpp. These
// calls are the system's part of turning one into the other; when names convert, and how, is
// the name policy's (naming/name_policy.h).
// ============================================================================================

// Finds the system's text from the environment, sets it (text::setSystemText) and returns it:
// on POSIX the form of the locale's character set (setlocale(LC_CTYPE, "") and
// nl_langinfo(CODESET), through text::formOfCharset); on Windows always kUtf8. Call once at
// start, before other threads.
text::TextForm setUpText();

// The Unicode text of `bytes` in `encoding`, in the form system text takes (UTF-8; WTF-8 on
// Windows), through the system's own table. False, `unicode` empty, when any of it does not
// convert: an invalid or cut sequence, or a code that the table lacks.
bool decodeText(const text::Encoding& encoding, std::string_view bytes, std::string& unicode);

// The bytes in `encoding` of the Unicode text `unicode` (UTF-8; WTF-8 on Windows), never
// through a best-fit mapping: false, `bytes` empty, when `unicode` is not well formed or any
// character has no form in `encoding`.
bool encodeText(const text::Encoding& encoding, std::string_view unicode, std::string& bytes);

// What the system takes for a file name.
struct FileNameRules {
  // Any bytes but '/' and NUL make a name (POSIX), so that a name with no form in the system's
  // text can still be kept as its bytes. Otherwise names are Unicode (UTF-16 on Windows), and
  // such a name has no file at all.
  bool anyBytes;
  // Control characters (0x01-0x1F, 0x7F) may stand in a name: on POSIX; Windows refuses them.
  bool controlCharacters;
};
FileNameRules fileNameRules();

// The program's arguments (not the program's own name) as system text: on POSIX `argv`'s bytes;
// on Windows the UTF-16 command line (GetCommandLineW, CommandLineToArgvW) in WTF-8, so that a
// path of any name arrives whole whatever the ANSI code page; `argv` is not used there.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The form in which text written to `stream` reaches the user. POSIX: the system's text.
// Windows: kUtf8 when the stream is a console (GetConsoleMode succeeds), which writeConsole
// shows through WriteConsoleW whatever the console's code page; kCp932 when it is redirected,
// so that a file or pipe gets the message table's bytes as it always has.
text::TextForm consoleTextOf(std::FILE* stream);

// Writes `text`, which is in `form`, to `stream`. On Windows UTF-8 text for a console goes
// through WriteConsoleW, after the stream's buffered bytes; anything else is written as bytes.
// Returns false when the text could not be written.
bool writeConsole(std::FILE* stream, std::string_view text, text::TextForm form);

}  // namespace datrepack::platform

#endif  // DATREPACK_PLATFORM_PLATFORM_H_
