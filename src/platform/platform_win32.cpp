// Win32 implementation of the platform layer, over the system's wide ("W") calls: paths are
// WTF-8 in the rest of the program and UTF-16 only here (widePath, with the \\?\ form beyond
// MAX_PATH), so that no name depends on the ANSI code page. A Folder is its full path; every
// path made in it is that path joined with a name.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/wide_path.h"
#include "text/code_page_932.h"
#include "text/utf.h"

namespace datrepack::platform {

namespace {

// A path is taken as it is when it is rooted ("\x", "/x") or names a drive ("C:x", "C:\x").
// A colon is never the second byte of a two-byte character, so the test reads bytes.
bool standsAlone(const std::string& path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
         (path.size() >= 2 && path[1] == ':');
}

std::string joined(const std::string& folder, const std::string& path) {
  if (folder.empty() || standsAlone(path)) return path;
  return folder + "\\" + path;
}

FileIdentity identifyHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0) return {};
  return {true, info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
          info.nNumberOfLinks};
}

void examineHandle(HANDLE handle, FileInfo& info) {
  info = {};
  info.opened = true;
  LARGE_INTEGER size;
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) != 0) {
    info.plain = true;
    info.size = size.QuadPart;
  }
  info.identity = identifyHandle(handle);
}

// The attributes of `path`, INVALID_FILE_ATTRIBUTES when it cannot be examined.
DWORD attributesOf(const std::string& path) { return GetFileAttributesW(widePath(path).c_str()); }

HANDLE openForReading(const std::string& path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder is never opened.
  return CreateFileW(widePath(path).c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

OVERLAPPED at(std::int64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return overlapped;
}

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool writeAtOffset(std::intptr_t handle, std::int64_t offset, const void* data, std::size_t size,
                   int& error) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    OVERLAPPED overlapped = at(offset);
    DWORD written = 0;
    if (WriteFile(asHandle(handle), bytes, chunk, &written, &overlapped) == 0 || written == 0) {
      error = static_cast<int>(GetLastError());
      return false;
    }
    bytes += written;
    size -= written;
    offset += written;
  }
  return true;
}

}  // namespace

std::vector<std::string> systemProgramFolders() { return {}; }

ErrorCause causeOf(int error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrorCause::kNoSpace;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ErrorCause::kMissing;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return ErrorCause::kDenied;
    default:
      return ErrorCause::kOther;
  }
}

// Windows names no error for it; a folder at the name denies the file its place.
int streamError(int streamErrno) {
  switch (streamErrno) {
    case 0:
      return 0;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_IO_DEVICE;
  }
}

std::string temporaryFolder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH + 1) return ".";
  return narrow(std::wstring_view(buffer, length));
}

void useBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

int folderInTheWayError() { return ERROR_ACCESS_DENIED; }

int notPlainFileError() { return ERROR_INVALID_FUNCTION; }

std::string errorText(int error) {
  wchar_t* said = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&said), 0, nullptr);
  std::wstring text;
  if (length > 0 && said != nullptr) text.assign(said, length);
  if (said != nullptr) LocalFree(said);
  while (!text.empty() && (text.back() == L'.' || text.back() == L'\r' || text.back() == L'\n' ||
                           text.back() == L' ' || text.back() == L'\x3002')) {
    text.pop_back();
  }
  return narrow(text);
}

bool executablePath(std::string& path) {
  path.clear();
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return false;
    if (length < buffer.size()) {
      path = narrow(std::wstring_view(buffer.data(), length));
      return true;
    }
    if (buffer.size() >= 32768) return false;  // no path is longer
    buffer.resize(buffer.size() * 2);          // the path was cut to the buffer's size
  }
}

std::string comparableName(std::string_view path) {
  std::wstring wide = widen(path);
  if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return std::string(path);
  // Upper case maps each UTF-16 unit to one unit, so the form keeps its length; a unit
  // without an upper case (an unpaired surrogate among them) stays as it is.
  std::wstring upper(wide.size(), L'\0');
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                   static_cast<int>(wide.size()), upper.data(),
                                   static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length <= 0) return std::string(path);
  upper.resize(static_cast<std::size_t>(length));
  return narrow(upper);
}

char pathSeparator() { return '\\'; }

