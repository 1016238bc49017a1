// Helpers shared by the tests: temporary folders, whole-file I/O, a bit writer for hand-built
// fixtures, and a child-process runner for end-to-end tests.
#ifndef DATREPACK_TESTS_SUPPORT_TEST_SUPPORT_H_
#define DATREPACK_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace datrepack::testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Captures everything the tool prints on the console for the scope.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  std::string text();

 private:
  std::FILE* stream_;
};

Bytes readFile(const std::string& path);
bool fileExists(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
void writeFile(const std::string& path, const std::string& text);
void makeFolders(const std::string& path);
// Names in `folder` (not "." or ".."), sorted.
std::vector<std::string> listFolder(const std::string& folder);
// A console message with its `%s` or `%d` filled in, as the tool prints it.
std::string message(const char* format, const std::string& value);
std::string message(const char* format, int value);
Bytes fromHex(const std::string& hex);
std::string toHex(const Bytes& bytes);
std::string asString(const Bytes& bytes);

// Assembles bits most significant first, for hand-built coded data and archives.
class BitWriter {
 public:
  BitWriter& bits(std::uint64_t value, int count);
  BitWriter& literal(std::uint8_t byte) { return bits(1, 1).bits(byte, 8); }
  BitWriter& copy(unsigned position, unsigned lengthCode) {
    return bits(0, 1).bits(position, 13).bits(lengthCode, 4);
  }
  BitWriter& endCode() { return bits(0, 14); }
  BitWriter& varint(std::uint32_t value);
  BitWriter& string(const std::string& text);  // with its NUL
  BitWriter& alignToByte();
  std::size_t bitCount() const { return bitCount_; }
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::size_t bitCount_ = 0;
};

// One row of a hand-built entry table.
struct Row {
  std::uint32_t reserved1 = 0, reserved2 = 0, checksum = 0, offset = 0, size = 0;
  std::string name;
};
// An archive with the given header values, data area (from offset 13) and rows.
Bytes buildArchive(std::uint32_t count, std::uint32_t tableOffset, const Bytes& data,
                   const std::vector<Row>& rows);
// An archive whose entries are the given coded streams, each followed by the next, with
// correct offsets, checksums and table.
struct CodedEntry {
  std::string name;
  Bytes coded;
  std::uint32_t size;
};
Bytes buildArchive(const std::vector<CodedEntry>& entries);

// A small LZ encoder that emits literal codes and copy codes with absolute window positions,
// overlaps and references to the zero-filled window. Test code only.
Bytes encodeWithCopies(const Bytes& data, std::uint32_t seed = 1);

// One case of the golden table in tests/data/golden: the archive NAME.dat and the files of the
// folder NAME/ (dot names left out), which packing that folder gives and extracting it gives back.
struct GoldenArchive {
  std::string name;
  std::string folder;  // the folder's path
  Bytes archive;
  std::vector<std::pair<std::string, Bytes>> files;  // by name, in bytewise order
};
std::vector<GoldenArchive> goldenArchives();
// The archive of the golden case `name`.
Bytes goldenArchive(const std::string& name);

struct RunResult {
  int status = -1;         // the exit status, or 128 + the signal that ended the child
  bool signalled = false;  // the child was ended by a signal
  bool timedOut = false;   // the child was still running at its time limit and was killed
  std::string out;
  std::string err;         // standard error, when RunOptions::captureError asked for it
  long maxResidentKb = 0;  // the child's peak resident memory
};
// Runs `program` with `arguments` in `folder`, standard input from `input` (nullptr: closed),
// and returns its exit status and standard output. `fileSizeLimit` >= 0 limits the size of
// every file the child writes (RLIMIT_FSIZE, with SIGXFSZ ignored), as a full disk would.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const char* input = "",
                     long long fileSizeLimit = -1);

// The status that DATREPACK_TOOL_WRAPPER (valgrind's --error-exitcode) gives for an error it
// found in the tool.
inline constexpr int kWrapperErrorStatus = 99;

// The character set of the child's locale (LC_CTYPE), which the tool's console text and its
// names follow. The child's language (LC_ALL, LC_MESSAGES, LANG) stays as inherited.
enum class CharacterSet {
  kShiftJis,   // ja_JP.CP932, made once per build tree with localedef: bytes as stored
  kUtf8,       // C.UTF-8
  kInherited,  // whatever the test runs in
};

