#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include <gtest/gtest.h>

#include "archive/entry_table.h"
#include "bitstream/bit_writer.h"
#include "driver/console.h"
#include "driver/driver_test_hooks.h"

namespace datrepack::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/datrepack-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave folders without write permission; give them back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0755);
  }
  chmod(path_.c_str(), 0755);
  std::filesystem::remove_all(path_, ignored);
}

ConsoleCapture::ConsoleCapture() : stream_(std::tmpfile()) { console::redirect(stream_); }

ConsoleCapture::~ConsoleCapture() {
  console::redirect(nullptr);
  std::fclose(stream_);
}

std::string ConsoleCapture::text() {
  std::fflush(stream_);
  std::string result;
  std::rewind(stream_);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream_)) > 0) result.append(buffer, n);
  std::fseek(stream_, 0, SEEK_END);
  return result;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!bytes.empty()) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& text) {
  writeFile(path, Bytes(text.begin(), text.end()));
}

void makeFolders(const std::string& path) { std::filesystem::create_directories(path); }

std::vector<std::string> listFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string message(const char* format, const std::string& value) {
  const std::string text(format);
  std::size_t at = text.find("%s");
  if (at == std::string::npos) at = text.find("%d");
  return text.substr(0, at) + value + text.substr(at + 2);
}

std::string message(const char* format, int value) {
  return message(format, std::to_string(value));
}

Bytes fromHex(const std::string& hex) {
  Bytes bytes;
  std::string digits;
  for (char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string toHex(const Bytes& bytes) {
  std::string text;
  char buffer[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += buffer;
  }
  return text;
}

std::string asString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

BitWriter& BitWriter::bits(std::uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (bitCount_ % 8));
    ++bitCount_;
  }
  return *this;
}

BitWriter& BitWriter::varint(std::uint32_t value) {
  const unsigned widthClass = value <= 0xFF ? 0 : value <= 0xFFFF ? 1 : value <= 0xFFFFFF ? 2 : 3;
  return bits(widthClass, 2).bits(value, 8 * static_cast<int>(widthClass + 1));
}

BitWriter& BitWriter::string(const std::string& text) {
  for (char c : text) bits(static_cast<unsigned char>(c), 8);
  return bits(0, 8);
}

BitWriter& BitWriter::alignToByte() {
  bitCount_ = bytes_.size() * 8;
  return *this;
}

Bytes buildArchive(std::uint32_t count, std::uint32_t tableOffset, const Bytes& data,
                   const std::vector<Row>& rows) {
  // Any values, sound or not, go into the fields as their 32 bits.
  const auto header = table::encodeHeader(
      {static_cast<std::int32_t>(count), static_cast<std::int32_t>(tableOffset)});
  Bytes archive(header.size() + data.size());
  std::copy(header.begin(), header.end(), archive.begin());
  std::copy(data.begin(), data.end(), archive.begin() + static_cast<std::ptrdiff_t>(header.size()));
  datrepack::BitWriter table(archive);
  for (const Row& row : rows) {
    EntryRecord record;
    record.reserved1 = static_cast<std::int32_t>(row.reserved1);
    record.reserved2 = static_cast<std::int32_t>(row.reserved2);
    record.checksum = row.checksum;
    record.offset = static_cast<std::int32_t>(row.offset);
    record.size = static_cast<std::int32_t>(row.size);
    table::writeRow(table, record, row.name);
  }
  table.flush();
  return archive;
}

Bytes buildArchive(const std::vector<CodedEntry>& entries) {
  Bytes data;
  std::vector<Row> rows;
  for (const CodedEntry& entry : entries) {
    Row row;
    row.offset = static_cast<std::uint32_t>(13 + data.size());
    row.size = entry.size;
    row.name = entry.name;
    for (std::uint8_t b : entry.coded) row.checksum += b;
    data.insert(data.end(), entry.coded.begin(), entry.coded.end());
    rows.push_back(row);
  }
  return buildArchive(static_cast<std::uint32_t>(entries.size()),
                      static_cast<std::uint32_t>(13 + data.size()), data, rows);
}

