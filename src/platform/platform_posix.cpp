// POSIX implementation of the platform layer.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace datrepack::platform {

bool executablePath(std::string& path) {
  path.clear();
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      path.assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool setCurrentFolder(const std::string& folder) { return chdir(folder.c_str()) == 0; }

bool createFolder(const std::string& folder) { return mkdir(folder.c_str(), 0777) == 0; }

bool isLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool isReservedName(std::string_view) { return false; }

// The whole folder is read at the start and sorted, so that the order does not depend on the
// file system's own.
struct FolderListing::State {
  std::vector<std::pair<std::string, bool>> names;  // with "a plain file, as readdir says"
  std::size_t next = 0;
  bool brokeOff = false;
};

FolderListing::FolderListing(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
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

FileIdentity identify(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {};
  return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

FileIdentity identify(std::FILE* stream) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) return {};
  return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::FILE* openFile(const std::string& path, const char* mode, FileInfo* info) {
  std::FILE* stream = std::fopen(path.c_str(), mode);
  if (stream == nullptr) return nullptr;
  struct stat status;
  const bool known = fstat(fileno(stream), &status) == 0;
  if (known && S_ISDIR(status.st_mode)) {
    std::fclose(stream);
    errno = EISDIR;
    return nullptr;
  }
  if (info != nullptr) {
    *info = {};
    if (known) {
      info->plain = S_ISREG(status.st_mode);
      info->size = info->plain ? static_cast<std::int64_t>(status.st_size) : -1;
      info->identity = {true, static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
    }
  }
  return stream;
}

bool seekFile(std::FILE* stream, std::int64_t offset, int origin) {
  return fseeko(stream, static_cast<off_t>(offset), origin) == 0;
}

std::int64_t tellFile(std::FILE* stream) { return static_cast<std::int64_t>(ftello(stream)); }

bool isFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::FILE* createTempFile(const std::string& folder, std::string& path) {
  static std::atomic<unsigned> counter{0};
  static const long pid = static_cast<long>(getpid());
  const auto seed =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".datrepack-%ld-%u-%llx.tmp", pid, counter.fetch_add(1),
                  (seed >> (attempt % 32)) & 0xFFFFFF);
    path = folder.empty() ? std::string(name) : folder + "/" + name;
    // "x" is O_EXCL: never open a file that someone else put there, nor follow a link; "e" is
    // O_CLOEXEC.
    std::FILE* stream = std::fopen(path.c_str(), "w+bxe");
    if (stream != nullptr) return stream;
    if (errno != EEXIST) break;
  }
  path.clear();
  return nullptr;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool syncFile(std::FILE* stream) {
  if (std::fflush(stream) != 0) return false;
  if (fsync(fileno(stream)) == 0) return true;
  // Some file systems (pipes, certain virtual ones) cannot sync; that is not a write failure.
  return errno == EINVAL || errno == EROFS;
}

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
}

int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

std::string absolutePath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

bool userLanguageIsJapanese() {
  return localeIsJapanese(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace datrepack::platform

// ============================================================================================
// Names and console text: code page 932 through the system's iconv, with the table Windows
// uses ("CP932"; "SHIFT_JIS" maps 0x5C to ¥ and lacks the NEC and IBM rows).
// ============================================================================================

#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <string_view>

#include "common/utf_text.h"

namespace datrepack::platform {
namespace {

std::atomic<TextForm> currentSystemText{TextForm::kUtf8};

// The names under which systems call the Shift-JIS family of character sets, compared without
// case, '-' and '_'.
bool isShiftJisCharset(std::string_view name) {
  std::string plain;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    plain += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  for (const char* known :
       {"SHIFTJIS", "SJIS", "CP932", "WINDOWS31J", "MSKANJI", "SHIFTJISX0213", "IBM943"}) {
    if (plain == known) return true;
  }
  return false;
}

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// One iconv descriptor, closed with its owner.
class Converter {
 public:
  Converter(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
  ~Converter() {
    if (usable()) iconv_close(descriptor_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts the whole of `in` into `out`. False when any of it does not convert: an invalid
  // or cut sequence, or a character with no form on the other side.
  bool convert(std::string_view in, std::string& out) {
    out.clear();
    if (!usable()) return false;
    iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
    // Three UTF-8 bytes at most for each code page 932 byte; never more bytes the other way.
    out.resize(in.size() * 3 + 4);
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
  Converter decode{"UTF-8", "CP932"};
  Converter encode{"CP932", "UTF-8"};
};

Converters& converters() {
  thread_local Converters perThread;
  return perThread;
}

}  // namespace

TextForm setUpText() {
  std::setlocale(LC_CTYPE, "");
  const char* charset = nl_langinfo(CODESET);
  const TextForm form =
      charset != nullptr && isShiftJisCharset(charset) ? TextForm::kCp932 : TextForm::kUtf8;
  setSystemText(form);
  return form;
}

TextForm systemText() { return currentSystemText.load(std::memory_order_relaxed); }

void setSystemText(TextForm form) { currentSystemText.store(form, std::memory_order_relaxed); }

bool decodeCp932(std::string_view cp932, std::string& utf8) {
  if (isAscii(cp932)) {
    utf8.assign(cp932);
    return true;
  }
  return converters().decode.convert(cp932, utf8);
}

NameForm toSystemName(std::string_view archiveName, std::string& systemName) {
  if (systemText() == TextForm::kCp932) {
    systemName.assign(archiveName);
    return NameForm::kAsStored;
  }
  if (isAscii(archiveName)) {
    systemName.assign(archiveName);
    return NameForm::kConverted;
  }
  std::string back;
  if (decodeCp932(archiveName, systemName) && converters().encode.convert(systemName, back) &&
      back == archiveName) {
    return NameForm::kConverted;
  }
  systemName.assign(archiveName);
  return NameForm::kAsStored;
}

NameForm toArchiveName(std::string_view systemName, std::string& archiveName) {
  if (systemText() == TextForm::kCp932 || !text::isUtf8(systemName)) {
    archiveName.assign(systemName);
    return NameForm::kAsStored;
  }
  if (isAscii(systemName)) {
    archiveName.assign(systemName);
    return NameForm::kConverted;
  }
  std::string back;
  if (converters().encode.convert(systemName, archiveName) && decodeCp932(archiveName, back) &&
      back == systemName) {
    return NameForm::kConverted;
  }
  archiveName.clear();
  return NameForm::kRefused;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

TextForm consoleTextOf(std::FILE*) { return systemText(); }

bool writeConsole(std::FILE* stream, std::string_view text, TextForm) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace datrepack::platform