bool isReservedName(std::string_view component) {
  if (component.empty()) return false;
  if (component.back() == '.' || component.back() == ' ') return true;
  // Characters that no Windows name holds (wildcards, redirections, the quote); the colon is
  // refused in every entry name already. A '|' may be the second byte of a character (ポ is
  // 83 7C), so the bytes are read as code page 932 characters.
  for (std::size_t i = 0; i < component.size(); ++i) {
    const auto byte = static_cast<unsigned char>(component[i]);
    if (text::isLeadByte(byte) && i + 1 < component.size() &&
        text::isTrailByte(static_cast<unsigned char>(component[i + 1]))) {
      ++i;
    } else if (std::string_view("<>\"|?*").find(static_cast<char>(byte)) !=
               std::string_view::npos) {
      return true;
    }
  }
  // Device names, with or without an extension, whatever their case; spaces before the
  // extension do not make another name ("NUL .txt" is NUL).
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  auto sameLetters = [](std::string_view text, std::string_view device) {
    if (text.size() != device.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 32) : text[i];
      if (c != device[i]) return false;
    }
    return true;
  };
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (sameLetters(stem, device)) return true;
  }
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
    for (const char* device : {"COM", "LPT"}) {
      if (sameLetters(stem.substr(0, 3), device)) return true;
    }
  }
  return false;
}

// ---- Folder ----

Folder::~Folder() = default;

Folder::Folder(Folder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

Folder Folder::current() {
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  // A current folder that cannot be named is still reached by ".".
  const bool named = length != 0 && length < buffer.size();
  Folder folder;
  folder.path_ = named ? narrow(std::wstring_view(buffer.data(), length)) : std::string(1, '.');
  return folder;
}

Folder Folder::open(const Folder& base, const std::string& path, int* error) {
  Folder folder;
  const std::string full = joined(base.path_, path);
  const DWORD attributes = base.valid() ? attributesOf(full) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if (error != nullptr) {
      *error = attributes == INVALID_FILE_ATTRIBUTES ? static_cast<int>(GetLastError())
                                                     : ERROR_DIRECTORY;
    }
    return folder;
  }
  folder.path_ = full;
  return folder;
}

Folder Folder::duplicate() const {
  Folder folder;
  folder.path_ = path_;
  return folder;
}

bool Folder::valid() const { return !path_.empty(); }

bool Folder::removeFile(const std::string& path) const {
  return valid() && DeleteFileW(widePath(joined(path_, path)).c_str()) != 0;
}

bool Folder::createFolder(const std::string& path) const {
  return valid() && CreateDirectoryW(widePath(joined(path_, path)).c_str(), nullptr) != 0;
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
  auto fail = [&](DWORD number) {
    if (error != nullptr) *error = static_cast<int>(number);
    return Folder();
  };
  if (!valid()) return fail(ERROR_INVALID_HANDLE);
  // A path without a last component names no file: no folder of its way is made.
  if (path.empty() || path.back() == '/' || path.back() == '\\') return fail(ERROR_INVALID_NAME);
  Folder folder = duplicate();
  std::size_t begin = 0;
  // A system path is WTF-8, where no byte of a character is a separator.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    const std::string component = path.substr(begin, i - begin);
    begin = i + 1;
    if (i == path.size()) {
      if (component.empty()) return fail(ERROR_INVALID_NAME);
      leaf = component;
      break;
    }
    if (component.empty() || component == ".") continue;
    if (component == "..") return fail(ERROR_ACCESS_DENIED);
    const std::string next = joined(folder.path_, component);
    const std::wstring wide = widePath(next);
    // Made where nothing stands; its failure is not looked at, as what stands there is.
    if (create) CreateDirectoryW(wide.c_str(), nullptr);
    // Junctions and symbolic links are reparse points: never passed, nor anything but a folder.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(GetLastError());
    const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (reparse || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      if (blocker != nullptr) {
        blocker->end = i;
        blocker->link = reparse;
      }
      return fail(reparse ? ERROR_CANT_ACCESS_FILE : ERROR_DIRECTORY);
    }
    folder.path_ = next;
  }
  return folder;
}

Folder Folder::enclosing(const FileIdentity& identity) const {
  Folder folder;
  std::size_t cut = path_.size();
  while (cut > 0 && path_[cut - 1] != '\\' && path_[cut - 1] != '/') --cut;
  if (cut <= 1) return folder;
  folder.path_ = path_.substr(0, cut - 1);
  if (folder.path_.back() == ':') folder.path_ += '\\';  // the root of a drive
  if (!(folder.identify(".") == identity)) folder.path_.clear();
  return folder;
}