// More ways to run the child: as another user (when the tests run as root, whom file modes do
// not stop), and under a wrapper command such as strace or valgrind.
struct RunOptions {
  // Shift-JIS unless asked: the setting in which the tool prints the message table's bytes and
  // keeps names as they are stored, as the tests that pin console bytes expect.
  CharacterSet characterSet = CharacterSet::kShiftJis;
  const char* input = "";
  long long fileSizeLimit = -1;
  int user = -1;                     // a uid and gid to switch to before the program starts
  std::vector<std::string> wrapper;  // words put before the program
  bool closeOutput = false;          // start the program with standard output closed
  bool closeError = false;           // start the program with standard error closed
  int closedDescriptors = 0;         // bit k set: descriptor k (0, 1 or 2) closed at the start
  long long addressSpaceLimit = -1;  // >= 0: bytes of address space (RLIMIT_AS, `ulimit -v`)
  int openFileLimit = -1;            // >= 0: descriptors it may hold (RLIMIT_NOFILE, `ulimit -n`)
  int processors = 0;                // > 0: held to at most this many of the usable processors
  bool discardOutput = false;        // standard output to /dev/null instead of captured
  double timeoutSeconds = 0;         // > 0: killed (SIGKILL) when still running after this long
  bool captureError = false;         // standard error into RunResult::err instead of inherited
  bool holdInput = false;            // standard input stays open, with no data, until the end
  // Environment variables set in the child, over what `characterSet` set (an empty value
  // unsets the variable).
  std::vector<std::pair<std::string, std::string>> environment;
};
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const RunOptions& options);

// Sets the system's text of this process (text::setSystemText) for the scope, and puts
// back what was there.
class ScopedSystemText {
 public:
  explicit ScopedSystemText(text::TextForm form) : previous_(text::systemText()) {
    text::setSystemText(form);
  }
  ~ScopedSystemText() { text::setSystemText(previous_); }
  ScopedSystemText(const ScopedSystemText&) = delete;
  ScopedSystemText& operator=(const ScopedSystemText&) = delete;

 private:
  text::TextForm previous_;
};

// A run of the program that goes on while the test acts on the file system or sends it a
// signal. Its output is collected all along, so it never stops on a full pipe. A child still
// running at destruction is killed and waited for.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& folder, const RunOptions& options = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Polls `condition` until it holds (true), or the child has ended or `seconds` have passed
  // (false).
  bool waitUntil(const std::function<bool()>& condition, double seconds);
  bool running();
  void signal(int number);
  // Waits for the end, within the options' time limit if one was given, and gives the result.
  RunResult finish();

 private:
  bool reap(bool wait);

  int pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int inFd_ = -1;  // the writing end of standard input, when held open
  bool reaped_ = false;
  int rawStatus_ = 0;
  long maxResidentKb_ = 0;
  double timeoutSeconds_ = 0;
  bool checkWrapper_ = false;
  std::string program_;
  std::string out_;
  std::string err_;
  std::thread reader_;
  std::thread errorReader_;
};

// Names of the tool's temporary files (".datrepack-...") under `folder`, in all its subfolders.
std::vector<std::string> temporaryFilesUnder(const std::string& folder);

// How many of the tool's temporary files stand in `folder` (not its subfolders): those named
// ".datrepack-...", and the files made with no name, to be named only when complete, that some
// process holds open there. Unnamed files show only through the processes' open descriptors
// (POSIX systems with /proc), so that a test can tell that a run is writing one. Only files
// there throughout two looks in a row count, so the number never exceeds what stood there at
// one moment.
std::size_t temporaryFilesIn(const std::string& folder);

// Removes `path` and everything under it, however deep: the walk goes by folder handles, so a
// tree whose paths are longer than PATH_MAX goes too.
void removeTree(const std::string& path);

// The path of the built tool, and a copy of it placed in `folder` as its program folder.
std::string toolPath();
std::string installTool(const std::string& folder);

}  // namespace datrepack::testing

#endif  // DATREPACK_TESTS_SUPPORT_TEST_SUPPORT_H_