Bytes encodeWithCopies(const Bytes& data, std::uint32_t seed) {
  std::mt19937 random(seed);
  BitWriter out;
  const auto n = static_cast<std::int64_t>(data.size());
  auto windowByte = [&](std::int64_t j) -> std::uint8_t { return j < 0 ? 0 : data[j]; };
  // How many bytes from `at` a copy reading `distance` back reproduces (at most 18).
  auto matchLength = [&](std::int64_t at, std::int64_t distance) {
    std::int64_t length = 0;
    while (length < 18 && at + length < n &&
           data[at + length] == windowByte(at + length - distance)) {
      ++length;
    }
    return length;
  };
  std::unordered_map<std::uint32_t, std::int64_t> lastSeen;
  std::int64_t at = 0;
  while (at < n) {
    std::int64_t bestLength = 0, bestDistance = 0;
    std::vector<std::int64_t> candidates = {
        1, 2, 3, 4, 8192, 1 + static_cast<std::int64_t>(random() % 8192)};
    if (at + 2 < n) {
      const std::uint32_t key = data[at] | data[at + 1] << 8 | data[at + 2] << 16;
      auto found = lastSeen.find(key);
      if (found != lastSeen.end() && at - found->second <= 8192)
        candidates.push_back(at - found->second);
    }
    // A distance beyond `at` reaches the window's initial zeros.
    if (at < 8192) candidates.push_back(at + 1 + static_cast<std::int64_t>(random() % (8192 - at)));
    for (std::int64_t distance : candidates) {
      // The position that gives this distance; 0 would be the end code.
      const std::int64_t position = ((at - distance + 1) % 8192 + 8192) % 8192;
      if (position == 0 || distance < 1 || distance > 8192) continue;
      const std::int64_t length = matchLength(at, distance);
      if (length > bestLength) {
        bestLength = length;
        bestDistance = distance;
      }
    }
    // Copies that run past the end are cut by the size, so a short tail match may be longer
    // than what is left; keep only full-length copies of at least three bytes here.
    if (bestLength >= 3 && random() % 8 != 0) {
      const std::int64_t position = ((at - bestDistance + 1) % 8192 + 8192) % 8192;
      out.copy(static_cast<unsigned>(position), static_cast<unsigned>(bestLength - 3));
      for (std::int64_t k = 0; k < bestLength; ++k, ++at) {
        if (at + 2 < n) lastSeen[data[at] | data[at + 1] << 8 | data[at + 2] << 16] = at;
      }
    } else {
      out.literal(data[at]);
      if (at + 2 < n) lastSeen[data[at] | data[at + 1] << 8 | data[at + 2] << 16] = at;
      ++at;
    }
  }
  return out.bytes();
}

namespace {

constexpr char kShiftJisLocale[] = "ja_JP.CP932";

// A folder of this user's in /tmp that every user can enter and no other can write to, or
// empty when it cannot be had: children run as another user read the locale there, since the
// build tree may lie under a folder that only its owner can enter.
std::string sharedLocalesFolder() {
  const uid_t self = geteuid();
  const std::string folder = "/tmp/datrepack-test-locales-" + std::to_string(self);
  mkdir(folder.c_str(), 0755);
  struct stat status;
  if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != self ||
      chmod(folder.c_str(), 0755) != 0) {
    return {};
  }
  return folder;
}

// Gives every user read access to the compiled locale at `path`, whatever the umask was.
void openToEveryone(const std::string& path) {
  std::error_code ignored;
  chmod(path.c_str(), 0755);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
    chmod(entry.path().c_str(), entry.is_directory(ignored) ? 0755 : 0644);
  }
}

// The folder that holds kShiftJisLocale, for LOCPATH, or empty when it cannot be made. Made by
// the first test process that needs it, once per user and C library version (a compiled locale
// is only good for the library that made it), in the build tree when /tmp will not do.
std::string makeShiftJisLocale() {
  const std::string shared = sharedLocalesFolder();
  const std::string folder = (shared.empty() ? std::string(DATREPACK_TEST_LOCALES) : shared) +
                             "/glibc-" + gnu_get_libc_version();
  const std::string locale = folder + "/" + kShiftJisLocale;
  if (fileExists(locale + "/LC_CTYPE")) return folder;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  chmod(folder.c_str(), 0755);
  // Made aside and moved into place in one step, as other test processes may be at it too.
  std::string scratch = folder + "/making-XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr) return {};
  const std::string made = scratch + "/" + kShiftJisLocale;
  const std::string command =
      "localedef --no-warnings=ascii -i ja_JP -f WINDOWS-31J '" + made + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != -1 && fileExists(made + "/LC_CTYPE")) {
    openToEveryone(made);
    std::rename(made.c_str(), locale.c_str());  // fails harmlessly when another was first
  }
  std::filesystem::remove_all(scratch, ignored);
  return fileExists(locale + "/LC_CTYPE") ? folder : std::string();
}