bool Folder::isFolder(const std::string& path) const {
  const DWORD attributes = valid() ? attributesOf(joined(path_, path)) : INVALID_FILE_ATTRIBUTES;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Folder::exists(const std::string& path) const {
  return valid() && attributesOf(joined(path_, path)) != INVALID_FILE_ATTRIBUTES;
}

FileIdentity Folder::identify(const std::string& path) const {
  if (!valid()) return {};
  HANDLE handle = CreateFileW(widePath(joined(path_, path)).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const FileIdentity identity = identifyHandle(handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return identity;
}

FileIdentity Folder::identifyItself(const std::string& path) const {
  if (!valid()) return {};
  HANDLE handle =
      CreateFileW(widePath(joined(path_, path)).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const FileIdentity identity = identifyHandle(handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return identity;
}

FileInfo Folder::examine(const std::string& path, Source* file) const {
  FileInfo info;
  if (!valid()) {
    info.error = ERROR_INVALID_HANDLE;
    return info;
  }
  // Opening a pipe for reading does not wait here: no flag is needed.
  HANDLE handle = openForReading(joined(path_, path));
  if (handle == INVALID_HANDLE_VALUE) {
    info.error = static_cast<int>(GetLastError());
    info.exhausted = info.error == ERROR_TOO_MANY_OPEN_FILES;
    return info;
  }
  examineHandle(handle, info);
  if (file != nullptr && info.plain) {
    *file = Source();
    file->handle_ = reinterpret_cast<std::intptr_t>(handle);
    return info;
  }
  CloseHandle(handle);
  return info;
}

// Handles are plentiful here: the file is opened and closed again.
FileInfo Folder::look(const std::string& path) const { return examine(path); }

// ---- FolderListing ----

// The listing's first entry comes with its start; next() hands it out first.
struct FolderListing::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool pending = true;
};

FolderListing::FolderListing(const Folder& base, const std::string& path) {
  if (!base.valid()) return;
  auto state = std::make_unique<State>();
  state->handle = FindFirstFileW(widePath(joined(base.path_, path) + "\\*").c_str(), &state->data);
  if (state->handle != INVALID_HANDLE_VALUE) {
    state_ = std::move(state);
  } else {
    error_ = static_cast<int>(GetLastError());
  }
}

FolderListing::~FolderListing() {
  if (state_ != nullptr) FindClose(state_->handle);
}

FolderListing::Step FolderListing::next(std::string& name, bool& plainFile) {
  if (state_ == nullptr) return Step::kError;
  if (!state_->pending) {
    if (FindNextFileW(state_->handle, &state_->data) == 0) {
      return GetLastError() == ERROR_NO_MORE_FILES ? Step::kEnd : Step::kError;
    }
  }
  state_->pending = false;
  name = narrow(state_->data.cFileName);
  // Folders, and links or junctions that may lead to one, are left to the listing to tell.
  plainFile = (state_->data.dwFileAttributes &
               (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  return Step::kEntry;
}

// ---- Source ----

Source::Source(const Folder& base, const std::string& path, FileInfo* info, bool plainOnly) {
  HANDLE handle = base.valid() ? openForReading(joined(base.path_, path)) : INVALID_HANDLE_VALUE;
  if (handle == INVALID_HANDLE_VALUE) {
    error_ = base.valid() ? static_cast<int>(GetLastError()) : ERROR_INVALID_HANDLE;
    return;
  }
  FileInfo examined;
  examineHandle(handle, examined);
  if (plainOnly && !examined.plain) {
    CloseHandle(handle);
    error_ = ERROR_INVALID_FUNCTION;
    return;
  }
  if (info != nullptr) *info = examined;
  handle_ = reinterpret_cast<std::intptr_t>(handle);
}

Source::~Source() {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
}

Source::Source(Source&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), error_(other.error_) {}

Source& Source::operator=(Source&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(asHandle(handle_));
    handle_ = std::exchange(other.handle_, -1);
    error_ = other.error_;
  }
  return *this;
}

bool Source::isOpen() const { return handle_ != -1; }

std::size_t Source::readAt(std::int64_t offset, void* into, std::size_t size, bool* failed) const {
  auto* bytes = static_cast<unsigned char*>(into);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t left = size - done;
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    // The offset travels with the call: no file position is shared between threads.
    OVERLAPPED overlapped = at(offset + static_cast<std::int64_t>(done));
    DWORD got = 0;
    if (ReadFile(asHandle(handle_), bytes + done, chunk, &got, &overlapped) == 0) {
      if (GetLastError() != ERROR_HANDLE_EOF && failed != nullptr) *failed = true;
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

FileInfo Source::examine() const {
  FileInfo info;
  if (handle_ != -1) examineHandle(asHandle(handle_), info);
  return info;
}

// Handles are not counted against a small limit as descriptors are.
std::int64_t openFileLimit() { return std::int64_t{1} << 24; }

void reserveOpenFiles(std::int64_t) {}

std::int64_t openFilesLeft() { return openFileLimit(); }

bool outOfOpenFiles(int error) { return error == ERROR_TOO_MANY_OPEN_FILES; }

bool canStartThreads() { return true; }

// ---- The temporary files in flight, for a console event that ends the run ----

namespace {

// Every change of the table and of the files it names (creation, removal, renaming) happens
// inside a ChangeSection; once the console's control event has come, the sections under way are
// waited for, no new one begins, and every file still named is removed before the process ends.
constexpr int kTemporarySlots = 4096;
struct TemporarySlot {
  std::atomic<bool> taken{false};
  std::wstring path;  // the file's full path, as the wide calls take it
};
TemporarySlot temporaries[kTemporarySlots];
std::atomic<unsigned> nextSlot{0};
std::atomic<int> changing{0};
std::atomic<bool> ending{false};

// The ending message; the console's handler runs on a thread of its own, not in a signal.
std::mutex endingLock;
std::string endingText;
text::TextForm endingForm = text::TextForm::kCp932;

class ChangeSection {
 public:
  ChangeSection() {
    changing.fetch_add(1);
    if (ending.load()) {
      changing.fetch_sub(1);
      for (;;) Sleep(INFINITE);  // the process ends from the handler's thread
    }
  }
  ~ChangeSection() { changing.fetch_sub(1); }
  ChangeSection(const ChangeSection&) = delete;
  ChangeSection& operator=(const ChangeSection&) = delete;
};

int holdTemporary(const std::wstring& path) {
  for (int tries = 0; tries < kTemporarySlots; ++tries) {
    const unsigned at = nextSlot.fetch_add(1, std::memory_order_relaxed) % kTemporarySlots;
    bool taken = false;
    if (temporaries[at].taken.compare_exchange_strong(taken, true)) {
      try {
        temporaries[at].path = path;
      } catch (const std::bad_alloc&) {
        temporaries[at].taken.store(false);
        return -1;
      }
      return static_cast<int>(at);
    }
  }
  return -1;
}

void releaseTemporary(int slot) {
  if (slot >= 0) temporaries[slot].taken.store(false);
}

// The system runs it on a thread of its own for Ctrl+C, Ctrl+Break, the console's window
// being closed, logoff and shutdown.
BOOL WINAPI onConsoleEvent(DWORD) {
  ending.store(true);
  for (int waited = 0; changing.load() != 0 && waited < 2000; ++waited) Sleep(1);
  for (TemporarySlot& slot : temporaries) {
    if (slot.taken.load()) DeleteFileW(slot.path.c_str());
  }
  {
    const std::lock_guard<std::mutex> hold(endingLock);
    if (!endingText.empty()) writeConsole(stderr, endingText, endingForm);
  }
  // The status that a process ended by Ctrl+C has.
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

}  // namespace

void setEndingMessage(std::string_view text, text::TextForm form) {
  const std::lock_guard<std::mutex> hold(endingLock);
  endingText.assign(text);
  endingForm = form;
}

// ---- TempFile ----

unsigned long processId() { return GetCurrentProcessId(); }

bool TempFile::createUnnamed() { return false; }

TempFile::Commit TempFile::commitUnnamed(const std::string&) { return Commit::kReplaceFailed; }

TempFile::Placement TempFile::placeIfFree(const std::string&) { return Placement::kUnavailable; }

bool TempFile::createExclusive(const std::string& name) {
  if (folder_ == nullptr || !folder_->valid()) {
    error_ = ERROR_INVALID_HANDLE;
    return false;
  }
  ChangeSection section;
  // CREATE_NEW: never open a file that someone else put there.
  HANDLE handle =
      CreateFileW(widePath(joined(folder_->path_, name)).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error_ = static_cast<int>(GetLastError());
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  slot_ = holdTemporary(widePath(joined(folder_->path_, name)));
  return true;
}

bool TempFile::nameTaken(int error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

TempFile::~TempFile() { removeNow(); }

TempFile::TempFile(TempFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      handle_(std::exchange(other.handle_, -1)),
      position_(other.position_),
      error_(other.error_),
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
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

void TempFile::removeNow() {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
  handle_ = -1;
  if (!name_.empty()) {
    ChangeSection section;
    DeleteFileW(widePath(joined(folder_->path_, name_)).c_str());
    releaseTemporary(std::exchange(slot_, -1));
  }
  name_.clear();
}

bool TempFile::isOpen() const { return handle_ != -1; }

bool TempFile::write(const void* data, std::size_t size) {
  if (!writeAtOffset(handle_, position_, data, size, error_)) return false;
  position_ += static_cast<std::int64_t>(size);
  return true;
}

bool TempFile::writeAt(std::int64_t offset, const void* data, std::size_t size) {
  return writeAtOffset(handle_, offset, data, size, error_);
}

bool TempFile::storeAt(std::int64_t offset, const void* data, std::size_t size, int& error) const {
  return writeAtOffset(handle_, offset, data, size, error);
}

bool TempFile::readAt(std::int64_t offset, void* into, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(into);
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    OVERLAPPED overlapped = at(offset);
    DWORD got = 0;
    if (ReadFile(asHandle(handle_), bytes, chunk, &got, &overlapped) == 0) {
      error_ = static_cast<int>(GetLastError());
      return false;
    }
    if (got == 0) {
      error_ = ERROR_HANDLE_EOF;
      return false;
    }
    bytes += got;
    size -= got;
    offset += got;
  }
  return true;
}

bool TempFile::reserve(std::int64_t size) {
  LARGE_INTEGER length;
  length.QuadPart = size;
  if (SetFilePointerEx(asHandle(handle_), length, nullptr, FILE_BEGIN) == 0 ||
      SetEndOfFile(asHandle(handle_)) == 0) {
    error_ = static_cast<int>(GetLastError());
    return false;
  }
  return true;
}

// ---- MappedWindow ----

// Nothing is mapped on Windows: the archive is written in order through WriteFile.
MappedWindow::MappedWindow(const TempFile&, std::int64_t, std::size_t) {}
MappedWindow::~MappedWindow() = default;
MappedWindow::MappedWindow(MappedWindow&&) noexcept {}
MappedWindow& MappedWindow::operator=(MappedWindow&&) noexcept { return *this; }
bool MappedWindow::available() { return false; }
void MappedWindow::release(std::int64_t, std::size_t) const {}

bool TempFile::close() {
  if (handle_ == -1) return true;
  const bool closed = CloseHandle(asHandle(std::exchange(handle_, -1))) != 0;
  if (!closed) error_ = static_cast<int>(GetLastError());
  return closed;
}

TempFile::Commit TempFile::commit(const std::string& name, bool sync) {
  if (name_.empty()) return Commit::kReplaceFailed;
  if (sync && handle_ != -1 && FlushFileBuffers(asHandle(handle_)) == 0) {
    error_ = static_cast<int>(GetLastError());
    return Commit::kWriteFailed;
  }
  if (!close()) return Commit::kWriteFailed;
  ChangeSection section;
  if (MoveFileExW(widePath(joined(folder_->path_, name_)).c_str(),
                  widePath(joined(folder_->path_, name)).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    error_ = static_cast<int>(GetLastError());
    return Commit::kReplaceFailed;
  }
  releaseTemporary(std::exchange(slot_, -1));
  name_.clear();
  return Commit::kDone;
}

// ---- the process ----

void prepareProcess() {
  // A standard handle that the parent did not give is set to NUL, so that whatever asks the
  // system for it gets one that works. Unlike POSIX, the C runtime keeps descriptors 0-2 for
  // the standard streams even then (their writes fail, which the console ignores), so no file
  // opened later takes their place.
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    SetLastError(NO_ERROR);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR)) {
      continue;
    }
    // Kept open for the life of the process, as a standard handle is.
    const HANDLE nul =
        CreateFileW(L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (nul != INVALID_HANDLE_VALUE) SetStdHandle(which, nul);
  }
  if (_fileno(stdout) >= 0) _setmode(_fileno(stdout), _O_TEXT);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool isTerminal(std::FILE* stream) {
  // _isatty holds for every character device, NUL among them: only a console is a terminal.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

int usableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0) return 1;
  return std::popcount(static_cast<std::uint64_t>(process));
}

bool userLanguageIsJapanese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

}  // namespace datrepack::platform

// ============================================================================================
// Text: conversions through the system's own tables, each named by its code page, so that the
// ANSI code page (1252 on an English Windows) plays no part; UTF-16 for everything the system
// takes, kept as WTF-8 in the rest of the program.
// ============================================================================================

namespace datrepack::platform {
namespace {

HANDLE handleOf(std::FILE* stream) {
  const int fd = _fileno(stream);
  return fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
}

bool isConsole(HANDLE handle) {
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

std::wstring widen(std::string_view path) {
  std::wstring wide;
  if (!text::wtf8ToUtf16(path, wide)) wide.clear();
  return wide;
}

std::string narrow(std::wstring_view path) { return text::utf16ToWtf8(path); }

std::wstring widePath(std::string_view path) {
  std::wstring wide = widen(path);
  if (wide.size() < MAX_PATH - 12 || wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) {
    return wide;
  }
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return wide;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return wide;
  full.resize(written);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

text::TextForm setUpText() {
  text::setSystemText(text::TextForm::kUtf8);
  return text::TextForm::kUtf8;
}

bool decodeText(const text::Encoding& encoding, std::string_view bytes, std::string& unicode) {
  unicode.clear();
  if (bytes.empty()) return true;
  if (bytes.size() > INT_MAX / 2) return false;
  const int size = static_cast<int>(bytes.size());
  const UINT codePage = encoding.windowsCodePage;
  const int length =
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(),
                          length) != length) {
    return false;
  }
  unicode = narrow(wide);
  return true;
}

bool encodeText(const text::Encoding& encoding, std::string_view unicode, std::string& bytes) {
  bytes.clear();
  std::wstring wide;
  if (!text::wtf8ToUtf16(unicode, wide) || wide.size() > INT_MAX / 2) return false;
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  const UINT codePage = encoding.windowsCodePage;
  // No best fit, and the used-default flag tells of a character that has no form at all.
  BOOL usedDefault = FALSE;
  const int length = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                         0, nullptr, &usedDefault);
  if (length <= 0 || usedDefault) return false;
  bytes.resize(static_cast<std::size_t>(length));
  if (WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(), length,
                          nullptr, &usedDefault) != length ||
      usedDefault) {
    bytes.clear();
    return false;
  }
  return true;
}

FileNameRules fileNameRules() { return {.anyBytes = false, .controlCharacters = false}; }

std::vector<std::string> commandLineArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&LocalFree)> words(
      CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(narrow(words.get()[i]));
  return arguments;
}

text::TextForm consoleTextOf(std::FILE* stream) {
  return isConsole(handleOf(stream)) ? text::TextForm::kUtf8 : text::TextForm::kCp932;
}

int terminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(handleOf(stream), &info) == 0) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool enableLineRedraw(std::FILE* stream) {
  const HANDLE handle = handleOf(stream);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool writeConsole(std::FILE* stream, std::string_view text, text::TextForm form) {
  if (form == text::TextForm::kUtf8) {
    const HANDLE handle = handleOf(stream);
    std::wstring wide;
    if (isConsole(handle) && text::wtf8ToUtf16(text, wide)) {
      if (std::fflush(stream) != 0) return false;
      for (std::size_t at = 0; at < wide.size();) {
        DWORD piece = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
        // A surrogate pair is never cut between two writes.
        if (at + piece < wide.size() && wide[at + piece - 1] >= 0xD800 &&
            wide[at + piece - 1] <= 0xDBFF) {
          --piece;
        }
        DWORD written = 0;
        if (WriteConsoleW(handle, wide.data() + at, piece, &written, nullptr) == 0 ||
            written == 0) {
          return false;
        }
        at += written;
      }
      return true;
    }
  }
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace datrepack::platform
