// The few operating-system services the tool needs, behind one interface.
// Exactly one implementation file is compiled: platform_posix.cpp or platform_win32.cpp.
// Every text is an 8-bit byte string in the system's multibyte code page, passed through
// unchanged.
#ifndef DATREPACK_PLATFORM_PLATFORM_H_
#define DATREPACK_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace datrepack::platform {

// Stores the full path of the running executable in `path`. Returns false, leaving `path`
// empty, when the system cannot tell.
bool executablePath(std::string& path);

// Makes `folder` the process's current folder. Returns false when it cannot be entered
// (missing, not a folder, no permission); the current folder is then unchanged.
bool setCurrentFolder(const std::string& folder);

// Creates the one folder `folder`; its parent must exist. Returns false when it was not
// created, which includes the case that something of that name already exists.
bool createFolder(const std::string& folder);

// True iff `byte` can begin a two-byte character in the system's multibyte code page.
bool isLeadByte(unsigned char byte);

// True iff the system would not make a plain file of the name `component` (one component of a
// path): on Windows the device names (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or
// without an extension) and names ending in a dot or a space. Never on POSIX.
bool isReservedName(std::string_view component);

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

  explicit FolderListing(const std::string& folder);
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

// Which file a path or an open stream refers to, so that one file reached by two names can be
// recognised. `valid` is false when the file cannot be examined.
struct FileIdentity {
  bool valid = false;
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  bool operator==(const FileIdentity& other) const {
    return valid && other.valid && device == other.device && node == other.node;
  }
};
FileIdentity identify(const std::string& path);
FileIdentity identify(std::FILE* stream);

// What one examination of an open file tells.
struct FileInfo {
  bool plain = false;      // a regular file (not a folder, device or pipe)
  std::int64_t size = -1;  // its length, for a regular file
  FileIdentity identity;
};

// Opens a buffered stream like fopen. A folder is never opened, whatever the system allows,
// so that reading a folder fails the same way everywhere. When `info` is given it is filled
// from the same examination.
std::FILE* openFile(const std::string& path, const char* mode, FileInfo* info = nullptr);

// Opens `path` for reading its bytes, in binary and without a stream buffer of its own: for
// callers that read in large pieces, where the buffer would only add a copy and a system call.
// The file is not examined; where the system opens folders, reading one then fails, which the
// stream's error flag tells. The same on every system.
inline std::FILE* openForReading(const std::string& path) {
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

// 64-bit positions on every platform. seekFile returns false when the seek fails; tellFile
// returns -1 on failure.
bool seekFile(std::FILE* stream, std::int64_t offset, int origin);
std::int64_t tellFile(std::FILE* stream);

// True iff `path` names an existing folder (following links).
bool isFolder(const std::string& path);

// Creates a new, empty file for writing ("w+b") in `folder` (the current folder when empty)
// under a fresh name beginning with a dot, so that a leftover is never packed. Stores the
// path that reaches it in `path`. Returns nullptr when no file can be created there.
std::FILE* createTempFile(const std::string& folder, std::string& path);

// Moves the file `from` over `to` in one step, replacing a file or a link that stands at `to`
// (a link is replaced, never followed). Returns false, changing nothing, on failure.
bool replaceFile(const std::string& from, const std::string& to);

// Removes one file. Returns false when it could not be removed.
bool removeFile(const std::string& path);

// Asks the system to put the stream's written bytes on the disk. Returns false on failure.
bool syncFile(std::FILE* stream);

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
// Names and console text. Archive names are code page 932 bytes exactly as stored; system
// text (paths, and what the console shows) is UTF-8 on POSIX by convention, or code page 932
// bytes where the locale's character set is Shift-JIS, and WTF-8 on Windows, whose UTF-16 it
// meets only inside platform_win32.cpp. The two kinds meet here and nowhere else, and never
// through a best-fit mapping, which turns characters into separators, quotes and '?'.
// ============================================================================================

// The bytes that a kind of text is made of.
enum class TextForm {
  kUtf8,   // UTF-8 (WTF-8 for Windows paths)
  kCp932,  // code page 932, the archive's own
};

// Finds the system's text from the environment and returns it: on POSIX the character set of
// the locale (setlocale(LC_CTYPE, "") and nl_langinfo(CODESET)), kCp932 for Shift-JIS or CP932
// and kUtf8 for any other; on Windows always kUtf8. Call once at start, before other threads.
TextForm setUpText();

// The system's text as setUpText() or setSystemText() last set it; kUtf8 before either.
TextForm systemText();

// Sets the system's text without asking the environment, for tests.
void setSystemText(TextForm form);

// What a name became in a conversion.
enum class NameForm {
  kConverted,  // the same text in the other form (the same bytes for ASCII)
  kAsStored,   // the bytes unchanged, as the other side takes them as they are
  kRefused,    // the other side has no form for it; the result is empty
};

// The system's name for one component of an archive name (the caller splits archive names at
// their separators first). POSIX with UTF-8 system text: the UTF-8 form when the name is clean
// (its code page 932 decoding converts back to the identical bytes), else kAsStored: invalid
// bytes (0x80, 0xA0, 0xFD-0xFF, a lone lead byte) and the NEC and IBM duplicates (0x8790,
// 0xEEEF, which convert back to 0x81E0 and 0xFA40) keep their bytes, so that packing returns
// them. POSIX with code page 932 system text: kAsStored. Windows: the WTF-8 form when the name
// is valid code page 932, the duplicates taking their Unicode form; otherwise kRefused.
NameForm toSystemName(std::string_view archiveName, std::string& systemName);

// The archive name for one component of a system name. The code page 932 form is taken only
// when it converts back to the identical system text; a name with no such form (한국어, café,
// an emoji, and ¥ or 〜, which best fit would turn into 0x5C and 0x8160) is kRefused, for the
// caller to report with "ファイル名NG(%s)\n". POSIX: a name that is not valid UTF-8, and every
// name when the system's text is code page 932, is kAsStored.
NameForm toArchiveName(std::string_view systemName, std::string& archiveName);

// The UTF-8 text of code page 932 bytes, such as a message of messages.h. Returns false, with
// `utf8` empty, when `cp932` is not valid code page 932. Duplicate-mapped codes decode to their
// Unicode form.
bool decodeCp932(std::string_view cp932, std::string& utf8);

// The program's arguments (not the program's own name) as system text: on POSIX `argv`'s bytes;
// on Windows the UTF-16 command line (GetCommandLineW, CommandLineToArgvW) in WTF-8, so that a
// path of any name arrives whole whatever the ANSI code page; `argv` is not used there.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The form in which text written to `stream` reaches the user. POSIX: the system's text.
// Windows: kUtf8 when the stream is a console (GetConsoleMode succeeds), which writeConsole
// shows through WriteConsoleW whatever the console's code page; kCp932 when it is redirected,
// so that a file or pipe gets the message table's bytes as it always has.
TextForm consoleTextOf(std::FILE* stream);

// Writes `text`, which is in `form`, to `stream`. On Windows UTF-8 text for a console goes
// through WriteConsoleW, after the stream's buffered bytes; anything else is written as bytes.
// Returns false when the text could not be written.
bool writeConsole(std::FILE* stream, std::string_view text, TextForm form);

}  // namespace datrepack::platform

#endif  // DATREPACK_PLATFORM_PLATFORM_H_