const std::string& shiftJisLocaleFolder() {
  static const std::string folder = makeShiftJisLocale();
  return folder;
}

// This process's environment with the locale's character set replaced, then the variables
// that `options` sets. A language that LC_ALL gave moves to LC_MESSAGES, so that taking LC_ALL
// away leaves it as it was. Made before the child is started, where no lock of this process's
// other threads can be held.
std::vector<std::string> environmentFor(const RunOptions& options) {
  CharacterSet characterSet = options.characterSet;
  std::vector<std::string> environment;
  if (characterSet == CharacterSet::kShiftJis && shiftJisLocaleFolder().empty()) {
    ADD_FAILURE() << "no Shift-JIS locale: localedef could not make " << kShiftJisLocale
                  << " (the ja_JP source and the WINDOWS-31J character map come with the "
                     "`locales` package)";
    characterSet = CharacterSet::kInherited;
  }
  std::string language;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const auto is = [&](const char* name) {
      return variable.rfind(std::string(name) + "=", 0) == 0;
    };
    if (characterSet != CharacterSet::kInherited) {
      if (is("LC_ALL")) {
        language = variable.substr(7);
        continue;
      }
      if (is("LC_CTYPE") || is("LOCPATH")) continue;
    }
    environment.push_back(variable);
  }
  if (!language.empty()) {
    std::erase_if(environment,
                  [](const std::string& v) { return v.rfind("LC_MESSAGES=", 0) == 0; });
    environment.push_back("LC_MESSAGES=" + language);
  }
  if (characterSet == CharacterSet::kShiftJis) {
    environment.push_back("LOCPATH=" + shiftJisLocaleFolder());
    environment.push_back(std::string("LC_CTYPE=") + kShiftJisLocale);
  } else if (characterSet == CharacterSet::kUtf8) {
    environment.push_back("LC_CTYPE=C.UTF-8");
  }
  for (const auto& setting : options.environment) {
    const std::string prefix = setting.first + "=";
    std::erase_if(environment, [&](const std::string& v) { return v.rfind(prefix, 0) == 0; });
    if (!setting.second.empty()) environment.push_back(prefix + setting.second);
  }
  return environment;
}

}  // namespace

std::vector<GoldenArchive> goldenArchives() {
  const std::string root = DATREPACK_TEST_DATA "/golden";
  std::vector<GoldenArchive> golden;
  for (const std::string& entry : listFolder(root)) {
    if (entry.size() < 4 || entry.compare(entry.size() - 4, 4, ".dat") != 0) continue;
    GoldenArchive archive;
    archive.name = entry.substr(0, entry.size() - 4);
    archive.folder = root + "/" + archive.name;
    archive.archive = readFile(root + "/" + entry);
    for (const std::string& file : listFolder(archive.folder)) {
      if (file.front() != '.')
        archive.files.emplace_back(file, readFile(archive.folder + "/" + file));
    }
    golden.push_back(std::move(archive));
  }
  if (golden.empty()) throw std::runtime_error("no golden archives in " + root);
  return golden;
}

Bytes goldenArchive(const std::string& name) {
  return readFile(DATREPACK_TEST_DATA "/golden/" + name + ".dat");
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const char* input, long long fileSizeLimit) {
  RunOptions options;
  options.input = input;
  options.fileSizeLimit = fileSizeLimit;
  return runProgram(program, arguments, folder, options);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const RunOptions& options) {
  return RunningProgram(program, arguments, folder, options).finish();
}

RunningProgram::RunningProgram(const std::string& program,
                               const std::vector<std::string>& arguments, const std::string& folder,
                               const RunOptions& options)
    : timeoutSeconds_(options.timeoutSeconds), program_(program) {
  const char* input = options.input;
  const long long fileSizeLimit = options.fileSizeLimit;
  int closed = options.closedDescriptors;
  if (input == nullptr) closed |= 1;
  if (options.closeOutput) closed |= 2;
  if (options.closeError) closed |= 4;
  // Tests may ask for every run to go through a wrapper, such as valgrind.
  std::vector<std::string> command = options.wrapper;
  if (const char* wrapper = std::getenv("DATREPACK_TOOL_WRAPPER");
      wrapper != nullptr && command.empty()) {
    checkWrapper_ = true;
    std::string word;
    for (const char* c = wrapper;; ++c) {
      if (*c == ' ' || *c == '\0') {
        if (!word.empty()) command.push_back(word);
        word.clear();
        if (*c == '\0') break;
      } else {
        word += *c;
      }
    }
  }
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> environment = environmentFor(options);
  std::vector<char*> envp;
  for (const std::string& variable : environment)
    envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  int outPipe[2], inPipe[2], errPipe[2] = {-1, -1};
  if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (options.captureError && pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (options.discardOutput) {
      const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      dup2(null, 1);
    } else {
      dup2(outPipe[1], 1);
    }
    dup2(inPipe[0], 0);
    if (options.captureError) dup2(errPipe[1], 2);
    // dup2 clears close-on-exec on the copies; the pipes' own descriptors go at exec.
    for (int fd = 0; fd < 3; ++fd) {
      if (closed & (1 << fd)) close(fd);
    }
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (fileSizeLimit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.addressSpaceLimit >= 0) {
      const auto bytes = static_cast<rlim_t>(options.addressSpaceLimit);
      const rlimit limit = {bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.openFileLimit >= 0) {
      const auto count = static_cast<rlim_t>(options.openFileLimit);
      const rlimit limit = {count, count};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (options.processors > 0) {
      cpu_set_t usable, kept;
      CPU_ZERO(&kept);
      if (sched_getaffinity(0, sizeof usable, &usable) == 0) {
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < options.processors; ++cpu) {
          if (CPU_ISSET(cpu, &usable)) {
            CPU_SET(cpu, &kept);
            ++taken;
          }
        }
        sched_setaffinity(0, sizeof kept, &kept);
      }
    }
    if (options.user >= 0) {
      const auto id = static_cast<uid_t>(options.user);
      if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 || setresuid(id, id, id) != 0)
        _exit(125);
    }
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  pid_ = child;
  close(outPipe[1]);
  close(inPipe[0]);
  if (input != nullptr && *input != '\0') {
    const ssize_t ignored = ::write(inPipe[1], input, std::strlen(input));
    (void)ignored;
  }
  if (options.holdInput) {
    inFd_ = inPipe[1];
  } else {
    close(inPipe[1]);
  }
  outFd_ = outPipe[0];
  const auto collect = [](int fd, std::string& into) {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
    }
  };
  reader_ = std::thread([this, collect] { collect(outFd_, out_); });
  if (options.captureError) {
    close(errPipe[1]);
    errFd_ = errPipe[0];
    errorReader_ = std::thread([this, collect] { collect(errFd_, err_); });
  }
}

RunningProgram::~RunningProgram() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    reap(true);
  }
  if (reader_.joinable()) reader_.join();
  if (errorReader_.joinable()) errorReader_.join();
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
  if (inFd_ >= 0) close(inFd_);
}

bool RunningProgram::reap(bool wait) {
  if (reaped_) return true;
  rusage usage{};
  const pid_t got = wait4(pid_, &rawStatus_, wait ? 0 : WNOHANG, &usage);
  if (got != pid_) return false;
  reaped_ = true;
  maxResidentKb_ = usage.ru_maxrss;
  return true;
}

bool RunningProgram::running() { return !reap(false); }

void RunningProgram::signal(int number) {
  if (!reaped_) kill(pid_, number);
}

bool RunningProgram::waitUntil(const std::function<bool()>& condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (condition()) return true;
    if (!running() || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

RunResult RunningProgram::finish() {
  RunResult result;
  if (timeoutSeconds_ > 0) {
    waitUntil([] { return false; }, timeoutSeconds_);
    if (running()) {
      kill(pid_, SIGKILL);
      result.timedOut = true;
    }
  }
  reap(true);
  if (reader_.joinable()) reader_.join();
  if (errorReader_.joinable()) errorReader_.join();
  result.out = out_;
  result.err = err_;
  result.maxResidentKb = maxResidentKb_;
  result.signalled = WIFSIGNALED(rawStatus_);
  result.status = WIFEXITED(rawStatus_) ? WEXITSTATUS(rawStatus_) : 128 + WTERMSIG(rawStatus_);
  // The checking wrapper ends with this status when it found an error, which the tool itself
  // never gives.
  if (checkWrapper_ && result.status == kWrapperErrorStatus) {
    ADD_FAILURE() << "the wrapper reported an error (status " << result.status << ") for "
                  << program_;
  }
  return result;
}

std::vector<std::string> temporaryFilesUnder(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (name.rfind(".datrepack-", 0) == 0) found.push_back(it->path().string());
  }
  return found;
}

namespace {

// The tool's temporary files in the folder `real` at one look: the names of the named ones and
// the targets ("FOLDER/#INODE (deleted)") of the unnamed ones that some process holds open.
std::set<std::string> temporaryFilesSeen(const std::filesystem::path& real) {
  std::set<std::string> seen;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(real, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".datrepack-", 0) == 0) seen.insert(name);
  }
  const std::string unnamed = real.string() + "/#";
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone;  // a process may end while its descriptors are read
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", gone)) {
      const std::string target = std::filesystem::read_symlink(fd.path(), gone).string();
      if (!gone && target.rfind(unnamed, 0) == 0 &&
          target.find('/', unnamed.size()) == std::string::npos &&
          target.size() > unnamed.size() + 10 &&
          target.compare(target.size() - 10, 10, " (deleted)") == 0) {
        seen.insert(target);
      }
    }
  }
  return seen;
}

}  // namespace

std::size_t temporaryFilesIn(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(folder, error);
  if (error) return 0;
  // One look takes a while, in which files come and go: counted alone, one that went and one
  // that came would count as two at once. A file seen in two looks in a row was there all the
  // time between them, so only those count.
  const std::set<std::string> first = temporaryFilesSeen(real);
  const std::set<std::string> second = temporaryFilesSeen(real);
  std::size_t count = 0;
  for (const std::string& file : second) count += first.count(file);
  return count;
}

namespace {

// Removes every entry of the folder open as `fd` but its subfolders; true, with the name of one
// of them in `subfolder`, when it has any.
bool removeAllButSubfolders(int fd, std::string& subfolder) {
  subfolder.clear();
  const int copy = dup(fd);
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    close(copy);
    return false;
  }
  std::vector<std::string> others;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
      subfolder = name;
    } else {
      others.push_back(name);
    }
  }
  closedir(dir);
  for (const std::string& name : others) unlinkat(fd, name.c_str(), 0);
  return !subfolder.empty();
}

}  // namespace

void removeTree(const std::string& path) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path.c_str(), kFlags);
  if (fd < 0 && errno == EACCES && chmod(path.c_str(), 0755) == 0) fd = open(path.c_str(), kFlags);
  if (fd < 0) {
    unlink(path.c_str());
    return;
  }
  // Down to a folder without subfolders, which is emptied and then removed from its parent;
  // one handle is held at a time, and the names on the way down are kept to go back up.
  std::vector<std::string> down;
  for (;;) {
    fchmod(fd, 0755);
    std::string subfolder;
    if (removeAllButSubfolders(fd, subfolder)) {
      const int below = openat(fd, subfolder.c_str(), kFlags);
      if (below < 0) {
        fchmodat(fd, subfolder.c_str(), 0755, 0);
        if (unlinkat(fd, subfolder.c_str(), AT_REMOVEDIR) != 0) break;
        continue;
      }
      close(fd);
      fd = below;
      down.push_back(subfolder);
      continue;
    }
    if (down.empty()) break;
    const int parent = openat(fd, "..", kFlags & ~O_NOFOLLOW);
    close(fd);
    if (parent < 0) return;
    fd = parent;
    const bool removed = unlinkat(fd, down.back().c_str(), AT_REMOVEDIR) == 0;
    down.pop_back();
    if (!removed) break;
  }
  close(fd);
  rmdir(path.c_str());
}

std::string toolPath() { return DATREPACK_TOOL_PATH; }

std::string installTool(const std::string& folder) {
  const std::string target = folder + "/datrepack";
  std::filesystem::copy_file(toolPath(), target, std::filesystem::copy_options::overwrite_existing);
  chmod(target.c_str(), 0755);
  return target;
}

}  // namespace datrepack::testing
